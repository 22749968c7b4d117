/*
 * Works out the host's folders as absolute paths ending in "/". Every relative path is resolved
 * against the current directory read once in the constructor, so a later change of directory moves
 * nothing. WorkDirectoryPath only computes; GetWorkDirectory adds the creation step and keeps a
 * failure in lastError_.
 */
#include "host/config/f_Application.h"

#include <filesystem>
#include <system_error>

#include "host/base/f_PrivateFiles.h"
#include "host/config/f_HostSettingKeys.h"

namespace taxdecl::host {

namespace fs = std::filesystem;

namespace {

// The error_code overload does not throw; "/" stands in on failure so that the base stays
// absolute.
std::string currentDirectory() {
    std::error_code ec;
    fs::path p = fs::current_path(ec);
    return ec ? std::string("/") : p.string();
}

}  // namespace

// Purely lexical, the disk is not consulted: "a/../b" against "/x" gives "/x/b/", and "." gives
// "/x/".
std::string AsDirectoryPath(const std::string& path, const std::string& base) {
    fs::path p(path);
    if (p.is_relative()) p = fs::path(base) / p;
    std::string s = p.lexically_normal().string();
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

TApplication::TApplication(ComPtr<ISysConfig> config, std::string workDirectory, std::string defaultWorkDirectory)
    : config_(std::move(config)),
      workDirectory_(std::move(workDirectory)),
      defaultWorkDirectory_(std::move(defaultWorkDirectory)),
      baseDirectory_(currentDirectory()) {}

std::string TApplication::WorkDirectoryPath() const {
    if (!runDirectory_.empty()) return AsDirectoryPath(runDirectory_, baseDirectory_);
    // An empty text counts as not given at each step, so a WorkDir stored empty falls through to
    // the default folder.
    std::string dir = workDirectory_;
    if (dir.empty() && config_) dir = config_->GetText(hostsetting::WorkDir, "");
    if (dir.empty()) dir = defaultWorkDirectory_;
    if (dir.empty()) dir = "work";
    return AsDirectoryPath(dir, baseDirectory_);
}

std::string TApplication::GetWorkDirectory() {
    std::string path = WorkDirectoryPath();
    if (!createFolders_) return path;
    std::error_code ec;
    if (!MakePrivateDir(path, ec)) lastError_ = "cannot create the work directory " + path + ": " + ec.message();
    return path;
}

std::string TApplication::GetProductVersion() {
    return config_ ? config_->GetText(hostsetting::ProductVersion, "1.0.0") : std::string("1.0.0");
}

std::string TApplication::GetAppDirectory() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return AsDirectoryPath(".", baseDirectory_);
    fs::path folder = exe.parent_path();
    // Installed, the program's shipped files (print templates) are in
    // <prefix>/share/taxdecl/ rather than beside it in <prefix>/bin/.
    const char* shippedFile = "PageSkeleton.html";
    fs::path shared = folder.parent_path() / "share" / "taxdecl";
    // Both tests must agree: a folder holding the file itself wins, and with neither copy present
    // the executable's own folder stays.
    if (!fs::exists(folder / shippedFile, ec) && fs::exists(shared / shippedFile, ec)) folder = shared;
    return AsDirectoryPath(folder.string(), baseDirectory_);
}

}  // namespace taxdecl::host
