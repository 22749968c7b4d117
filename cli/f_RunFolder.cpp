/*
 * Gives a run its own working folder for as long as a TRunFolder lives. The constructor clears
 * leftovers of dead processes, makes the folder and redirects the host to it; the destructor
 * undoes the redirection, moves the kept files up and deletes the rest. Keep must therefore be
 * called before the object goes.
 */
#include "cli/f_RunFolder.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "host/config/f_Application.h"

namespace taxdecl::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* Prefix = "run_";

host::TApplication* application(TCliContext& ctx) {
    auto app = ctx.Host().Global()->GetApplication();
    return dynamic_cast<host::TApplication*>(app.get());
}

// "run_<pid>_..." of a process that no longer exists.
bool staleRunFolder(const std::string& name) {
    if (name.rfind(Prefix, 0) != 0) return false;
    // 4 is the length of the prefix: "run_4711_ab12Cd" yields "4711". At most nine digits are
    // accepted, so the number fits a pid_t.
    size_t end = name.find('_', 4);
    if (end == std::string::npos || end == 4) return false;
    std::string digits = name.substr(4, end - 4);
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) return false;
    pid_t pid = static_cast<pid_t>(std::stol(digits));
    // Signal 0 only tests for existence. A process of another user fails with EPERM, not ESRCH,
    // and its folder stays.
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

TRunFolder::TRunFolder(TCliContext& ctx) : ctx_(ctx) {
    host::TApplication* app = application(ctx);
    if (!app) throw TCommandFailure(1, "the host has no application object");
    base_ = app->GetWorkDirectory();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(base_, ec))
        if (entry.is_directory(ec) && staleRunFolder(entry.path().filename().string())) fs::remove_all(entry, ec);
    std::string pattern = base_ + Prefix + std::to_string(::getpid()) + "_XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data()))
        throw TCommandFailure(1, "无法创建本次运行的工作文件夹 " + pattern + "：" + std::strerror(errno));
    folder_ = name.data();
    app->UseRunDirectory(folder_);
}

TRunFolder::~TRunFolder() {
    if (host::TApplication* app = application(ctx_)) app->UseRunDirectory("");
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder_, ec)) {
        std::string name = entry.path().filename().string();
        bool keep = false;
        for (const auto& prefix : keep_) keep = keep || (!prefix.empty() && name.rfind(prefix, 0) == 0);
        if (keep && entry.is_regular_file(ec)) fs::rename(entry.path(), base_ + name, ec);
    }
    fs::remove_all(folder_, ec);
}

}  // namespace taxdecl::cli
