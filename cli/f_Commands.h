// The taxdecl sub-commands. Each returns the process exit code.
#pragma once

#include <map>
#include <string>

#include "f_CliContext.h"

namespace taxdecl::cli {

struct TInitOptions {
    bool sample = false;
    std::map<std::string, std::string> agent;  // KJYWRXX column -> value
};

int RunInit(TCliContext& ctx, const TInitOptions& options);
int RunServices(TCliContext& ctx);
int RunAgent(TCliContext& ctx);
int RunConfigList(TCliContext& ctx);
int RunConfigGet(TCliContext& ctx, const std::string& key);
int RunConfigSet(TCliContext& ctx, const std::string& key, const std::string& value);

}  // namespace taxdecl::cli
