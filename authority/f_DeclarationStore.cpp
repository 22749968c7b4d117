#include "authority/f_DeclarationStore.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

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
    // A reason may quote bytes of a document that are not UTF-8.
    return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

bool TDeclarationStore::Open(const std::string& root, std::string& error) {
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec || !fs::is_directory(root)) {
        error = "无法创建存储目录" + root + "：" + ec.message();
        return false;
    }
    root_ = fs::absolute(root).lexically_normal().string();
    while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
    incoming_ = root_ + "/.incoming";
    fs::remove_all(incoming_, ec);  // staging folders of an earlier run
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
