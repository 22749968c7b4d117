/*
 * Settles declarations that were marked as in flight and whose run ended before clearing the mark.
 * Each mark takes one of three ways: a run that still lives is left alone, a media claim is
 * released locally, and a network upload is settled by what the authority says it holds. An upload
 * counts as not received only after an answer without its number and once the time for a late
 * answer is over; if no answer can be had, nothing is changed. The declaration list is reloaded
 * after the loop when a mark was settled, and the lookups at the end let callers find the outcome
 * for a record.
 */
#include "cli/f_Reconcile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "cli/f_DeclareSupport.h"
#include "frame/f_SettingKeys.h"
#include "host/config/f_HostSettingKeys.h"
#include "host/records/f_InFlight.h"

namespace taxdecl::cli {
namespace {

namespace fs = std::filesystem;

// Unknown means the authority answered but returned no file for the number; NoAnswer means the
// question could not be put or failed. Only the first may lead to a release, so the two must stay
// apart.
enum class TAsked { Received, Unknown, NoAnswer };

// Covers what matters inside a double-quoted attribute; an apostrophe needs no escape there.
std::string xmlAttr(const std::string& v) {
    std::string out;
    for (char c : v) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// The feedback request document of one number, as the feedback flow sends
// it; only the agent's number (ASCII) is filled in, which is what the
// authority matches on.
std::string requestDocument(const std::string& nsrsbh, const std::string& month) {
    return "<?xml version=\"1.0\" encoding=\"GBK\"?><DZSBB>  <QQIDFK>    <BTXX KJYWRBM=\"" + xmlAttr(nsrsbh) +
           "\" KJYWRMC=\"\" SWDJZH=\"\" FFYF=\"" + xmlAttr(month) +
           "\" QQRQ=\"\" WJLX=\"20\" FILEVERSION=\"1.02\" />    <QQID></QQID>    <SLID></SLID>    <SBLX></SBLX>"
           "    <SBCS></SBCS>  </QQIDFK></DZSBB>";
}

// Writes the document into a new file of its own in dir.
std::string writeRequest(const std::string& dir, const std::string& text) {
    // The folder text must end with its separator, as the name is appended directly. mkstemp
    // replaces the six X characters in place, hence the writable, null-terminated copy; a file of
    // its own keeps parallel runs from overwriting each other's request.
    std::string pattern = dir + "Request_recover_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) return {};
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close stands on the left of && so that it runs even after a failed write. Its result counts
    // too, because a write error may be reported only at that point.
    ok = ::close(fd) == 0 && ok;
    // A partly written request must not remain or be sent; the empty text returned tells the
    // caller that there is no file.
    if (!ok) ::unlink(name.data());
    return ok ? std::string(name.data()) : std::string();
}

// Asks the authority whether it holds the declaration of the number.
TAsked askAuthority(TCliContext& ctx, const host::TInFlightRecord& r, const std::string& nsrsbh,
                    std::string& reason) {
    auto global = ctx.Host().Global();
    auto net = global->GetNetManager();
    auto config = global->GetSysConfig();
    auto app = global->GetApplication();
    if (!net || !config || !app) {
        reason = "主机没有网络服务";
        return TAsked::NoAnswer;
    }
    auto request = net->NewRequest(config->GetText(setting::FeedbackTranId, "6022"));
    if (!request) {
        reason = net->GetErrorInfo() ? net->GetErrorInfo()->GetErrorMsg() : std::string("无法创建反馈请求");
        return TAsked::NoAnswer;
    }
    // The request file exists only for this one exchange and is removed right after Send, whatever
    // code came back.
    std::string path = writeRequest(app->GetWorkDirectory(), requestDocument(nsrsbh, r.SDYF));
    if (path.empty()) {
        reason = std::string("无法写入反馈请求文件：") + std::strerror(errno);
        return TAsked::NoAnswer;
    }
    auto head = request->GetHead();
    head->SetWYSBH(r.WYSBH);
    head->SetFileName(r.WYSBH + ".zip");
    head->SetFeedbackRefs(r.FKBS.empty() ? std::string("123") : r.FKBS);
    head->SetVoidRequests("N");
    request->GetFileList()->Add(r.WYSBH + ".zip", path);
    int32_t code = net->Send(request.get());
    ::unlink(path.c_str());
    // A failed exchange proves nothing about the declaration, so it must not be reported as
    // Unknown, which could release a form the authority already has.
    if (code != 0) {
        auto e = net->GetErrorInfo();
        reason = (e ? e->GetErrorMsg() : std::string()) + "（应答代码" + std::to_string(code) + "）";
        return TAsked::NoAnswer;
    }
    // The answer holds a feedback file for every number the authority
    // received from this agent; the files themselves are for feedback.
    bool received = false;
    std::string files = net->GetResponseFiles();
    std::error_code ec;
    fs::path folder;
    size_t start = 0;
    // Walks the newline-separated paths, also when the last one has no newline or lines end in CR
    // LF. The loop does not stop at a match, since every returned file still has to be removed.
    while (start < files.size()) {
        size_t end = files.find('\n', start);
        std::string line = files.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? files.size() : end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        fs::path file(line);
        // The whole file name must match: for the number "A1" only "FK_A1.zip" counts, not a name
        // that merely contains it.
        received = received || file.filename() == "FK_" + r.WYSBH + ".zip";
        folder = file.parent_path();
        fs::remove(file, ec);
    }
    // fs::remove deletes a directory only when it is empty, so a folder with other content stays;
    // the error goes to ec and is ignored.
    if (!folder.empty()) fs::remove(folder, ec);
    return received ? TAsked::Received : TAsked::Unknown;
}

// How long after the upload began the authority may still answer it: the
// client's connection, write and read timeouts.
int64_t answerWindowMs(TCliContext& ctx) {
    // A missing, zero or negative setting falls back to the default, so the window cannot shrink
    // to nothing. With the defaults it is 10000 + 2 * 120000 = 250000 ms, the read timeout
    // counting once for writing and once for reading.
    auto config = ctx.Host().Global()->GetSysConfig();
    auto ms = [&](const char* key, int64_t fallback) {
        int64_t v = config ? config->GetInteger(key, fallback) : fallback;
        return v > 0 ? v : fallback;
    };
    return ms(host::hostsetting::AuthorityConnectTimeoutMs, 10000) + 2 * ms(host::hostsetting::AuthorityReadTimeoutMs, 120000);
}

std::string caption(const host::TInFlightRecord& r) {
    return "所得月份" + r.SDYF + "的" + r.BBMC + "（" + r.BBLB + "，申报号" + r.WYSBH + "）";
}

}  // namespace

// An empty month takes in every marked declaration of the current agent. A result is returned for
// each one handled, also when quiet suppresses the messages. Database failures end the command
// with a TCommandFailure, while an unreachable authority only leaves that record Unresolved and
// the loop goes on.
std::vector<TInFlightResult> ReconcileInFlight(TCliContext& ctx, const std::string& month, bool quiet) {
    auto agent = ctx.CurrentAgent();
    auto db = ctx.Host().Global()->GetDB();
    std::vector<host::TInFlightRecord> found;
    std::string error;
    if (!host::ReadInFlight(db.get(), agent->GetKJYWRID(), found, error))
        throw TCommandFailure(1, "读取申报在途标记出错：" + error);
    std::vector<TInFlightResult> results;
    bool changed = false;
    for (const auto& r : found) {
        if (!month.empty() && r.SDYF != month) continue;
        TInFlightResult result{r.SDYF, r.BBLB, r.WYSBH, TInFlightOutcome::Unresolved, {}};
        // This test has to come first: a live run still owns its mark, and settling it here would
        // change the form in the middle of that declaration.
        if (host::RunIsAlive(r.Run)) {
            result.Outcome = TInFlightOutcome::RunAlive;
            result.Message = caption(r) + "正由另一次运行申报（" + r.Since + "起），未作处理。";
        } else if (r.Media) {
            // A media declaration locks only once its packages are out, all
            // records at once: a claim left behind means none was locked.
            int64_t n = host::ReleaseMediaClaim(db.get(), r, error);
            // A negative count is an error and a positive one means this run released the claim.
            // Zero means there was nothing left to release because another run was quicker, so the
            // message must not claim a release.
            if (n < 0) throw TCommandFailure(1, "处理中断的申报出错：" + error);
            changed = changed || n > 0;
            result.Outcome = n > 0 ? TInFlightOutcome::Released : TInFlightOutcome::SettledElse;
            result.Message = n > 0 ? caption(r) + "的上次介质申报中断，申报表未锁定，仍为已生成、未申报；介质文件夹中该次申报"
                                                  "可能留下的申报包不能使用，请重新申报。"
                                   : caption(r) + "的中断申报已由另一次运行处理。";
        } else {
            std::string reason;
            TAsked asked = askAuthority(ctx, r, agent->GetNSRSBH(), reason);
            // An upload that began may still be in the authority's hands
            // (it answers within the client's timeouts): silence counts as
            // "never arrived" only once that time is over.
            const int64_t settled = r.UploadMs > 0 ? r.UploadMs + answerWindowMs(ctx) : 0;
            bool told = false;
            // Only Unknown is worth repeating: Received is final, and NoAnswer ends the wait at
            // once and leaves the record as it is.
            while (asked == TAsked::Unknown && host::WallClockMs() < settled) {
                // The notice appears once per record. The remaining time is cut to whole seconds
                // and one is added, so 249,400 ms is shown as 250 seconds.
                if (!told && !quiet)
                    std::cerr << caption(r) + "的上次申报已开始发送，等待税务机关处理完毕（最多" +
                                     std::to_string((settled - host::WallClockMs()) / 1000 + 1) + "秒）……\n";
                told = true;
                // Asks about once a second, but sleeps no longer than the time left: with 600 ms
                // remaining it waits 600 ms.
                int64_t wait = std::min<int64_t>(1000, settled - host::WallClockMs());
                // The clock moves on between the loop test and this point, so the computed wait
                // can be zero or negative; at least 1 ms is slept.
                std::this_thread::sleep_for(std::chrono::milliseconds(std::max<int64_t>(wait, 1)));
                asked = askAuthority(ctx, r, agent->GetNSRSBH(), reason);
            }
            // The outcome keeps its initial value Unresolved and SettleInFlight is not called, so
            // the mark stays for a later attempt.
            if (asked == TAsked::NoAnswer) {
                result.Message = caption(r) + "的上次申报中断，无法向税务机关确认是否已收到：" + reason +
                                 "\n申报表保持原状，未作任何更改；可连接税务机关后运行 taxdecl recover --month " +
                                 r.SDYF + "。";
            } else {
                // From here the answer is either Received or Unknown with the waiting time over.
                // It decides whether the form stays declared or goes back to generated.
                bool received = asked == TAsked::Received;
                int64_t n = host::SettleInFlight(db.get(), r, received, error);
                if (n < 0) throw TCommandFailure(1, "处理中断的申报出错：" + error);
                changed = changed || n > 0;
                if (n == 0) {
                    result.Outcome = TInFlightOutcome::SettledElse;
                    result.Message = caption(r) + "的中断申报已由另一次运行处理。";
                } else if (received) {
                    result.Outcome = TInFlightOutcome::KeptAsSent;
                    result.Message = caption(r) + "的上次申报在等待应答时中断；税务机关已收到该申报，申报表保持为已申报，"
                                                  "请运行 taxdecl feedback 获取反馈。";
                } else {
                    result.Outcome = TInFlightOutcome::Released;
                    result.Message = caption(r) + "的上次申报中断，税务机关未收到该申报；申报表已恢复为已生成、未申报，"
                                                  "可重新申报。";
                }
            }
        }
        if (!quiet) std::cerr << ShownText(result.Message);
        results.push_back(std::move(result));
    }
    // The service's list was loaded before the database rows changed; reloading once after the
    // loop is enough for all records.
    if (changed) ctx.Host().Global()->GetDeclareInfoService()->ReloadDeclareInfoList();
    return results;
}

// The pointer refers into the given vector, so it is valid only while that vector lives and is not
// changed. It is null when no result fits both month and category.
const TInFlightResult* FindInFlight(const std::vector<TInFlightResult>& results, const std::string& sdyf,
                                    const std::string& bblb) {
    for (const auto& r : results)
        if (r.SDYF == sdyf && r.BBLB == bblb) return &r;
    return nullptr;
}

// Tells whether the record, down to its amendment count, carries a mark whose run is gone. It only
// reads and settles nothing. False is also the answer when the marks cannot be read, so it does
// not prove that no declaration was interrupted.
bool InterruptedRecord(TCliContext& ctx, const std::string& sdyf, const std::string& bblb, int32_t xzcs) {
    auto agent = ctx.CurrentAgent();
    std::vector<host::TInFlightRecord> found;
    std::string error;
    if (!host::ReadInFlight(ctx.Host().Global()->GetDB().get(), agent->GetKJYWRID(), found, error)) return false;
    for (const auto& r : found)
        if (r.SDYF == sdyf && r.BBLB == bblb && r.XZCS == xzcs) return !host::RunIsAlive(r.Run);
    return false;
}

}  // namespace taxdecl::cli
