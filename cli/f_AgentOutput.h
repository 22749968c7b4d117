// A withholding agent as init and agent show it.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "frame/f_KjywrIntf.h"

namespace taxdecl::cli {

// Every column of the agent, for --json output.
nlohmann::json AgentJson(IKjywrInfo* agent);
// Name, taxpayer number, registration number and tax office, for people.
std::string AgentText(IKjywrInfo* agent);

}  // namespace taxdecl::cli
