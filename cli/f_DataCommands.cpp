// import and config-file: data and configuration files from plain files.
#include <fstream>
#include <iostream>
#include <sstream>

#include "cli/f_Commands.h"
#include "cli/f_CsvImport.h"
#include "host/core/f_ConfigFiles.h"

namespace taxdecl::cli {
namespace {

// Reads in binary mode so the bytes reach the CSV reader as stored, with no line-end translation.
// False means the file could not be opened, and text is then left untouched.
bool ReadWholeFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    // An empty file still counts as read: inserting nothing sets the fail bit on s, not on in, so
    // the caller gets true and an empty text.
    s << in.rdbuf();
    text = s.str();
    return !in.bad();
}

}  // namespace

// Host, agent and file are each checked before the import starts, so a refusal up to there leaves
// the database's rows as they were.
int RunImport(TCliContext& ctx, const TImportOptions& options) {
    std::string error;
    host::THost* host = ctx.Host(error);
    if (!host) return ctx.Fail(1, error);
    auto agent = host->Global()->GetKjywrInfo();
    // Both imports take this agent's KJYWRID, so without a valid agent there is nothing to attach
    // rows to.
    if (!agent || !agent->IsValid()) return ctx.Fail(1, "数据库中没有扣缴义务人，请先运行 taxdecl init");
    std::string text;
    if (!ReadWholeFile(options.file, text)) return ctx.Fail(1, "不能读取文件: " + options.file);

    TImportResult result;
    // The outcome decides which output counts: error after ImportFailed, result.issues after
    // ImportRefused, and the table name and row counts otherwise.
    TImportOutcome outcome =
        options.taxpayers
            ? ImportTaxpayers(host->DB().get(), agent->GetKJYWRID(), text, result, error)
            : ImportIncome(host->DB().get(), agent->GetKJYWRID(), text, options.month, options.item, result, error);
    if (outcome == ImportFailed) return ctx.Fail(1, "导入失败，没有导入任何数据: " + error);
    if (outcome == ImportRefused) {
        nlohmann::json errors = nlohmann::json::array();
        std::string message = "文件[" + options.file + "]有错误，没有导入任何数据：";
        for (const auto& issue : result.issues) {
            errors.push_back({{"line", issue.line}, {"reason", issue.reason}});
            message += "\n  第" + std::to_string(issue.line) + "行: " + issue.reason;
        }
        return ctx.Fail(1, message, {{"errors", errors}});
    }
    nlohmann::json doc = {{"ok", true},           {"file", options.file},         {"table", result.table},
                          {"added", result.added}, {"replaced", result.replaced}};
    std::string what = options.taxpayers ? "纳税人" : "所得项目[" + result.sdxm + "]的收入数据";
    // Month and income item belong to an income import only. The month is put in front of the text
    // built above, so 202401 gives "所得月份 202401 所得项目[...]的收入数据".
    if (!options.taxpayers) {
        doc["SDYF"] = options.month;
        doc["SDXM"] = result.sdxm;
        what = "所得月份 " + options.month + " " + what;
    }
    ctx.Print(doc, "已导入" + what + ": 新增 " + std::to_string(result.added) + " 条，替换 " +
                       std::to_string(result.replaced) + " 条 (" + result.table + ")\n");
    return ExitOk;
}

// Needs the host but no agent, so it also works before a withholding agent exists.
int RunConfigFileList(TCliContext& ctx) {
    std::string error;
    host::THost* host = ctx.Host(error);
    if (!host) return ctx.Fail(1, error);
    auto registry = host->Factory()->GetConfigFileRegistry();
    nlohmann::json doc = nlohmann::json::array();
    std::string text;
    for (const auto& f : host::ShippedConfigFiles()) {
        std::string path = registry->GetPath(f.name);
        doc.push_back({{"name", f.name}, {"path", path}});
        text += f.name + "  " + path + "\n";
    }
    ctx.Print(doc, text);
    return ExitOk;
}

// A nonzero result of InstallConfigFile ends the command with its error text. The path reported is
// the registry's for that name, not the source file's.
int RunConfigFileInstall(TCliContext& ctx, const std::string& name, const std::string& file) {
    std::string error;
    host::THost* host = ctx.Host(error);
    if (!host) return ctx.Fail(1, error);
    auto registry = host->Factory()->GetConfigFileRegistry();
    if (host::InstallConfigFile(host->Global().get(), registry.get(), name, file, error) != 0)
        return ctx.Fail(1, error);
    ctx.Print({{"ok", true}, {"name", name}, {"path", registry->GetPath(name)}},
              "已安装配置文件 " + name + " (" + registry->GetPath(name) + ")\n");
    return ExitOk;
}

// Mirrors the install, but reports the destination as the user gave it.
int RunConfigFileExport(TCliContext& ctx, const std::string& name, const std::string& file) {
    std::string error;
    host::THost* host = ctx.Host(error);
    if (!host) return ctx.Fail(1, error);
    auto registry = host->Factory()->GetConfigFileRegistry();
    if (host::ExportConfigFile(host->Global().get(), registry.get(), name, file, error) != 0)
        return ctx.Fail(1, error);
    ctx.Print({{"ok", true}, {"name", name}, {"file", file}}, "已导出配置文件 " + name + " 到 " + file + "\n");
    return ExitOk;
}

}  // namespace taxdecl::cli
