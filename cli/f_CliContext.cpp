#include "cli/f_CliContext.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace taxdecl::cli {

TCliContext::~TCliContext() {
    // The library goes first: its services hold references into the host.
    library_.reset();
    host_.reset();
}

host::THost& TCliContext::Host() {
    if (!host_) {
        host::THostOptions o;
        o.dbPath = options_.dbPath.empty() ? host::DefaultDatabasePath() : options_.dbPath;
        o.workDir = options_.workDir;
        std::string error;
        host_ = host::THost::Open(o, error);
        if (!host_) throw TCommandFailure(1, error);
    }
    return *host_;
}

std::string TCliContext::LibraryPath() const {
    if (!options_.libraryPath.empty()) return options_.libraryPath;
    if (const char* env = std::getenv("TAXDECL_LIBRARY"); env && *env) return env;
    char exe[PATH_MAX] = {};
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string dir = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
    auto sep = dir.find_last_of('/');
    dir = sep == std::string::npos ? "." : dir.substr(0, sep);
    // Installed beside the command's folder, else the build tree's lib/.
    std::string installed = dir + "/" + TAXDECL_LIBRARY_FROM_BIN;
    if (access(installed.c_str(), F_OK) == 0) return installed;
    return dir + "/../lib/" + TAXDECL_LIBRARY_NAME;
}

host::TServiceLibrary& TCliContext::Library() {
    if (!library_) {
        host::THost& host = Host();
        auto lib = std::make_unique<host::TServiceLibrary>();
        std::string error;
        // No window system here: the application handle is a token.
        if (!lib->Load(LibraryPath(), 1, host.Factory(), error)) throw TCommandFailure(1, error);
        library_ = std::move(lib);
    }
    return *library_;
}

ComPtr<IKjywrInfo> TCliContext::CurrentAgent() {
    auto agent = Host().Global()->GetKjywrInfo();
    if (!agent || !agent->IsValid()) throw TCommandFailure(1, "数据库中没有扣缴义务人，请先运行 taxdecl init");
    return agent;
}

TCommandFailure FailureOf(IErrorInfo* error, const std::string& fallback) {
    return TCommandFailure(error && error->GetErrorCode() ? error->GetErrorCode() : 1,
                           error ? error->GetErrorMsg() : fallback);
}

int TCliContext::Fail(int32_t code, const std::string& message) const {
    return Fail(code, message, nlohmann::json::object());
}

int TCliContext::Fail(int32_t code, const std::string& message, const nlohmann::json& extra) const {
    if (options_.json) {
        nlohmann::json doc = {{"ok", false}, {"code", code}, {"message", message}};
        for (const auto& [k, v] : extra.items()) doc[k] = v;
        std::cout << doc.dump(2) << std::endl;
    } else {
        std::cerr << "错误[" << code << "]: " << message << std::endl;
    }
    return ExitFailed;
}

int TCliContext::FailUsage(const std::string& message) const {
    if (options_.json)
        std::cout << nlohmann::json{{"ok", false}, {"code", ExitUsage}, {"usage", true}, {"message", message}}.dump(2)
                  << std::endl;
    else
        std::cerr << "taxdecl: " << message << std::endl;
    return ExitUsage;
}

void TCliContext::Print(const nlohmann::json& doc, const std::string& text) const {
    if (options_.json)
        std::cout << doc.dump(2) << std::endl;
    else
        std::cout << text << std::flush;
}

}  // namespace taxdecl::cli
