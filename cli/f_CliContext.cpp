#include "cli/f_CliContext.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include "host/net/f_OutsideText.h"
#include "host/ui/f_UserInterface.h"

#include "frame/f_LibraryIntf.h"

namespace taxdecl::cli {

namespace {

// Messages carry outside text (the authority's words, values of imported
// files): on a terminal each line is shown harmless and not too long; a
// JSON document escapes control characters itself, and a byte that is not
// UTF-8 must not stop it from being written.
constexpr size_t kShownLineBytes = 2000;
constexpr size_t kPrintedLineBytes = 8192;

// The texts of a failure object whole, but without the controls (C1 ones
// above all) that JSON carries raw: the object is often shown as it is.
nlohmann::json harmless(nlohmann::json doc) {
    if (doc.is_string()) return host::OutsideText(doc.get_ref<const std::string&>(), SIZE_MAX, true);
    if (doc.is_structured())
        for (auto& v : doc) v = harmless(std::move(v));
    return doc;
}

std::string jsonText(const nlohmann::json& doc) {
    return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

TCliContext::~TCliContext() {
    // The library's instances the host's factory holds go before the
    // library itself is unloaded; then the library: its services hold
    // references into the host.
    if (host_ && library_) {
        host_->Factory()->UnregisterService(IDeclareManager::IID);
        host_->Factory()->UnregisterService(I12WDeclareFeedMgr::IID);
    }
    library_.reset();
    host_.reset();
}

std::string TCliContext::DatabasePath() const {
    return options_.dbPath.empty() ? host::DefaultDatabasePath() : options_.dbPath;
}

host::THost& TCliContext::Host() {
    if (!host_) {
        host::THostOptions o;
        o.dbPath = DatabasePath();
        o.readOnly = readOnly_;
        std::error_code ec;
        if (o.dbPath.empty()) {
            std::string error;
            host::TUserFolders folders;
            host::UserFolders(folders, error);
            throw TCommandFailure(1, error);
        }
        if (readOnly_ && !std::filesystem::is_regular_file(o.dbPath, ec))
            throw TCommandFailure(1, "数据库 " + o.dbPath + " 不存在，请先运行 taxdecl init 创建数据库和扣缴义务人");
        o.workDir = options_.workDir;
        std::string error;
        host_ = host::THost::Open(o, error);
        if (!host_) throw TCommandFailure(1, error);
        // Under --json stdout carries the one document: messages of the
        // library for the user go to stderr.
        if (options_.json)
            if (auto* ui = dynamic_cast<host::TUserInterface*>(host_->Global()->GetUserInterface().get()))
                ui->SetMessageStream(std::cerr);
        auto size = std::filesystem::file_size(LogPath(), ec);
        logStart_ = ec ? 0 : static_cast<uint64_t>(size);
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
        std::cout << jsonText(harmless(std::move(doc))) << std::endl;
    } else {
        std::cerr << "错误[" << code << "]: " << host::OutsideText(message, kShownLineBytes, true) << std::endl;
    }
    return ExitFailed;
}

int TCliContext::FailUsage(const std::string& message) const {
    if (options_.json)
        std::cout << jsonText({{"ok", false}, {"code", ExitUsage}, {"usage", true}, {"message", message}}) << std::endl;
    else
        std::cerr << "taxdecl: " << host::OutsideText(message, kShownLineBytes, true) << std::endl;
    return ExitUsage;
}

std::string TCliContext::LogPath() const { return host_ ? host_->LogPath() : std::string(); }

namespace {

struct TLoggedError {
    int64_t line;
    std::string text;
};

// The error lines of the log from byte start on ("<date> <time> error
// <text>"), the last few of them; start past the end (the log was rotated)
// reads it whole.
std::vector<TLoggedError> LoggedErrors(const std::string& path, uint64_t start) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::stringstream whole;
    whole << in.rdbuf();
    const std::string text = whole.str();
    if (start > text.size()) start = 0;
    int64_t line = 1;
    for (size_t i = 0; i < start; ++i)
        if (text[i] == '\n') ++line;
    std::vector<TLoggedError> errors;
    std::istringstream rest(text.substr(start));
    for (std::string l; std::getline(rest, l); ++line) {
        std::istringstream words(l);
        std::string date, time, level;
        words >> date >> time >> level;
        if (level != "error") continue;
        std::string message;
        std::getline(words >> std::ws, message);
        errors.push_back({line, message});
    }
    constexpr size_t kShown = 5;
    if (errors.size() > kShown) errors.erase(errors.begin(), errors.end() - kShown);
    return errors;
}

}  // namespace

int TCliContext::FailWithLog(int32_t code, const std::string& message, const nlohmann::json& extra) const {
    if (host_) host_->Debugger()->Flush();
    auto errors = host_ ? LoggedErrors(LogPath(), logStart_) : std::vector<TLoggedError>{};
    if (errors.empty()) return Fail(code, message, extra);
    nlohmann::json doc = extra;
    nlohmann::json lines = nlohmann::json::array();
    std::string text = message;
    for (const auto& e : errors) {
        lines.push_back({{"line", e.line}, {"text", e.text}});
        text += "\n  日志 " + LogPath() + " 第" + std::to_string(e.line) + "行: " + e.text;
    }
    doc["log"] = {{"file", LogPath()}, {"errors", lines}};
    // The plain form names the lines; the JSON form keeps message as is.
    return options_.json ? Fail(code, message, doc) : Fail(code, text, doc);
}

void TCliContext::Print(const nlohmann::json& doc, const std::string& text) const {
    if (options_.json)
        std::cout << jsonText(doc) << std::endl;
    else
        std::cout << host::OutsideText(text, kPrintedLineBytes, true) << std::flush;
}

}  // namespace taxdecl::cli
