#include "host/net/f_NetManager.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "frame/f_SettingKeys.h"
#include "host/config/f_HostSettingKeys.h"
#include "host/config/f_HostErrorInfo.h"
#include "host/net/f_AuthorityUrl.h"
#include "host/net/f_Base64.h"
#include "host/net/f_Http.h"
#include "host/net/f_NetRequest.h"
#include "host/net/f_PackageGate.h"
#include "host/net/f_WireName.h"
#include "host/records/f_InFlight.h"

namespace taxdecl::host {

namespace fs = std::filesystem;

namespace {

constexpr const char* UnrecognisedAnswer = "税务机关应答无法识别";

// Transaction ids go into the URL path and folder names.
bool isSafeTranId(const std::string& id) {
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

bool readFile(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Creates the file exclusively and writes all bytes.
bool writeNewFile(const std::string& path, const std::string& bytes, std::string& error) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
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

int32_t TNetManager::unrecognised(int status, const std::string& detail) {
    std::string message = std::string(UnrecognisedAnswer) + "（HTTP " + std::to_string(status) + "）";
    if (!detail.empty()) message += "：" + detail;
    error_->SetError(9999, message);
    return 9999;
}

bool TNetManager::parseAnswer(const std::string& body, int32_t& code, std::string& message,
                              std::vector<TAnswerFile>& files, std::string& detail) {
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
    if (c->is_number_unsigned() ? c->get<uint64_t>() > uint64_t(std::numeric_limits<int32_t>::max())
                                : (c->get<int64_t>() < std::numeric_limits<int32_t>::min() ||
                                   c->get<int64_t>() > std::numeric_limits<int32_t>::max())) {
        detail = "应答 code 超出范围";
        return false;
    }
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
        if (!entry.is_object() || n == entry.end() || d == entry.end() || !n->is_string() || !d->is_string()) {
            detail = "应答文件项格式错误";
            return false;
        }
        TAnswerFile file{n->get<std::string>(), {}};
        if (!IsBareFileName(file.name)) {
            detail = "应答文件名“" + file.name + "”无效";
            return false;
        }
        if (!names.insert(file.name).second) {
            detail = "应答文件名“" + file.name + "”重复";
            return false;
        }
        if (!Base64Decode(d->get_ref<const std::string&>(), file.bytes)) {
            detail = "应答文件“" + file.name + "”的内容不是 Base64";
            return false;
        }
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
            fs::remove_all(buf.data(), ec);
            return false;
        }
        written.push_back(path);
    }
    responseFiles_ = std::move(written);
    return true;
}

void TNetManager::answered(const std::string& wysbh, int32_t code) {
    // The authority's failure codes mean the declaration never reached it:
    // the library undoes the lock, which clears the marker with it.
    if (code == 8001 || code == 9001 || code == 9002 || code == 9999) return;
    std::string error;
    if (!ClearInFlightByNumber(global_->GetDB().get(), wysbh, error))
        error_->SetError(code, error_->GetErrorMsg() + "\n（申报在途标记未能清除：" + error + "）");
}

int32_t TNetManager::Send(INetRequest* request) {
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
        httplib::MultipartFormDataItems items;
        items.push_back({"head", headJson.dump(), "", "application/json"});
        for (int32_t i = 0; i < fileList->Count(); ++i) {
            std::string name = fileList->GetName(i), filePath = fileList->GetPath(i), bytes;
            if (!IsBareFileName(name)) return noAnswer(url, "请求文件名“" + name + "”无效");
            if (!readFile(filePath, bytes)) return noAnswer(url, "无法读取请求文件 " + filePath);
            items.push_back({"file", std::move(bytes), name, "application/octet-stream"});
        }

        httplib::Client client(target.Origin());
        auto ms = [&](const char* key, int64_t fallback) {
            int64_t v = config->GetInteger(key, fallback);
            return std::chrono::milliseconds(v > 0 ? v : fallback);
        };
        client.set_connection_timeout(ms(hostsetting::AuthorityConnectTimeoutMs, 10000));
        client.set_read_timeout(ms(hostsetting::AuthorityReadTimeoutMs, 120000));
        client.set_write_timeout(ms(hostsetting::AuthorityReadTimeoutMs, 120000));
        client.set_follow_location(false);
        if (target.IsTls()) {
            client.enable_server_certificate_verification(true);
            std::string caFile = config->GetText(hostsetting::AuthorityCaFile, "");
            if (!caFile.empty()) client.set_ca_cert_path(caFile);
        }
        httplib::Headers headers = {{"Accept", "application/json"}};
        if (tranId == config->GetText(setting::DeclareTranId, "6012")) {
            // From here the authority may receive it: a run that dies now
            // must not take silence for "never arrived" too early.
            std::string markError;
            if (!MarkUploadStarted(global_->GetDB().get(), head->GetWYSBH(), markError))
                return noAnswer(url, "申报在途标记无法写入：" + markError);
        }
        auto result = client.Post(path, headers, items);
        if (!result) return noAnswer(url, reasonOf(result.error()));
        if (result->status != 200) return unrecognised(result->status, "");

        int32_t code = 0;
        std::string message, detail;
        std::vector<TAnswerFile> files;
        if (!parseAnswer(result->body, code, message, files, detail)) return unrecognised(result->status, detail);
        if (!saveFiles(tranId, files, detail)) return unrecognised(result->status, detail);
        error_->SetError(code, message);
        if (tranId == config->GetText(setting::DeclareTranId, "6012")) answered(head->GetWYSBH(), code);
        return code;
    } catch (const std::exception& e) {
        responseFiles_.clear();
        return noAnswer(url, e.what());
    }
}

}  // namespace taxdecl::host
