// Transaction 6047: a request to void a declaration. The envelope is checked
// and kept with its verdict under <store>/6047/<wysbh>/<request id>/; the
// authority's answer to it goes out with the next feedback request that
// names the request id.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>

#include "authority/f_AuthorityServer.h"
#include "authority/f_VoidRequest.h"

namespace taxdecl::authority {

namespace {

// Caps what handleVoid holds in memory for one request, since the files are taken into memory and
// not streamed to disk.
constexpr uint64_t kMaxVoidRequestBytes = 1 << 20;  // the envelope is a few KB

// Creates the file and fails if the name already exists, so two files can't silently overwrite
// each other in one staging folder. A symbolic link under that name is refused too.
bool writeFile(const std::string& path, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
    const char* data = bytes.data();
    size_t size = bytes.size();
    bool ok = true;
    // write may take only part of the data, so the loop advances by what was taken. An interrupted
    // call is repeated, and a return of 0 counts as failure so that the loop can't spin.
    while (ok && size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) {
            data += n;
            size -= static_cast<size_t>(n);
        }
    }
    // close comes first in the expression so that the descriptor is released even after a failed
    // write. An error reported only at close also fails the file.
    return ::close(fd) == 0 && ok;
}

// The head's keys; false with the reason when the request cannot be stored.
bool parseHead(const std::string& headText, bool sawHead, TVoidVerdict& verdict, std::string& params,
               std::string& why) {
    // With exceptions switched off, malformed text gives a discarded value instead of throwing,
    // and the next test turns that into a reason.
    auto head = nlohmann::json::parse(headText, nullptr, false);
    if (!sawHead || head.is_discarded() || !head.is_object()) {
        why = "head应为JSON对象";
        return false;
    }
    // A missing key and a value that isn't a string both read as empty text, so a tran_id sent as
    // a JSON number does not match.
    auto text = [&](const char* key) {
        auto it = head.find(key);
        return it != head.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    if (text("tran_id") != kVoidTranId) {
        why = "head的tran_id与交易不符";
        return false;
    }
    verdict.wysbh = text("wysbh");
    // The number becomes a folder name, both in JudgeVoid's path and in CommitAt, so it has to
    // pass before either of them runs.
    if (!IsStoreName(verdict.wysbh) || verdict.wysbh.find(',') != std::string::npos) {
        why = "head的wysbh无效";
        return false;
    }
    if (!head.contains("request_id")) {
        why = "head缺少request_id";
        return false;
    }
    verdict.requestId = text("request_id");
    if (!IsVoidRequestId(verdict.requestId)) {
        why = "head的request_id无效";
        return false;
    }
    // These three are optional here: a missing one stays empty and does not refuse the request.
    verdict.nsrsbh = text("nsrsbh");
    verdict.channelId = text("channel");
    params = text("params");
    return true;
}

}  // namespace

// A request with an unusable head is answered 9999 and not stored. A faulty envelope is stored
// with its reasons and still answered 0, because that code reports receipt, not the outcome.
void TAuthorityServer::handleVoid(const httplib::Request& req, httplib::Response& res,
                                  const httplib::ContentReader& reader, uint64_t number) {
    const std::string tranId = kVoidTranId;
    const uint64_t limit = std::min(options_.maxRequestBytes, kMaxVoidRequestBytes);
    TIncoming in;
    if (!takeRequest(req, res, reader, tranId, number, TSink::Memory, std::string(), limit, in)) return;

    TVoidVerdict verdict;
    verdict.received = UtcTimeText();
    std::string params;
    std::string why = in.invalid;
    // The return value can be dropped because parseHead fills why whenever it fails.
    if (why.empty()) parseHead(in.head, in.sawHead, verdict, params, why);
    if (!why.empty()) {
        answer(res, tranId, number, 9999, "请求无效：" + why);
        return;
    }

    // The envelope's findings must all be in the list before JudgeVoid, which accepts only when
    // the list is empty.
    if (in.memoryFiles.empty()) verdict.reasons.push_back("请求中没有作废申请报文");
    if (in.memoryFiles.size() > 1)
        verdict.reasons.push_back("请求应带一个作废申请报文，却有" + std::to_string(in.memoryFiles.size()) + "个文件");
    for (const auto& [name, bytes] : in.memoryFiles) CheckVoidEnvelope(bytes, name, verdict.wysbh, verdict.reasons);
    JudgeVoid(verdict, store_.Root(), params);

    const std::string staging = store_.NewStaging();
    bool staged = !staging.empty();
    for (const auto& [name, bytes] : in.memoryFiles) staged = staged && writeFile(staging + "/" + name, bytes);
    std::string error = "无法写入暂存目录";
    // If staging failed, CommitAt is skipped and error keeps its preset text.
    if (!staged || !store_.CommitAt(staging, {tranId, verdict.wysbh, verdict.requestId}, VoidVerdictJson(verdict),
                                    error)) {
        if (!staged) store_.Discard(staging);
        log("cannot store the void request " + verdict.wysbh + " " + verdict.requestId + ": " + error);
        answer(res, tranId, number, 9999, "税务机关无法保存作废申请。");
        return;
    }
    log(tranId + " #" + std::to_string(number) + " " + verdict.wysbh + " " + verdict.requestId + ": " +
        verdict.outcome + (verdict.reasons.empty() ? "" : " (" + std::to_string(verdict.reasons.size()) + " reasons)"));
    answer(res, tranId, number, 0, "作废申请已接收。");
}

}  // namespace taxdecl::authority
