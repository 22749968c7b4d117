// config-file list, install and export: the configuration files, stored
// enciphered, as plain XML files.
#include "cli/f_CommandSet.h"
#include "host/core/f_ConfigFiles.h"

namespace taxdecl::cli {
namespace {

// Filled by install and export alike: file is the source for install and the target for export.
struct TConfigFileOptions {
    std::string name;  // registered name
    std::string file;  // the plain XML file
};

// The names come from the shipped list and each path from the registry, so the output shows where
// the host looks for each file.
int RunConfigFileList(TCliContext& ctx) {
    auto registry = ctx.Host().Factory()->GetConfigFileRegistry();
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

// On failure nothing is printed but the error. The path reported is the registry's, where the
// installed file belongs, not the FILE it was read from.
int RunConfigFileInstall(TCliContext& ctx, const TConfigFileOptions& options) {
    host::THost& host = ctx.Host();
    auto registry = host.Factory()->GetConfigFileRegistry();
    std::string error;
    if (host::InstallConfigFile(host.Global().get(), registry.get(), options.name, options.file, error) != 0)
        return ctx.Fail(1, error);
    ctx.Print({{"ok", true}, {"name", options.name}, {"path", registry->GetPath(options.name)}},
              "已安装配置文件 " + options.name + " (" + registry->GetPath(options.name) + ")\n");
    return ExitOk;
}

// The reverse of install, so the result names the user's FILE and not the registry's path.
int RunConfigFileExport(TCliContext& ctx, const TConfigFileOptions& options) {
    host::THost& host = ctx.Host();
    auto registry = host.Factory()->GetConfigFileRegistry();
    std::string error;
    if (host::ExportConfigFile(host.Global().get(), registry.get(), options.name, options.file, error) != 0)
        return ctx.Fail(1, error);
    ctx.Print({{"ok", true}, {"name", options.name}, {"file", options.file}},
              "已导出配置文件 " + options.name + " 到 " + options.file + "\n");
    return ExitOk;
}

}  // namespace

// install and export share one options object, kept alive by the shared_ptr in their lambdas
// because parsing fills it after this function returns.
void AddConfigFileCommand(TCommandSet& commands) {
    CLI::App* group =
        commands.AddGroup("config-file", "the configuration files (stored enciphered) as plain XML files");
    // Only list is marked as reading only: install replaces a configuration file and export
    // creates one at FILE.
    commands.ReadOnly(commands.Add("list", "the registered configuration files", RunConfigFileList, group));
    auto options = std::make_shared<TConfigFileOptions>();
    CLI::App* install = commands.Add(
        "install", "replace a configuration file with a plain XML file",
        [options](TCliContext& ctx) { return RunConfigFileInstall(ctx, *options); }, group);
    install->add_option("NAME", options->name, "registered name, e.g. GenReportDataConfig")->required();
    // ExistingFile refuses a missing source while the command line is parsed, before the host is
    // used. export has no such check, as its target need not exist yet.
    install->add_option("FILE", options->file, "the plain XML file")->required()->check(CLI::ExistingFile);
    CLI::App* exportCmd = commands.Add(
        "export", "write a configuration file as plain XML",
        [options](TCliContext& ctx) { return RunConfigFileExport(ctx, *options); }, group);
    exportCmd->add_option("NAME", options->name, "registered name, e.g. GenReportDataConfig")->required();
    exportCmd->add_option("FILE", options->file, "the plain XML file to write")->required();
}

}  // namespace taxdecl::cli
