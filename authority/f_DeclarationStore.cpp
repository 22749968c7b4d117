#include "authority/f_DeclarationStore.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "authority/f_EnvelopeCheck.h"

namespace taxdecl::authority {

namespace fs = std::filesystem;

bool IsStoreName(const std::string& name) {
    if (name.empty() || name.size() > 255 || name.front() == '.') return false;
    if (name.find("..") != std::string::npos) return false;
    for (unsigned char c : name)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
    return true;
}

std::string VerdictJson(const TVerdict& verdict) {
    nlohmann::ordered_json j;
    j["tran_id"] = verdict.tranId;
    j["wysbh"] = verdict.wysbh;
    j["received"] = verdict.received;
    j["verdict"] = verdict.reasons.empty() ? "accepted" : "refused";
    j["reasons"] = nlohmann::ordered_json::array();
    for (const auto& r : verdict.reasons) j["reasons"].push_back(r);
    j["nsrsbh"] = verdict.nsrsbh;
    j["month"] = verdict.month;
    j["category"] = verdict.category;
    j["declaration_type"] = verdict.declarationType;
    j["tax_due"] = verdict.taxDue;
    j["channel"] = verdict.channel;
    j["channel_id"] = verdict.channelId;
    // A reason may quote bytes of a document that are not UTF-8.
    return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

namespace {

constexpr std::streamsize kMaxVerdictBytes = 1 << 20;

std::string field(const std::string& text, size_t index, char separator) {
    size_t start = 0;
    for (size_t i = 0; i < index; ++i) {
        start = text.find(separator, start);
        if (start == std::string::npos) return std::string();
        ++start;
    }
    size_t end = text.find(separator, start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool allDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

std::string parameter(const std::string& params, const std::string& name) {
    size_t start = 0;
    while (start <= params.size()) {
        size_t end = params.find(';', start);
        std::string pair = params.substr(start, end == std::string::npos ? std::string::npos : end - start);
        size_t eq = pair.find('=');
        if (eq != std::string::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return std::string();
}

}  // namespace

std::string UtcTimeText() {
    std::time_t t = std::time(nullptr);
    std::tm tm;
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

bool ReadVerdict(const std::string& path, TVerdict& verdict, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "无法读取" + path;
        return false;
    }
    std::string text(static_cast<size_t>(kMaxVerdictBytes) + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > static_cast<size_t>(kMaxVerdictBytes)) {
        error = path + "过大";
        return false;
    }
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        error = path + "不是JSON对象";
        return false;
    }
    auto readText = [&](const char* key, std::string& out) {
        if (auto it = j.find(key); it != j.end() && it->is_string()) out = it->get<std::string>();
    };
    verdict = TVerdict();
    readText("tran_id", verdict.tranId);
    readText("wysbh", verdict.wysbh);
    readText("received", verdict.received);
    readText("nsrsbh", verdict.nsrsbh);
    readText("month", verdict.month);
    readText("category", verdict.category);
    readText("tax_due", verdict.taxDue);
    readText("channel", verdict.channel);
    readText("channel_id", verdict.channelId);
    if (auto it = j.find("declaration_type"); it != j.end() && it->is_number_integer())
        verdict.declarationType = it->get<int>();
    if (auto it = j.find("reasons"); it != j.end() && it->is_array())
        for (const auto& r : *it)
            if (r.is_string()) verdict.reasons.push_back(r.get<std::string>());
    // A refused verdict without reasons must not turn into an accepted one.
    if (j.value("verdict", "") == "refused" && verdict.reasons.empty()) verdict.reasons.push_back("申报未通过校验");
    return true;
}

void CompleteVerdict(TVerdict& verdict, const TDeclarationFacts& facts, const std::string& params) {
    const std::string qsrq = parameter(params, "QSRQ");
    const std::string& start = facts.periodStart;  // "yyyy-MM-dd"
    if (qsrq.size() == 8 && allDigits(qsrq))
        verdict.month = qsrq.substr(0, 6);
    else if (start.size() >= 7 && allDigits(start.substr(0, 4)) && start[4] == '-' && allDigits(start.substr(5, 2)))
        verdict.month = start.substr(0, 4) + start.substr(5, 2);

    verdict.category = parameter(params, "BBLB");
    if (verdict.category.empty() && verdict.wysbh.find('_') != std::string::npos)
        verdict.category = field(verdict.wysbh, 0, '_');

    std::string type = facts.declarationType;
    if (!allDigits(type)) type = field(verdict.wysbh, 3, '_');
    verdict.declarationType = allDigits(type) && type.size() < 6 ? std::stoi(type) : 0;

    verdict.taxDue = facts.taxDue.empty() ? "0.00" : facts.taxDue;
}

bool TDeclarationStore::Open(const std::string& root, std::string& error, bool keepStaging) {
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec || !fs::is_directory(root)) {
        error = "无法创建存储目录" + root + "：" + ec.message();
        return false;
    }
    root_ = fs::absolute(root).lexically_normal().string();
    while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
    incoming_ = root_ + "/.incoming";
    if (!keepStaging) fs::remove_all(incoming_, ec);  // staging folders of an earlier run
    if (::mkdir(incoming_.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "无法创建暂存目录" + incoming_ + "：" + std::strerror(errno);
        return false;
    }
    return true;
}

std::string TDeclarationStore::NewStaging() {
    std::string tmpl = incoming_ + "/r-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) return std::string();
    return tmpl;
}

void TDeclarationStore::Discard(const std::string& staging) {
    if (staging.empty() || staging.rfind(incoming_ + "/", 0) != 0) return;  // only our own folders
    std::error_code ec;
    fs::remove_all(staging, ec);
}

bool TDeclarationStore::Commit(const std::string& staging, const TVerdict& verdict, std::string& error) {
    if (!IsStoreName(verdict.tranId) || !IsStoreName(verdict.wysbh)) {
        error = "名称无效";
        Discard(staging);
        return false;
    }
    const std::string text = VerdictJson(verdict);
    const std::string verdictPath = staging + "/" + kVerdictFileName;
    int fd = ::open(verdictPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0 && ::close(fd) != 0) written = false;
    if (!written) {
        error = std::string("无法写入verdict.json：") + std::strerror(errno);
        Discard(staging);
        return false;
    }

    std::lock_guard<std::mutex> lock(commitMutex_);
    const std::string tranDir = root_ + "/" + verdict.tranId;
    if (::mkdir(tranDir.c_str(), 0755) != 0 && errno != EEXIST) {
        error = std::string("无法创建目录：") + std::strerror(errno);
        Discard(staging);
        return false;
    }
    const std::string target = tranDir + "/" + verdict.wysbh;
    // An earlier declaration of the same number is moved aside first (onto
    // an empty folder of the staging area) and removed once the new one is
    // in place.
    std::string aside;
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0) {
        aside = NewStaging();
        if (aside.empty() || ::rename(target.c_str(), aside.c_str()) != 0) {
            error = std::string("无法替换先前的申报：") + std::strerror(errno);
            Discard(aside);
            Discard(staging);
            return false;
        }
    }
    if (::rename(staging.c_str(), target.c_str()) != 0) {
        error = std::string("无法保存申报：") + std::strerror(errno);
        if (!aside.empty()) ::rename(aside.c_str(), target.c_str());
        Discard(staging);
        return false;
    }
    Discard(aside);
    return true;
}

}  // namespace taxdecl::authority
