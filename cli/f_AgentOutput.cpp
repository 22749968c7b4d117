/*
 * Renders one withholding agent as a JSON object with an entry for each column in
 * host::KjywrColumns(), or as four lines of text from chosen fields. Both forms dereference the
 * agent unchecked, so callers must pass a non-null pointer.
 */
#include "cli/f_AgentOutput.h"

#include <sstream>

#include "host/agent/f_KjywrInfo.h"

namespace taxdecl::cli {

nlohmann::json AgentJson(IKjywrInfo* agent) {
    nlohmann::json doc = nlohmann::json::object();
    for (const auto& column : host::KjywrColumns()) doc[column] = agent->GetValue(column);
    return doc;
}

std::string AgentText(IKjywrInfo* agent) {
    std::ostringstream out;
    out << "扣缴义务人 " << agent->GetKJYWRID() << ": " << agent->GetKJYWRMC() << "\n";
    out << "  纳税人识别号 " << agent->GetNSRSBH() << "\n";
    out << "  登记序号     " << agent->GetDJXH() << "\n";
    out << "  主管税务机关 " << agent->GetSWJGDM() << " " << agent->GetValue("SWJGMC") << "\n";
    return out.str();
}

}  // namespace taxdecl::cli
