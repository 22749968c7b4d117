// info: where taxdecl keeps its files, which library it loads and the
// current agent. Reads only: without a database it still shows the paths.
#include <filesystem>
#include <sstream>

#include "cli/f_AgentOutput.h"
#include "cli/f_CommandSet.h"

#ifndef TAXDECL_VERSION
#error "the build defines TAXDECL_VERSION"
#endif

namespace taxdecl::cli {
namespace {

// Fills the JSON document and the readable text side by side, so a new value has to be added to
// both.
int RunInfo(TCliContext& ctx) {
    namespace fs = std::filesystem;
    // The error_code overloads make a path that cannot be examined count as not existing instead
    // of throwing.
    std::error_code ec;
    std::string db = ctx.DatabasePath();
    if (db.empty()) ctx.Host();  // no $HOME: fails with the reason
    bool haveDb = fs::is_regular_file(db, ec);
    host::TUserFolders folders;
    std::string error;
    host::UserFolders(folders, error);
    std::string library = ctx.LibraryPath();
    nlohmann::json doc = {{"ok", true},
                          {"version", TAXDECL_VERSION},
                          {"database", db},
                          {"databaseExists", haveDb},
                          {"library", library},
                          {"libraryExists", fs::is_regular_file(library, ec)},
                          {"tempDir", folders.temp}};
    std::ostringstream text;
    text << "taxdecl " << TAXDECL_VERSION << "\n";
    text << "数据库       " << db << (haveDb ? "" : "（不存在，请先运行 taxdecl init）") << "\n";
    ComPtr<IKjywrInfo> agent;
    // The host is asked for only when the database file is there. Its folders and the agent are
    // therefore missing from the output without one.
    if (haveDb) {
        host::THost& host = ctx.Host();
        // Falls back to the state folder when the host has no log path of its own.
        std::string log = host.LogPath().empty() ? folders.state + "taxdecl.log" : host.LogPath();
        doc["dataDir"] = host.DataDir();
        doc["logFile"] = log;
        doc["workDir"] = host.WorkDir();
        doc["mediaDir"] = host.MediaDir();
        doc["printDir"] = host.PrintDir();
        text << "数据文件夹   " << host.DataDir() << "\n";
        text << "日志         " << log << "\n";
        text << "工作文件夹   " << host.WorkDir() << "\n";
        text << "介质文件夹   " << host.MediaDir() << "\n";
        text << "打印文件夹   " << host.PrintDir() << "\n";
        agent = host.Global()->GetKjywrInfo();
    } else {
        // With no state folder the path stays empty; a bare "taxdecl.log" would read as a file in
        // the working directory.
        doc["logFile"] = folders.state.empty() ? std::string() : folders.state + "taxdecl.log";
        text << "日志         " << doc["logFile"].get<std::string>() << "\n";
    }
    text << "临时文件夹   " << folders.temp << "\n";
    text << "服务库       " << library << (doc["libraryExists"].get<bool>() ? "" : "（不存在）") << "\n";
    // agent is still null when there was no database, so the pointer is tested before IsValid.
    if (agent && agent->IsValid()) {
        doc["agent"] = AgentJson(agent.get());
        text << "扣缴义务人   " << agent->GetKJYWRID() << " " << agent->GetKJYWRMC() << "（" << agent->GetNSRSBH()
             << "）\n";
    } else {
        // An explicit null keeps the key in the document, so a reader of the JSON finds "agent" in
        // both cases.
        doc["agent"] = nullptr;
        text << "扣缴义务人   （没有）\n";
    }
    ctx.Print(doc, text.str());
    return ExitOk;
}

}  // namespace

void AddInfoCommand(TCommandSet& commands) {
    commands.ReadOnly(
        commands.Add("info", "the database, log, work, media and print folders, the library and the agent", RunInfo));
}

}  // namespace taxdecl::cli
