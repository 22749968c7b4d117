// What generate, records, declare and feedback share: the host's
// declaration-information service, the library's declaration manager, and
// the records and texts as the terminal or --json shows them.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "cli/f_CliContext.h"
#include "frame/f_LibraryIntf.h"

namespace taxdecl::cli {

// The declaration-information service of the current agent's database; a
// TCommandFailure when there is no agent or no service.
ComPtr<IDeclareInfoService> DeclareInfoService(TCliContext& ctx);
// The declaration manager the host hands out: the one registered with the
// host's factory, else a new one of the library, initialised and
// registered (so that the library, reaching it through the host, finds
// this same object). A TCommandFailure when there is none.
ComPtr<IDeclareManager> DeclareManager(TCliContext& ctx);
// The declaration manager's declaring service; a TCommandFailure when it
// has none.
ComPtr<IDeclareFeedback> DeclareService(TCliContext& ctx);
// The declaration manager's amendment service; a TCommandFailure when it
// has none.
ComPtr<IAmendDeclare> AmendService(TCliContext& ctx);
// The current record of a month and category; a TCommandFailure with the
// service's error, or saying there is none.
ComPtr<IDeclareInfo> CurrentRecord(IDeclareInfoService* service, const std::string& month,
                                   const std::string& category);
// The host's progress view, null when it has no user interface.
ComPtr<IProgressView> ProgressView(host::THost& host);

// "\r\n" of the system's texts as plain line breaks, ending with one.
std::string TerminalText(const std::string& text);
// The same without the blank lines it may start with.
std::string ShownText(const std::string& text);
// Code 2 carries the path of a temporary GBK file with the text for the
// user: the text in UTF-8 (the file is removed); empty for other codes.
std::string ResultText(IErrorInfo* error);
// The names of an overall state (ZTZT), a declaration type (SBLX) and a
// declaration or feedback channel; empty for a value without one.
std::string OverallStateName(int32_t ztzt);
std::string DeclareTypeName(int32_t sblx);
std::string ChannelName(int32_t channel);
// A record's values for --json output.
nlohmann::json RecordJson(IDeclareInfo* record);
// The same of the record as the service holds it now (reload first), or of
// record itself when the service no longer finds it.
nlohmann::json StoredRecordJson(IDeclareInfoService* service, IDeclareInfo* record);

}  // namespace taxdecl::cli
