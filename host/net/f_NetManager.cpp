/*
 * Carries one request to the tax authority as an HTTP POST and turns whatever happens into a code,
 * an error record and a list of saved files. Send checks the address and the request, builds a
 * multipart body that is read from disk while it is sent, and runs the client under a watch thread
 * that can stop it. The answer is then parsed, its files are written to a new folder, and only
 * then are their paths published. For a declaration the in-flight marker must be written before
 * the first byte goes out, and how much was sent decides which code a lost answer gets.
 */
#include "host/net/f_NetManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "frame/f_SettingKeys.h"
#include "host/config/f_HostSettingKeys.h"
#include "host/config/f_HostErrorInfo.h"
#include "host/net/f_AuthorityUrl.h"
#include "host/net/f_Base64.h"
#include "host/net/f_Http.h"
#include "host/net/f_NetRequest.h"
#include "host/net/f_OutsideText.h"
#include "host/net/f_PackageGate.h"
#include "host/net/f_SocketBytes.h"
#include "host/net/f_WireName.h"
#include "host/records/f_InFlight.h"

namespace taxdecl::host {

namespace fs = std::filesystem;

namespace {

constexpr const char* UnrecognisedAnswer = "税务机关应答无法识别";

// Transaction ids go into the URL path and folder names.
bool isSafeTranId(const std::string& id) {
    // Letters, digits, underscore and hyphen leave no slash or dot, so an id can neither add a
    // path segment to the URL nor lead out of the work directory.
    if (id.empty() || id.size() > 32) return false;
    for (unsigned char c : id)
        if (!std::isalnum(c) && c != '_' && c != '-') return false;
    return true;
}

std::string reasonOf(httplib::Error error) {
    switch (error) {
        case httplib::Error::Connection: return "无法建立连接（对方未监听或拒绝连接）";
        case httplib::Error::ConnectionTimeout: return "连接超时";
        case httplib::Error::Read: return "读取应答失败或等待应答超时";
        case httplib::Error::Write: return "发送请求失败或发送超时";
        case httplib::Error::SSLConnection: return "TLS 连接失败";
        case httplib::Error::SSLLoadingCerts: return "无法加载受信任的证书";
        case httplib::Error::SSLServerVerification: return "服务器证书校验失败";
        default: return httplib::to_string(error);
    }
}

// The multipart body of a request, read from its parts while the socket
// takes it: a request file (the envelope) is never held in memory whole.
class TMultipartBody {
public:
    TMultipartBody() {
        static constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
        std::random_device random;
        // sizeof counts the terminating zero too: 62 characters give 63, so the last index picked
        // is 61.
        std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
        boundary_ = "----taxdecl";
        for (int i = 0; i < 24; ++i) boundary_ += kAlphabet[pick(random)];
    }
    ~TMultipartBody() {
        // Text segments keep fd at -1; only file segments own a descriptor, which stays open until
        // the body is destroyed. Copying is deleted because two copies would close the same
        // descriptors.
        for (auto& s : segments_)
            if (s.fd >= 0) ::close(s.fd);
    }
    TMultipartBody(const TMultipartBody&) = delete;
    TMultipartBody& operator=(const TMultipartBody&) = delete;

    std::string ContentType() const { return "multipart/form-data; boundary=" + boundary_; }
    size_t Size() const { return size_; }

    void AddText(const std::string& name, std::string text, const std::string& contentType) {
        addText(partHead(name, "", contentType) + std::move(text) + "\r\n");
    }
    // False with the reason when the file cannot be opened or is not a
    // regular file; its size is taken now and must hold until it is sent.
    bool AddFile(const std::string& name, const std::string& fileName, const std::string& path, std::string& error) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        // The check is made on the open descriptor, not on the path, so the file that was checked
        // is the one that is sent even if the path is replaced meanwhile.
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            error = fd < 0 ? std::strerror(errno) : "不是普通文件";
            if (fd >= 0) ::close(fd);
            return false;
        }
        addText(partHead(name, fileName, "application/octet-stream"));
        // Each segment starts where the body ended so far. With 300 bytes before it, a file of
        // 1000 bytes has start 300, the line end after it starts at 1300, and the size becomes
        // 1302.
        segments_.push_back({std::string(), fd, size_, static_cast<size_t>(st.st_size)});
        size_ += static_cast<size_t>(st.st_size);
        addText("\r\n");
        return true;
    }
    // Writes the closing delimiter. It must come after the last part and before Size is read,
    // because Size becomes the content length of the request.
    void Finish() { addText("--" + boundary_ + "--\r\n"); }

    // Writes a block of the bytes from offset on into the sink; false
    // (the request is abandoned) when a file cannot be read as it was.
    bool Provide(size_t offset, size_t length, httplib::DataSink& sink) {
        // The search goes on from the segment of the previous call, since offsets normally rise;
        // an offset before that segment starts the search again from the first one.
        if (current_ >= segments_.size() || offset < segments_[current_].start) current_ = 0;
        // Steps over segments that are used up, and over empty ones such as a file of zero bytes,
        // so that the offset lies inside the segment chosen.
        while (current_ < segments_.size() && offset >= segments_[current_].start + segments_[current_].size)
            ++current_;
        if (current_ >= segments_.size()) return false;
        const TSegment& s = segments_[current_];
        const size_t at = offset - s.start;
        // A block never crosses a segment. In a file segment with start 300 and size 1000, offset
        // 1200 gives position 900, so at most 100 bytes go out now and the next call begins at
        // 1300.
        const size_t n = std::min({length, s.size - at, kBlock});
        if (s.fd < 0) return wrote(offset, n, sink.write(s.text.data() + at, n));
        if (buffer_.size() < kBlock) buffer_.resize(kBlock);
        ssize_t got = 0;
        do {
            // pread takes its position from the offset asked for, so a repeated or rewound request
            // reads the right bytes without a seek.
            got = ::pread(s.fd, buffer_.data(), n, static_cast<off_t>(at));
        } while (got < 0 && errno == EINTR);
        if (got <= 0) {
            readFailed_ = true;  // shorter than it was: it changed under us
            return false;
        }
        return wrote(offset, static_cast<size_t>(got), sink.write(buffer_.data(), static_cast<size_t>(got)));
    }
    bool ReadFailed() const { return readFailed_; }
    // Every byte went to the socket: the peer may hold the whole request.
    bool Complete() const { return size_ > 0 && written_ >= size_; }

private:
    static constexpr size_t kBlock = size_t{256} << 10;
    struct TSegment {
        std::string text;
        int fd = -1;
        size_t start = 0, size = 0;
    };

    std::string partHead(const std::string& name, const std::string& fileName, const std::string& contentType) const {
        std::string h = "--" + boundary_ + "\r\nContent-Disposition: form-data; name=\"" + name + "\"";
        if (!fileName.empty()) h += "; filename=\"" + fileName + "\"";
        return h + "\r\nContent-Type: " + contentType + "\r\n\r\n";
    }
    bool wrote(size_t offset, size_t n, bool ok) {
        // Keeps the highest end reached, not a sum, so bytes that are sent twice are not counted
        // twice in Complete.
        if (ok) written_ = std::max(written_, offset + n);
        return ok;
    }
    void addText(std::string text) {
        const size_t n = text.size();
        segments_.push_back({std::move(text), -1, size_, n});
        size_ += n;
    }

    std::string boundary_;
    std::vector<TSegment> segments_;
    size_t size_ = 0, current_ = 0, written_ = 0;
    std::vector<char> buffer_;
    bool readFailed_ = false;
};

// Ends a transaction that outlives its deadline, or whose peer sends far
// more than an answer may hold (counted on the socket, the head too):
// the client's own timeouts restart with every byte that arrives.
class TTransactionWatch {
public:
    using TClock = std::chrono::steady_clock;

    TTransactionWatch(httplib::Client& client, TClock::time_point deadline, uint64_t maxReceived)
        : client_(client), deadline_(deadline), maxReceived_(maxReceived), thread_([this] { watch(); }) {}
    ~TTransactionWatch() {
        {
            // done_ is set under the mutex so that the watcher cannot test it, miss the wake-up
            // and then wait a full round. The join makes sure that the thread no longer touches
            // the client or these members.
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    TTransactionWatch(const TTransactionWatch&) = delete;
    TTransactionWatch& operator=(const TTransactionWatch&) = delete;

    // The client's socket, from its socket options.
    void Socket(int fd) { socket_ = fd; }
    // Reads the clock as well, because the deadline may have passed since the watcher's last
    // round.
    bool Expired() const { return expired_ || TClock::now() >= deadline_; }
    bool Flooded() const { return flooded_; }

private:
    void watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!done_) {
            // The wait releases the mutex, which lets the destructor set done_. An early wake-up
            // does no harm: it only brings the next check forward.
            wake_.wait_for(lock, std::chrono::milliseconds(50));
            if (done_) break;
            // Stopped again on every round: a stop while connecting finds no
            // socket yet.
            if (TClock::now() >= deadline_) expired_ = true;
            // Once the deadline has passed the byte count is no longer looked at, so bytes
            // arriving after it cannot turn a timeout into a flood.
            if (!expired_ && received() > maxReceived_) flooded_ = true;
            if (expired_ || flooded_) client_.stop();
        }
    }
    uint64_t received() const { return SocketBytesReceived(socket_); }

    httplib::Client& client_;
    TClock::time_point deadline_;
    uint64_t maxReceived_;
    std::atomic<int> socket_{-1};
    std::atomic<bool> expired_{false}, flooded_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    // Must stay the last member: members are initialised in the order of declaration, and watch()
    // uses the others as soon as the thread starts.
    std::thread thread_;
};

// Creates the file exclusively and writes all bytes.
bool writeNewFile(const std::string& path, const std::string& bytes, std::string& error) {
    // O_EXCL makes an existing name an error, so nothing is overwritten. A failure later on can
    // leave a partial file behind; saveFiles removes the whole folder in that case.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than it was offered, so the loop goes on from what was done;
        // an interrupted call is simply repeated.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only at close, so an error here counts as a failed
    // save.
    if (::close(fd) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

TNetManager::TNetManager(IGlobalAccess* global)
    : global_(global), error_(MakeCom<THostErrorInfo>()) {}

ComPtr<INetRequest> TNetManager::NewRequest(const std::string& tranId) { return MakeCom<TNetRequest>(tranId); }

std::string TNetManager::GetResponseFiles() {
    std::string text;
    for (const auto& p : responseFiles_) text += p + "\r\n";
    return text;
}

int32_t TNetManager::noAnswer(const std::string& url, const std::string& reason) {
    error_->SetError(-1, "无法连接税务机关（" + url + "）：" + reason);
    return -1;
}

int32_t TNetManager::answerMissing(const std::string& url, const std::string& reason) {
    error_->SetError(SentAnswerMissing, "申报已全部发送，但未收到税务机关的应答（" + url + "：" + reason +
                                            "）；税务机关可能已收到该申报，申报表保持锁定，待向税务机关确认。");
    return SentAnswerMissing;
}

int32_t TNetManager::unrecognised(int status, const std::string& detail) {
    std::string message = std::string(UnrecognisedAnswer) + "（HTTP " + std::to_string(status) + "）";
    // The detail can quote text from the answer, such as a file name, so it goes through
    // OutsideText before it is shown.
    if (!detail.empty()) message += "：" + OutsideText(detail);
    error_->SetError(9999, message);
    return 9999;
}

bool TNetManager::parseAnswer(const std::string& body, int32_t& code, std::string& message,
                              std::vector<TAnswerFile>& files, std::string& detail) {
    // With exceptions switched off, a body that is not JSON comes back as a discarded value and is
    // handled like one that is not an object.
    auto answer = nlohmann::json::parse(body, nullptr, false);
    if (answer.is_discarded() || !answer.is_object()) {
        detail = "应答不是 JSON 对象";
        return false;
    }
    auto c = answer.find("code");
    if (c == answer.end() || !c->is_number_integer()) {
        detail = "应答缺少整数 code";
        return false;
    }
    // A non-negative number is compared as unsigned first. Read as int64_t, 18446744073709551615
    // would turn into -1 and pass the range check.
    if (c->is_number_unsigned() ? c->get<uint64_t>() > uint64_t(std::numeric_limits<int32_t>::max())
                                : (c->get<int64_t>() < std::numeric_limits<int32_t>::min() ||
                                   c->get<int64_t>() > std::numeric_limits<int32_t>::max())) {
        detail = "应答 code 超出范围";
        return false;
    }
    // Stored before the message and the files are checked, so the caller sees the code even when
    // the result is false. Send relies on this to recognise a declaration that was answered with
    // 0.
    code = static_cast<int32_t>(c->get<int64_t>());
    message.clear();
    if (auto m = answer.find("message"); m != answer.end()) {
        if (!m->is_string()) {
            detail = "应答 message 不是文本";
            return false;
        }
        message = m->get<std::string>();
    }
    files.clear();
    auto f = answer.find("files");
    // An answer without files is complete; the list then stays empty and no folder is created.
    if (f == answer.end()) return true;
    if (!f->is_array()) {
        detail = "应答 files 不是数组";
        return false;
    }
    if (f->size() > MaxAnswerFiles) {
        detail = "应答文件超过 " + std::to_string(MaxAnswerFiles) + " 个";
        return false;
    }
    std::set<std::string> names;
    size_t total = 0;
    for (const auto& entry : *f) {
        auto n = entry.is_object() ? entry.find("name") : entry.end();
        auto d = entry.is_object() ? entry.find("data") : entry.end();
        // find is called only on objects. For other entries n and d are just end(), and the test
        // of is_object comes first, so they are never dereferenced.
        if (!entry.is_object() || n == entry.end() || d == entry.end() || !n->is_string() || !d->is_string()) {
            detail = "应答文件项格式错误";
            return false;
        }
        TAnswerFile file{n->get<std::string>(), {}};
        // The name is appended to the folder path when the file is saved, so it must not carry a
        // path of its own.
        if (!IsBareFileName(file.name)) {
            detail = "应答文件名“" + file.name + "”无效";
            return false;
        }
        // Two files of one name could not both be written, as the second would meet the first on
        // disk; the answer is refused before anything is saved.
        if (!names.insert(file.name).second) {
            detail = "应答文件名“" + file.name + "”重复";
            return false;
        }
        if (!Base64Decode(d->get_ref<const std::string&>(), file.bytes)) {
            detail = "应答文件“" + file.name + "”的内容不是 Base64";
            return false;
        }
        // Counts decoded bytes over all the files together and stops at the first file that takes
        // the sum past the limit.
        total += file.bytes.size();
        if (total > MaxAnswerBytes) {
            detail = "应答文件总大小超过限制";
            return false;
        }
        files.push_back(std::move(file));
    }
    return true;
}

bool TNetManager::saveFiles(const std::string& tranId, const std::vector<TAnswerFile>& files, std::string& detail) {
    if (files.empty()) return true;
    auto app = global_ ? global_->GetApplication() : ComPtr<IApplication>();
    if (!app) {
        detail = "没有工作目录";
        return false;
    }
    std::string dirTemplate = app->GetWorkDirectory() + "answer_" + tranId + "_XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer with a
    // terminating zero. The new folder's name is read back from that buffer, and each answer gets
    // a folder of its own.
    std::vector<char> buf(dirTemplate.begin(), dirTemplate.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) {
        detail = "无法创建应答文件夹 " + dirTemplate + "：" + std::strerror(errno);
        return false;
    }
    std::string dir = std::string(buf.data()) + "/";
    std::vector<std::string> written;
    for (const auto& file : files) {
        std::string path = dir + file.name, error;
        if (!writeNewFile(path, file.bytes, error)) {
            detail = "保存应答文件 " + path + " 失败：" + error;
            std::error_code ec;
            // The files are kept together or not at all. The error_code form does not throw when
            // the removal fails, so the detail still tells why the write failed.
            fs::remove_all(buf.data(), ec);
            return false;
        }
        written.push_back(path);
    }
    // Published only after the last file is written, so GetResponseFiles never lists part of an
    // answer.
    responseFiles_ = std::move(written);
    return true;
}

void TNetManager::answered(const std::string& wysbh, int32_t code) {
    // The authority's failure codes mean the declaration never reached it:
    // the library undoes the lock, which clears the marker with it.
    if (code == 8001 || code == 9001 || code == 9002 || code == 9999) return;
    std::string error;
    // A marker that cannot be cleared does not change the outcome: the code stays as it was and
    // the reason is added to the message already in the record. The record must therefore be
    // filled before this method is called.
    if (!ClearInFlightByNumber(global_->GetDB().get(), wysbh, error))
        error_->SetError(code, error_->GetErrorMsg() + "\n（申报在途标记未能清除：" + error + "）");
}

int32_t TNetManager::Send(INetRequest* request) {
    // Cleared before any check, so that a refused request does not show the message or files of
    // the one before.
    error_->Clear();
    responseFiles_.clear();
    std::string url = "(未知地址)";
    try {
        auto config = global_ ? global_->GetSysConfig() : ComPtr<ISysConfig>();
        if (!request || !config) return noAnswer(url, "请求或系统配置不可用");
        std::string base = config->GetText(hostsetting::AuthorityUrl, "http://127.0.0.1:8765");
        std::string tranId = request->GetTranId();
        url = base + (base.empty() || base.back() != '/' ? "/" : "") + "tran/" + tranId;
        if (!isSafeTranId(tranId)) return noAnswer(url, "交易号“" + tranId + "”无效");

        TAuthorityUrl target;
        std::string error;
        if (!ParseAuthorityUrl(base, target, error)) return noAnswer(url, "地址无效：" + error);
        if (!target.IsTls() && !IsLoopbackHost(target.host))
            return noAnswer(url, "拒绝以明文 HTTP 连接非本机地址，请改用 https");
        std::string path = target.basePath + "/tran/" + tranId;

        auto head = request->GetHead();
        auto fileList = request->GetFileList();
        if (!head || !fileList) return noAnswer(url, "请求不完整");
        // Only a declaration passes the gate. The gate is handed the error record, so no message
        // is set here when it refuses.
        if (tranId == config->GetText(setting::DeclareTranId, "6012") && !PassPackageGate(request, error_.get()))
            return -1;
        auto agent = global_->GetKjywrInfo();
        std::string voidTran = config->GetText(setting::VoidTranId, "6047");
        std::string channel = tranId == voidTran ? config->GetText(setting::VoidChannelId, "TAXDECL")
                                                 : config->GetText(setting::DeclareChannelId, "TAXDECL");
        nlohmann::ordered_json headJson = {
            {"tran_id", tranId},
            {"channel", channel},
            {"wysbh", head->GetWYSBH()},
            {"file_name", head->GetFileName()},
            {"params", head->GetParams()},
            {"nsrsbh", agent && agent->IsValid() ? agent->GetNSRSBH() : std::string()},
        };
        // A feedback request names its records' references and pending
        // void requests besides.
        if (tranId == config->GetText(setting::FeedbackTranId, "6022")) {
            headJson["feedback_refs"] = head->GetFeedbackRefs();
            headJson["void_requests"] = head->GetVoidRequests();
        }
        // A void request names the request it carries.
        if (!head->GetRequestId().empty()) headJson["request_id"] = head->GetRequestId();
        // The keys of an annual batch, on its requests only.
        if (!head->GetSBPCH().empty()) headJson["sbpch"] = head->GetSBPCH();
        if (!head->GetSWJGDM().empty()) headJson["swjgdm"] = head->GetSWJGDM();
        TMultipartBody body;
        // dump throws when a text is not valid UTF-8; the catch at the end turns that into -1, and
        // nothing has been sent by then.
        body.AddText("head", headJson.dump(), "application/json");
        for (int32_t i = 0; i < fileList->Count(); ++i) {
            std::string name = fileList->GetName(i), filePath = fileList->GetPath(i), why;
            // The name stands between quotes in the part's header, so a quote inside it would end
            // the name early.
            if (!IsBareFileName(name) || name.find('"') != std::string::npos)
                return noAnswer(url, "请求文件名“" + OutsideText(name) + "”无效");
            if (!body.AddFile("file", name, filePath, why))
                return noAnswer(url, "无法读取请求文件 " + filePath + "：" + why);
        }
        body.Finish();

        httplib::Client client(target.Origin());
        auto ms = [&](const char* key, int64_t fallback) {
            int64_t v = config->GetInteger(key, fallback);
            // Zero and negative settings count as not set: a connect timeout of 0 becomes 10000
            // ms, not an endless or immediate one.
            return std::chrono::milliseconds(v > 0 ? v : fallback);
        };
        client.set_connection_timeout(ms(hostsetting::AuthorityConnectTimeoutMs, 10000));
        client.set_read_timeout(ms(hostsetting::AuthorityReadTimeoutMs, 120000));
        client.set_write_timeout(ms(hostsetting::AuthorityReadTimeoutMs, 120000));
        // A redirect is not followed, so the declaration goes to the configured address only; the
        // redirect ends below as a status other than 200.
        client.set_follow_location(false);
        if (target.IsTls()) {
            client.enable_server_certificate_verification(true);
            std::string caFile = config->GetText(hostsetting::AuthorityCaFile, "");
            if (!caFile.empty()) client.set_ca_cert_path(caFile);
        }
        const int64_t answerSetting = config->GetInteger(hostsetting::AuthorityMaxAnswerBytes, 0);
        const uint64_t maxAnswer = answerSetting > 0 ? static_cast<uint64_t>(answerSetting) : DefaultMaxAnswerBytes;
        const auto allowed = ms(hostsetting::AuthorityDeadlineMs, 600000);
        const auto deadline = std::chrono::steady_clock::now() + allowed;

        httplib::Request req;
        req.method = "POST";
        req.path = path;
        req.headers = {{"Accept", "application/json"}, {"Content-Type", body.ContentType()}};
        req.content_length_ = body.Size();
        req.content_provider_ = [&](size_t offset, size_t length, httplib::DataSink& sink) {
            // Returning false makes the client give up the request, so the deadline is also
            // checked before each block.
            return std::chrono::steady_clock::now() < deadline && body.Provide(offset, length, sink);
        };
        std::string answerBody;
        bool oversize = false;
        req.content_receiver = [&](const char* data, size_t length, uint64_t, uint64_t) {
            if (answerBody.size() + length > maxAnswer) {
                // The client reports a refused block only as a failed send, so the flag keeps the
                // real cause for the message below.
                oversize = true;
                return false;
            }
            answerBody.append(data, length);
            return std::chrono::steady_clock::now() < deadline;
        };
        if (tranId == config->GetText(setting::DeclareTranId, "6012")) {
            // From here the authority may receive it: a run that dies now
            // must not take silence for "never arrived" too early.
            std::string markError;
            // Placed after the checks that can refuse the request, so a refused one leaves no
            // upload mark, and before the send. If the mark cannot be written, nothing is sent.
            if (!MarkUploadStarted(global_->GetDB().get(), head->GetWYSBH(), markError))
                return noAnswer(url, "申报在途标记无法写入：" + markError);
        }
        httplib::Response res;
        httplib::Error failure = httplib::Error::Success;
        bool sent = false;
        bool expired = false, flooded = false;
        {
            // The head of an answer counts against the limit too, with room
            // for what a head may hold.
            TTransactionWatch watch(client, deadline, maxAnswer + (uint64_t{1} << 20));
            // The socket exists only once send connects, so the watch learns its number here. The
            // inner block ends the watch before the client is destroyed.
            client.set_socket_options([&watch](socket_t sock) { watch.Socket(sock); });
            sent = client.send(req, res, failure);
            expired = watch.Expired();
            flooded = watch.Flooded();
        }
        const bool declaration = tranId == config->GetText(setting::DeclareTranId, "6012");
        // A declaration sent whole may be in the authority's hands whatever
        // became of its answer: it must not be taken for "never arrived"
        // (the record stays locked with its marker, to be settled by asking).
        auto lost = [&](const std::string& reason) {
            // A declaration whose connection drops after the last byte gets 9997. If it drops
            // halfway, or the transaction is another one, the result is -1.
            return declaration && body.Complete() ? answerMissing(url, reason) : noAnswer(url, reason);
        };
        // Tested before sent, because stopping at the limit also makes the send fail and would
        // otherwise be reported as a read error.
        if (oversize || flooded)
            return lost("应答超过大小限制（" + std::to_string(maxAnswer) + " 字节），已中止接收");
        if (!sent && expired) return lost("交易超过总时限（" + std::to_string(allowed.count()) + " 毫秒），已中止");
        if (!sent && body.ReadFailed()) return noAnswer(url, "请求文件在发送中被改动或无法读取");
        if (!sent) return lost(reasonOf(failure));
        if (res.status != 200) return unrecognised(res.status, "");

        // Must not start at 0: a body without a usable code would then look like a declaration
        // that was accepted.
        int32_t code = -1;  // until the answer names one
        std::string message, detail;
        std::vector<TAnswerFile> files;
        // Files are saved only when the whole answer has been parsed; a failed save takes the same
        // branch as a failed parse.
        if (!parseAnswer(answerBody, code, message, files, detail) || !saveFiles(tranId, files, detail)) {
            // Code 0 is the authority's word that it took the declaration
            // in: an unreadable rest must not unlock it for a second one.
            if (declaration && code == 0) {
                error_->SetError(ReceivedAnswerUnreadable,
                                 "税务机关已接收申报，但应答无法识别（" + OutsideText(detail) +
                                     "）；申报表保持已申报状态，请稍后获取反馈确认。");
                answered(head->GetWYSBH(), ReceivedAnswerUnreadable);
                return ReceivedAnswerUnreadable;
            }
            return unrecognised(res.status, detail);
        }
        // Set before answered is called, which may add its note to this message.
        error_->SetError(code, OutsideText(message));
        if (declaration) answered(head->GetWYSBH(), code);
        return code;
    } catch (const std::exception& e) {
        // An exception can come after the files were saved; clearing the list keeps a result of -1
        // from showing response files.
        responseFiles_.clear();
        return noAnswer(url, e.what());
    }
}

}  // namespace taxdecl::host
