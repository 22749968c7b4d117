// The taxdecl sub-commands. Each returns the process exit code.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cli/f_CliContext.h"

namespace taxdecl::cli {

struct TInitOptions {
    bool sample = false;
    std::map<std::string, std::string> agent;  // KJYWRXX column -> value
    // Sample data (with sample only).
    int32_t sampleCount = 20;
    std::string month;  // empty: the month before the clock's
    uint64_t seed = 1;
    int32_t bonusPercent = 20;
};

struct TImportOptions {
    std::string file;
    std::string month;
    std::string item;
    bool taxpayers = false;
};

int RunInit(TCliContext& ctx, const TInitOptions& options);
int RunServices(TCliContext& ctx);
int RunAgent(TCliContext& ctx);
int RunConfigList(TCliContext& ctx);
int RunConfigGet(TCliContext& ctx, const std::string& key);
int RunConfigSet(TCliContext& ctx, const std::string& key, const std::string& value);

// f_DataCommands.cpp
int RunImport(TCliContext& ctx, const TImportOptions& options);
int RunConfigFileList(TCliContext& ctx);
int RunConfigFileInstall(TCliContext& ctx, const std::string& name, const std::string& file);
int RunConfigFileExport(TCliContext& ctx, const std::string& name, const std::string& file);

// f_DeclareCommands.cpp
int RunGenerate(TCliContext& ctx, const std::string& month, const std::string& category);
int RunRecords(TCliContext& ctx, const std::string& month);
// "\r\n" of the system's texts as plain line breaks, ending with one.
std::string TerminalText(std::string text);
// A record's values for --json output.
nlohmann::json RecordJson(IDeclareInfo* record);

struct TDeclareOptions {
    std::vector<std::string> months;  // in the order given
    std::string category;   // empty: every record of the months
    bool media = false;     // media declaration through the media service
    std::string exportDir;  // media packages exported into this folder
};

// f_DeclareRun.cpp
int RunDeclare(TCliContext& ctx, const TDeclareOptions& options);

}  // namespace taxdecl::cli
