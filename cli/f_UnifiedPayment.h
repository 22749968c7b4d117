// Unified payment as the command uses it: one paying unit (the current
// agent) declares one package for every agent of the database. The
// agents' flag, the month's amounts per agent (TYFFXX) and which
// declarations were sent in that mode.
#pragma once

#include <cstdint>
#include <string>

#include "cli/f_CsvImport.h"
#include "frame/f_DBIntf.h"
#include "frame/f_KjywrIntf.h"
#include "frame/f_SysConfigIntf.h"

namespace taxdecl::cli {

// The agent's unified-payment flag (TYJNBZ a non-zero whole number).
bool IsUnifiedAgent(IKjywrInfo* agent);

// Sets the unified-payment flag of every agent and, for month, each
// agent's amounts: the tax payable and the tax withheld centrally, both
// share percent of the tax the agent's wage and bonus rows withhold.
// False with the reason in error (nothing written).
bool WriteSampleUnifiedPayment(IDBMechanism* db, const std::string& month, int32_t sharePercent,
                               std::string& error);

// The month's amounts per agent from CSV (UTF-8, header): the agent by
// KJYWRID or NSRSBH, DYYNSE (tax payable) and DYYKJSE (withheld, the
// tax payable when missing). An agent's amounts of the month are
// replaced. Every row is checked first; one bad row refuses the file.
TImportOutcome ImportUnifiedAmounts(IDBMechanism* db, const std::string& csvText, const std::string& month,
                                    TImportResult& result, std::string& error);

// Notes that the declaration with that unique number was sent in
// unified-payment mode; asks whether it was.
bool MarkUnifiedDeclaration(ISysConfig* config, const std::string& wysbh);
bool IsUnifiedDeclaration(ISysConfig* config, const std::string& wysbh);

// Notes, for every other agent with report rows of month, that the paying
// unit's declaration wysbh carried them, so that the month is not
// declared a second time by the agent itself. False when a note could not
// be written (the reason in error).
bool MarkCoveredAgents(IDBMechanism* db, ISysConfig* config, const std::string& month, int32_t payer,
                       const std::string& wysbh, std::string& error);
// The paying unit's declaration that carried the agent's month; empty
// when none did.
std::string CoveringDeclaration(ISysConfig* config, int32_t kjywrid, const std::string& month);

}  // namespace taxdecl::cli
