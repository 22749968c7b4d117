// services: the service library loaded as the desktop application loads
// it, and the services it registered.
#include <sstream>

#include "cli/f_CommandSet.h"

namespace taxdecl::cli {
namespace {

int RunServices(TCliContext& ctx) {
    ctx.Library();
    auto entries = host::ListServiceClasses(ctx.Host().Factory()->ServiceClasses().get());
    nlohmann::json doc = {{"ok", true}, {"library", ctx.LibraryPath()}, {"services", nlohmann::json::array()}};
    std::ostringstream text;
    text << "服务库 " << ctx.LibraryPath() << "\n";
    for (const auto& e : entries) {
        doc["services"].push_back({{"guid", e.guid}, {"class", e.className}});
        text << "  " << e.guid << "  " << e.className << "\n";
    }
    if (entries.empty()) text << "  (没有注册的服务)\n";
    ctx.Print(doc, text.str());
    return ExitOk;
}

}  // namespace

void AddServicesCommand(TCommandSet& commands) {
    commands.ReadOnly(
        commands.Add("services", "load the service library and list its registered services", RunServices));
}

}  // namespace taxdecl::cli
