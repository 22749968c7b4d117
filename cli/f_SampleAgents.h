// Further sample agents for init --agents: each with its own taxpayers and
// month, registration serial and tax office; with --unified every agent
// takes the unified-payment flag and the month's unified-payment amounts,
// the current agent being the paying unit.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/f_CliContext.h"
#include "cli/f_SampleData.h"

namespace taxdecl::cli {

// The share of an agent's withheld tax that the sample's unified-payment
// amounts take.
inline constexpr int32_t SampleUnifiedSharePercent = 50;

// Adds agents up to count (none when the database holds that many) and
// the sample data of every agent but the current one, whose data init
// wrote already; then, with unified, the flag and amounts. Fills doc and
// text; ExitOk or the failure printed.
int AddSampleAgents(TCliContext& ctx, int32_t count, bool unified, const TSampleOptions& sample,
                    nlohmann::json& doc, std::string& text);

}  // namespace taxdecl::cli
