// What every taxdecl sub-command shares: the global options, the opened
// host, the loaded service library and the output form.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "host/core/f_Host.h"
#include "host/core/f_ServiceLibrary.h"

namespace taxdecl::cli {

enum ExitCode { ExitOk = 0, ExitFailed = 1, ExitUsage = 2 };

// A failure a command reports with its code; main prints it through
// TCliContext::Fail, so a helper can end a command from any depth.
class TCommandFailure : public std::runtime_error {
public:
    TCommandFailure(int32_t code, const std::string& message) : std::runtime_error(message), code_(code) {}
    // A value of the command line the command refused (exit 2).
    static TCommandFailure Usage(const std::string& message) {
        TCommandFailure f(ExitUsage, message);
        f.usage_ = true;
        return f;
    }
    int32_t Code() const { return code_; }
    bool Usage() const { return usage_; }

private:
    int32_t code_;
    bool usage_ = false;
};

// The failure of a service's error record: its code (1 when it has none)
// and message, else fallback.
TCommandFailure FailureOf(IErrorInfo* error, const std::string& fallback);

struct TGlobalOptions {
    std::string dbPath;
    std::string workDir;
    std::string libraryPath;
    bool json = false;
};

class TCliContext {
public:
    explicit TCliContext(TGlobalOptions options) : options_(std::move(options)) {}
    ~TCliContext();

    const TGlobalOptions& Options() const { return options_; }
    // A read-only command: Host() opens only an existing database.
    void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
    // The database file the command works on.
    std::string DatabasePath() const;
    // Opens (and creates when missing, unless read-only) the database and
    // publishes the host, once; a TCommandFailure (code 1) when it cannot.
    host::THost& Host();
    // Loads the service library as the desktop application does, once; a
    // TCommandFailure (code 1) when it cannot.
    host::TServiceLibrary& Library();
    std::string LibraryPath() const;
    // The database's current withholding agent, or a TCommandFailure
    // asking to run init.
    ComPtr<IKjywrInfo> CurrentAgent();

    // Prints a failure, "错误[code]: message" on stderr or under --json
    // the failure object {"ok": false, "code", "message"} on stdout, and
    // returns ExitFailed.
    int Fail(int32_t code, const std::string& message) const;
    // The same with further members of the JSON object (e.g. "errors").
    int Fail(int32_t code, const std::string& message, const nlohmann::json& extra) const;
    // A refused value of the command line: "taxdecl: message" on stderr or
    // the failure object with code 2 and "usage": true; returns ExitUsage.
    int FailUsage(const std::string& message) const;
    // The failure of a library operation: as Fail, followed by the error
    // lines the log took since the host was opened (the library's error
    // record is often only "申报失败"), with the log file and line.
    int FailWithLog(int32_t code, const std::string& message, const nlohmann::json& extra) const;
    // The host's log file; empty before the host is opened.
    std::string LogPath() const;

    // Prints a JSON document or a plain text, by the --json switch.
    void Print(const nlohmann::json& doc, const std::string& text) const;

private:
    TGlobalOptions options_;
    std::unique_ptr<host::THost> host_;
    std::unique_ptr<host::TServiceLibrary> library_;
    uint64_t logStart_ = 0;
    bool readOnly_ = false;  // size of the log when the host was opened
};

}  // namespace taxdecl::cli
