/*
 * Answers POST /tran/ requests with a JSON object whose code carries the outcome. handle takes the
 * transaction id from the URL and passes the request to that transaction's handler, which calls
 * takeRequest to read the body, sit out the stall and apply injected failures before doing its own
 * work. A declaration is written into a staging folder, checked there and moved into the store by
 * Commit, so a request that breaks off midway leaves what is stored under its number alone.
 * Requests share the check slots, the counters and the stop flag, each guarded by a mutex. Bind
 * has to succeed before Run.
 */
#include "authority/f_AuthorityServer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>

#include "authority/f_CategoryCheck.h"
#include "authority/f_EnvelopeCheck.h"
#include "host/net/f_Base64.h"

namespace taxdecl::authority {

namespace {

// An annual batch lists every number of the batch in its head (5,000
// numbers are about 250 KB).
constexpr size_t kMaxHeadBytes = size_t{1} << 20;
// With four requests being checked, a fifth whose body is already read waits in takeCheckSlot
// until one of them is done.
constexpr size_t kCheckSlots = 4;  // requests checked at once

// Whether this thread's request holds a check slot.
thread_local bool holdsCheckSlot = false;

// write may take fewer bytes than offered, so the loop goes on from where the last call stopped
// and repeats a call that a signal interrupted. A return of 0 counts as failure, since retrying it
// could loop forever.
bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Removes a staging folder unless it was committed.
class TStagingGuard {
public:
    TStagingGuard(TDeclarationStore& store, std::string path) : store_(store), path_(std::move(path)) {}
    ~TStagingGuard() {
        if (!path_.empty()) store_.Discard(path_);
    }
    // An empty path disarms the destructor. Needed once Commit has been called, whatever it
    // returned: by then the folder is either moved or already discarded.
    void Release() { path_.clear(); }

private:
    TDeclarationStore& store_;
    std::string path_;
};

}  // namespace

std::string AnswerJson(int code, const std::string& message, const TAuthorityServer::TFiles& files) {
    nlohmann::ordered_json j;
    j["code"] = code;
    j["message"] = message;
    // Set before the loop so that an answer without files carries an empty array.
    j["files"] = nlohmann::ordered_json::array();
    for (const auto& [name, bytes] : files)
        j["files"].push_back({{"name", name}, {"data", host::Base64Encode(bytes)}});
    // A message may quote a file name from the request that is not valid UTF-8. The replace
    // handler substitutes such bytes, where the default one would throw.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string FailureMessage(int code) {
    switch (code) {
    case 8001: return "税务机关系统繁忙，请稍后再试。";
    case 9001: return "税务机关前置系统处理失败。";
    case 9002: return "未知的交易";
    case 9999: return "税务机关系统异常。";
    default: return "税务机关应答代码" + std::to_string(code);
    }
}

TAuthorityServer::TAuthorityServer(const TAuthorityOptions& options, TDeclarationStore& store)
    : options_(options), store_(store), server_(options.connections) {
    server_.set_payload_max_length(static_cast<size_t>(options_.maxRequestBytes));
    // The content reader form gives the handler the body in pieces instead of one string in
    // memory, so files can go to disk as they arrive. The single capture group becomes matches[1]
    // in handle.
    server_.Post(R"(/tran/([^/]+))",
                 [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
                     handle(req, res, reader);
                 });
}

int TAuthorityServer::Bind() {
    // Port 0 lets the system choose, and the chosen port is returned. For a fixed port the bool of
    // bind_to_port is turned into that port or -1.
    int port = options_.port == 0 ? server_.bind_to_any_port(options_.host)
                                  : server_.bind_to_port(options_.host, options_.port) ? options_.port : -1;
    if (port > 0) server_.WidenBacklog();
    return port;
}

bool TAuthorityServer::Run() { return server_.listen_after_bind(); }

void TAuthorityServer::Stop() {
    {
        // The flag changes under the mutex that stall waits with. Otherwise a stall could test the
        // flag, miss the notification and sleep out its full time.
        std::lock_guard<std::mutex> lock(stopMutex_);
        stopping_ = true;
    }
    stopSignal_.notify_all();
    server_.stop();
    server_.CutAll();
}

// The thread-local flag makes a second call by the same request do nothing, so a request counts
// for one slot at most. The wait condition is tested again after each wakeup.
void TAuthorityServer::takeCheckSlot() {
    if (holdsCheckSlot) return;
    std::unique_lock<std::mutex> lock(slotMutex_);
    slotFree_.wait(lock, [this] { return slotsTaken_ < kCheckSlots; });
    ++slotsTaken_;
    holdsCheckSlot = true;
}

// Does nothing for a request that was answered before it took a slot, as when no staging folder
// could be made. One freed slot can serve one waiter, hence notify_one.
void TAuthorityServer::giveCheckSlot() {
    if (!holdsCheckSlot) return;
    {
        std::lock_guard<std::mutex> lock(slotMutex_);
        --slotsTaken_;
    }
    holdsCheckSlot = false;
    slotFree_.notify_one();
}

void TAuthorityServer::stall(const std::string& tranId) {
    auto own = options_.stallByTran.find(tranId);
    // An entry of its own replaces the general stall even when it is 0: with stallMs 500 and an
    // entry of 0, that transaction is answered without delay.
    const int ms = own != options_.stallByTran.end() ? own->second : options_.stallMs;
    if (ms <= 0) return;
    std::unique_lock<std::mutex> lock(stopMutex_);
    // The mutex is released while waiting, so several requests can stall side by side. If Stop has
    // already run, this returns at once.
    stopSignal_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

uint64_t TAuthorityServer::countRequest(const std::string& tranId) {
    // Only what can be answered or injected is counted, so that requests
    // for made-up transaction ids cannot grow the table.
    if (tranId != kDeclareTranId && tranId != kFeedbackTranId && tranId != kVoidTranId &&
        options_.failNth.count(tranId) == 0)
        return 0;
    std::lock_guard<std::mutex> lock(countMutex_);
    // A new entry starts at 0, so the first request gets 1 and 0 stays free to mean "not counted".
    return ++requests_[tranId];
}

// A code for this very request goes before the general one. With failCode 8001 and 9001 set for
// request 2, requests 1 and 3 get 8001 and request 2 gets 9001. A stored code of 0 falls back to
// failCode.
int TAuthorityServer::injectedCode(const std::string& tranId, uint64_t number) const {
    if (number != 0) {
        if (auto t = options_.failNth.find(tranId); t != options_.failNth.end()) {
            auto it = t->second.find(number);
            if (it != t->second.end() && it->second != 0) return it->second;
        }
    }
    return options_.failCode;
}

// The count starts again at 1 after handleDeclaration stores the number anew and erases its entry.
uint64_t TAuthorityServer::countPoll(const std::string& wysbh) {
    std::lock_guard<std::mutex> lock(countMutex_);
    return ++polls_[wysbh];
}

void TAuthorityServer::answer(httplib::Response& res, const std::string& tranId, uint64_t number, int code,
                              const std::string& message, const TFiles& files, const std::string& note) {
    // Refusals go out as 200 too, with the code in the body. This also overwrites a 413 that the
    // library set while reading.
    res.status = 200;
    res.set_content(AnswerJson(code, message, files), "application/json");
    std::string line = number != 0 ? tranId + " #" + std::to_string(number) : "unknown transaction";
    log(line + ": answered " + std::to_string(code) + (note.empty() ? "" : " (" + note + ")"));
}

void TAuthorityServer::log(const std::string& line) {
    std::lock_guard<std::mutex> lock(logMutex_);
    std::cerr << "taxauthd: " << line << std::endl;
}

// The first callback below runs at the start of each part and sets where its bytes go, the second
// receives the bytes. Faults in the request are noted in in.invalid, the first one winning, and
// reading goes on; only going over the limit makes a callback stop it.
bool TAuthorityServer::readRequest(const httplib::Request& req, httplib::Response& res,
                                   const httplib::ContentReader& reader, TSink sink, const std::string& staging,
                                   uint64_t limit, TIncoming& in) {
    // Counts the bytes of skipped parts as well. With a limit of 10, pieces of 6 and 6 bytes make
    // 12, and the second one ends the reading.
    auto count = [&](size_t len) {
        in.bytes += len;
        if (in.bytes > limit) in.oversize = true;
        return !in.oversize;
    };
    bool ok;
    if (!req.is_multipart_form_data()) {
        ok = reader([&](const char*, size_t len) { return count(len); });
        if (in.invalid.empty()) in.invalid = "请求应为multipart/form-data";
    } else {
        enum class TPart { Skip, Head, File, Memory } part = TPart::Skip;
        int fd = -1;
        std::set<std::string> names;
        auto closeFile = [&] {
            if (fd >= 0 && ::close(fd) != 0) in.storeFailed = true;
            fd = -1;
        };
        ok = reader(
            [&](const httplib::MultipartFormData& item) {
                // A new part ends the previous one. Falling back to Skip drops the content of
                // parts that are unknown or refused below.
                closeFile();
                part = TPart::Skip;
                if (item.name == "head") {
                    if (in.sawHead && in.invalid.empty()) in.invalid = "请求含有多个head";
                    in.sawHead = true;
                    part = TPart::Head;
                } else if (item.name == "file" && sink != TSink::Discard) {
                    // A name that fails is never used as a path; the rest of
                    // the request is still read so that the answer arrives.
                    if (!IsStoreName(item.filename) || item.filename == kVerdictFileName) {
                        // The verdict's file name is refused too: CommitAt creates that file in
                        // the same folder with O_EXCL and would fail if it were there.
                        if (in.invalid.empty()) in.invalid = "文件名无效：" + item.filename;
                    } else if (!names.insert(item.filename).second) {
                        if (in.invalid.empty()) in.invalid = "文件名重复：" + item.filename;
                    } else if (sink == TSink::Memory) {
                        in.memoryFiles.emplace_back(item.filename, std::string());
                        part = TPart::Memory;
                    } else {
                        const std::string path = staging + "/" + item.filename;
                        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
                        if (fd < 0) {
                            in.storeFailed = true;
                        } else {
                            // Recorded only once the file is open, so each name in the list has a
                            // file in the staging folder to check.
                            in.files.push_back(item.filename);
                            part = TPart::File;
                        }
                    }
                }
                return true;
            },
            [&](const char* data, size_t len) {
                if (!count(len)) return false;
                if (part == TPart::Head) {
                    // Tested before appending, so the head stays within the limit; the piece that
                    // would cross it is dropped whole.
                    if (in.head.size() + len > kMaxHeadBytes) {
                        if (in.invalid.empty()) in.invalid = "head过大";
                        part = TPart::Skip;
                    } else {
                        in.head.append(data, len);
                    }
                } else if (part == TPart::Memory) {
                    in.memoryFiles.back().second.append(data, len);
                } else if (part == TPart::File && !writeAll(fd, data, len)) {
                    in.storeFailed = true;
                    part = TPart::Skip;
                }
                return true;
            });
        // No further part follows the last one to close its file, and a reading that broke off may
        // leave one open.
        closeFile();
    }
    // The library's own payload limit can end the reading before count sees too many bytes; it
    // shows only in the status.
    if (res.status == 413) in.oversize = true;
    // Taken only now, so that a slow sender does not occupy a slot. The destructor of TAnswerPhase
    // in handle gives it back.
    takeCheckSlot();
    return ok && !in.oversize;
}

void TAuthorityServer::handle(const httplib::Request& req, httplib::Response& res,
                              const httplib::ContentReader& reader) {
    // The head is in: the body has a deadline of its own, and so has the
    // answer once the request is handled.
    TGuardedServer::RestartDeadline();
    // A destructor, so that each return path of the handlers frees the slot and gives the sending
    // of the answer a fresh deadline.
    struct TAnswerPhase {
        TAuthorityServer& server;
        ~TAnswerPhase() {
            server.giveCheckSlot();
            TGuardedServer::RestartDeadline();
        }
    } answerPhase{*this};
    const std::string tranId = req.matches.size() > 1 ? std::string(req.matches[1]) : std::string();
    const uint64_t number = countRequest(tranId);
    if (tranId == kDeclareTranId) {
        handleDeclaration(req, res, reader, number);
        return;
    }
    if (tranId == kFeedbackTranId) {
        handleFeedback(req, res, reader, number);
        return;
    }
    if (tranId == kVoidTranId) {
        handleVoid(req, res, reader, number);
        return;
    }
    // An unknown transaction still has its body read and dropped, and an injected failure goes
    // before the 9002.
    TIncoming in;
    if (!takeRequest(req, res, reader, tranId, number, TSink::Discard, std::string(), options_.maxRequestBytes, in))
        return;
    answer(res, tranId, number, 9002, "未知的交易");
}

bool TAuthorityServer::takeRequest(const httplib::Request& req, httplib::Response& res,
                                   const httplib::ContentReader& reader, const std::string& tranId, uint64_t number,
                                   TSink sink, const std::string& staging, uint64_t limit, TIncoming& in) {
    const bool complete = readRequest(req, res, reader, sink, staging, limit, in);
    // Tested before complete, because readRequest returns false for an oversize request as well
    // and it would be reported as unreadable. The limit is shown in whole MB: 268435456 >> 20 is
    // 256.
    if (in.oversize) {
        answer(res, tranId, number, 9999, "请求超过大小限制（" + std::to_string(limit >> 20) + " MB）。");
        return false;
    }
    if (!complete) {
        answer(res, tranId, number, 9999, "请求无法读取。");
        return false;
    }
    stall(tranId);
    // Comes after the body is read but before the caller stores anything, so a declaration failed
    // on purpose is discarded with its staging folder.
    if (int code = injectedCode(tranId, number); code != 0) {
        answer(res, tranId, number, code, FailureMessage(code));
        return false;
    }
    return true;
}

void TAuthorityServer::handleDeclaration(const httplib::Request& req, httplib::Response& res,
                                         const httplib::ContentReader& reader, uint64_t number) {
    const std::string tranId = kDeclareTranId;
    std::string staging = store_.NewStaging();
    if (staging.empty()) {
        // Reads the body to its end without keeping it, so that the answer can still be delivered.
        reader([](const char*, size_t) { return true; });
        answer(res, tranId, number, 9999, "税务机关无法保存申报。");
        return;
    }
    TStagingGuard guard(store_, staging);
    TIncoming in;
    if (!takeRequest(req, res, reader, tranId, number, TSink::Staging, staging, options_.maxRequestBytes, in)) return;
    if (in.storeFailed) {
        answer(res, tranId, number, 9999, "税务机关无法保存申报。");
        return;
    }

    TVerdict verdict;
    verdict.tranId = tranId;
    verdict.received = UtcTimeText();
    verdict.channel = "network";
    std::string params;
    if (in.invalid.empty()) {
        // With exceptions turned off, malformed text gives a discarded value, which the next test
        // catches together with a missing head.
        auto head = nlohmann::json::parse(in.head, nullptr, false);
        if (!in.sawHead || head.is_discarded() || !head.is_object()) {
            in.invalid = "head应为JSON对象";
        } else if (!head.contains("tran_id") || !head["tran_id"].is_string() || head["tran_id"] != tranId) {
            in.invalid = "head的tran_id与交易不符";
        } else if (head.contains("sbpch") && head["sbpch"].is_string() && !head["sbpch"].get<std::string>().empty()) {
            // A non-empty sbpch makes this an annual batch, which does its own checking and
            // answering. The guard lets go only if the batch took the folder over.
            if (handleAnnualBatch(res, number, staging, in)) guard.Release();
            return;
        } else if (!head.contains("wysbh") || !head["wysbh"].is_string() ||
                   !IsStoreName(head["wysbh"].get<std::string>())) {
            in.invalid = "head的wysbh无效";
        } else {
            verdict.wysbh = head["wysbh"].get<std::string>();
            auto text = [&](const char* key) {
                auto it = head.find(key);
                return it != head.end() && it->is_string() ? it->get<std::string>() : std::string();
            };
            verdict.nsrsbh = text("nsrsbh");
            verdict.channelId = text("channel");
            params = text("params");
        }
    }
    if (!in.invalid.empty()) {
        answer(res, tranId, number, 9999, "请求无效：" + in.invalid);
        return;
    }

    auto started = std::chrono::steady_clock::now();
    // Problems with the content become reasons: the declaration is stored as refused and still
    // answered 0. Problems with the request itself were answered 9999 above and nothing is stored.
    if (in.files.empty()) verdict.reasons.push_back("请求中没有申报报文");
    TDeclarationFacts facts;
    for (const auto& name : in.files)
        CheckEnvelopeFile(staging + "/" + name, name, verdict.wysbh, limits_, verdict.reasons, &facts);
    // Has to run before the category check, which takes the category filled in here. The facts
    // were gathered from all files of the request.
    CompleteVerdict(verdict, facts, params);
    CheckDeclarationCategory(verdict.category, facts, verdict.reasons);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);

    std::string error;
    if (!store_.Commit(staging, verdict, error)) {
        guard.Release();  // Commit discarded it
        log("cannot store " + verdict.wysbh + ": " + error);
        answer(res, tranId, number, 9999, "税务机关无法保存申报。");
        return;
    }
    guard.Release();
    {
        // A declaration received again is polled afresh.
        std::lock_guard<std::mutex> lock(countMutex_);
        polls_.erase(verdict.wysbh);
    }
    log(std::string(kDeclareTranId) + " #" + std::to_string(number) + " " + verdict.wysbh + ": " +
        (verdict.reasons.empty() ? "accepted" : "refused (" + std::to_string(verdict.reasons.size()) + " reasons)") +
        ", " + std::to_string(in.bytes) + " bytes checked in " + std::to_string(ms.count()) + " ms");
    answer(res, tranId, number, 0, "申报已接收。");
}

}  // namespace taxdecl::authority
