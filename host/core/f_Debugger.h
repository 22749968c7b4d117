// The host debugger: the library's diagnostics, written to a rotating log
// file in the data folder. Known secret values are masked in every line.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "frame/f_DebugIntf.h"

namespace spdlog {
class logger;
}

namespace taxdecl::host {

class THostDebugger final : public TInterfaced<IDebugger> {
public:
    // level: trace, debug, info, warn, error or off. Enter/leave entries
    // are written at debug level, messages at info, errors at error. An
    // empty logPath logs nowhere (still answers IsActive by level).
    THostDebugger(const std::string& logPath, const std::string& level);
    ~THostDebugger() override;

    bool IsActive() override;
    void EnterMethod(const std::string& method, const std::string& extra) override;
    void LeaveMethod(const std::string& method, const std::string& extra) override;
    void WriteMessage(const std::string& text, const std::string& source, int32_t level) override;
    void WriteErrorW(const std::string& text, const std::string& source, int32_t level) override;
    void WriteError(const std::string& text, const std::string& source, int32_t level) override;

    void SetLevel(const std::string& level);
    // Values (keys, passwords) that must never reach the log.
    void AddSecret(const std::string& value);
    std::string Redact(const std::string& text) const;
    void Flush();

private:
    std::shared_ptr<spdlog::logger> logger_;
    int level_ = 2;
    std::vector<std::string> secrets_;
};

}  // namespace taxdecl::host
