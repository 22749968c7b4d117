// What generate, records and declare share: the host's declaration-
// information service, the library's declaration manager, and the
// records and texts as the terminal or --json shows them.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "cli/f_CliContext.h"
#include "frame/f_LibraryIntf.h"

namespace taxdecl::cli {

// The declaration-information service of the current agent's database; a
// TCommandFailure when there is no agent or no service.
ComPtr<IDeclareInfoService> DeclareInfoService(TCliContext& ctx);
// The library's declaration manager, initialised; else a TCommandFailure.
ComPtr<IDeclareManager> DeclareManager(TCliContext& ctx);
// The host's progress view, null when it has no user interface.
ComPtr<IProgressView> ProgressView(host::THost& host);

// "\r\n" of the system's texts as plain line breaks, ending with one.
std::string TerminalText(const std::string& text);
// A record's values for --json output.
nlohmann::json RecordJson(IDeclareInfo* record);
// The same of the record as the service holds it now (reload first), or of
// record itself when the service no longer finds it.
nlohmann::json StoredRecordJson(IDeclareInfoService* service, IDeclareInfo* record);

}  // namespace taxdecl::cli
