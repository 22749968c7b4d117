// taxdecl: the command-line host of the declaration service library.
#include <CLI/CLI.hpp>

#include <iostream>

#include "f_Commands.h"

using namespace taxdecl::cli;

int main(int argc, char** argv) {
    CLI::App app{"taxdecl - keep and declare the monthly individual-income-tax withholding of a withholding agent.\n"
                 "Data lives in a SQLite database (--db, $TAXDECL_DB, default ~/.local/share/taxdecl/taxdecl.db)."};
    app.require_subcommand(1);
    TGlobalOptions global;
    app.add_option("--db", global.dbPath, "database file (default: $TAXDECL_DB, else the user's data folder)");
    app.add_option("--workdir", global.workDir, "folder for generated files (default: the WorkDir setting)");
    app.add_option("--library", global.libraryPath, "service library to load (default: ../lib/libtaxdecl.so)");
    app.add_flag("--json", global.json, "machine-readable output");

    TInitOptions init;
    auto* initCmd = app.add_subcommand("init", "create the database and its withholding agent");
    initCmd->add_flag("--sample", init.sample, "fill the agent with sample values");
    static const std::pair<const char*, const char*> agentFields[] = {
        {"--name", "KJYWRMC"},        {"--nsrsbh", "NSRSBH"}, {"--djxh", "DJXH"},
        {"--swjgdm", "SWJGDM"},       {"--swjgmc", "SWJGMC"}, {"--xzqhdm", "XZQHDM"},
    };
    std::map<std::string, std::string> agentValues;
    for (auto& [flag, column] : agentFields)
        initCmd->add_option(flag, agentValues[column], std::string("agent value ") + column);

    auto* servicesCmd = app.add_subcommand("services", "load the service library and list its registered services");
    auto* agentCmd = app.add_subcommand("agent", "show the current withholding agent");

    auto* configCmd = app.add_subcommand("config", "read and change the system settings");
    configCmd->require_subcommand(1);
    auto* configList = configCmd->add_subcommand("list", "every setting with its value (secrets masked)");
    std::string key, value;
    auto* configGet = configCmd->add_subcommand("get", "one setting's value");
    configGet->add_option("KEY", key, "setting name")->required();
    auto* configSet = configCmd->add_subcommand("set", "change one setting");
    configSet->add_option("KEY", key, "setting name")->required();
    configSet->add_option("VALUE", value, "new value")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e);
        return code == 0 ? ExitOk : ExitUsage;
    }

    for (auto& [column, v] : agentValues)
        if (!v.empty()) init.agent[column] = v;

    TCliContext ctx(global);
    try {
        if (*initCmd) return RunInit(ctx, init);
        if (*servicesCmd) return RunServices(ctx);
        if (*agentCmd) return RunAgent(ctx);
        if (*configList) return RunConfigList(ctx);
        if (*configGet) return RunConfigGet(ctx, key);
        if (*configSet) return RunConfigSet(ctx, key, value);
    } catch (const std::exception& e) {
        return ctx.Fail(1000001, e.what());
    }
    return ExitUsage;
}
