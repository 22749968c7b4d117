// taxdecl: the command-line host of the declaration service library.
#include <CLI/CLI.hpp>

#include <iostream>

#include "cli/f_Commands.h"
#include "cli/f_MonthText.h"

using namespace taxdecl::cli;

namespace {

// An income month on the command line: yyyymm.
const CLI::Validator MonthText(
    [](std::string& value) {
        return IsMonthText(value) ? std::string() : "the income month must be yyyymm, e.g. 202611: " + value;
    },
    "YYYYMM");

}  // namespace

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
    auto* sampleOpt =
        initCmd
            ->add_option("--sample", init.sampleCount,
                         "the sample agent, N sample taxpayers (when the agent has none) and a month of their income")
            ->expected(0, 1)
            ->default_str("20")
            ->check(CLI::Range(1, 1000000));
    initCmd->add_option("--month", init.month, "income month of the sample data, yyyymm (default: the previous month)")
        ->needs(sampleOpt)
        ->check(MonthText);
    initCmd->add_option("--seed", init.seed, "seed of the sample data (the same seed gives the same data)")
        ->default_str("1")
        ->needs(sampleOpt);
    initCmd->add_option("--bonus", init.bonusPercent, "percent of the employees with an annual bonus in the month")
        ->default_str("20")
        ->check(CLI::Range(0, 100))
        ->needs(sampleOpt);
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

    auto* generateCmd = app.add_subcommand(
        "generate", "verify a month's income records and generate its declaration data (the library's manager)");
    std::string month, category = "SB0603";
    generateCmd->add_option("--month", month, "income month, yyyymm")->required()->check(MonthText);
    generateCmd->add_option("--category", category, "report category")
        ->default_str("SB0603")
        ->check(CLI::IsMember({"SB0603", "SB0636", "SB0611", "SB0639"}));

    auto* recordsCmd = app.add_subcommand("records", "the declaration records of the current agent");
    std::string recordsMonth;
    recordsCmd->add_option("--month", recordsMonth, "only the records of this income month, yyyymm")->check(MonthText);

    TDeclareOptions declare;
    auto* declareCmd = app.add_subcommand(
        "declare", "declare a month's generated records: over the network to the tax authority (setting "
                   "authority.url), or on media");
    declareCmd->add_option("--month", declare.months, "income month, yyyymm; repeat it to declare several months in one run")
        ->required()
        ->check(MonthText);
    declareCmd->add_option("--category", declare.category, "only the record of this report category")
        ->check(CLI::IsMember({"SB0603", "SB0636", "SB0611", "SB0639"}));
    auto* declareMedia = declareCmd->add_flag(
        "--media", declare.media, "declare on media: the enciphered packages go to the media folder (setting media.dir)");
    declareCmd->add_option("--export", declare.exportDir, "declare on media and export the packages into DIR")
        ->type_name("DIR")
        ->excludes(declareMedia);

    TImportOptions import;
    auto* importCmd = app.add_subcommand(
        "import", "import a UTF-8 CSV file with a header row of column names; a file with a bad row is refused as a "
                  "whole");
    importCmd->add_option("FILE", import.file, "the CSV file")->required();
    auto* importMonth = importCmd->add_option(
        "--month", import.month,
        "income rows of this month, yyyymm (needed unless --taxpayers; a taxpayer's row of the month and item is "
        "replaced)");
    importMonth->check(MonthText);
    auto* importItem = importCmd->add_option(
        "--item", import.item, "income item of the rows: 0101, 0108, 0103 or 0107 (else the file's SDXM column)");
    importItem->needs(importMonth)->check(CLI::IsMember({"0101", "0108", "0103", "0107"}));
    auto* importTaxpayers =
        importCmd->add_flag("--taxpayers", import.taxpayers, "the file holds taxpayers (XM, ZZLX, ZZHM, ...)");
    importTaxpayers->excludes(importMonth)->excludes(importItem);

    auto* configFileCmd =
        app.add_subcommand("config-file", "the configuration files (stored enciphered) as plain XML files");
    configFileCmd->require_subcommand(1);
    std::string configName, configPath;
    auto* configFileList = configFileCmd->add_subcommand("list", "the registered configuration files");
    auto* configFileInstall =
        configFileCmd->add_subcommand("install", "replace a configuration file with a plain XML file");
    configFileInstall->add_option("NAME", configName, "registered name, e.g. GenReportDataConfig")->required();
    configFileInstall->add_option("FILE", configPath, "the plain XML file")->required()->check(CLI::ExistingFile);
    auto* configFileExport = configFileCmd->add_subcommand("export", "write a configuration file as plain XML");
    configFileExport->add_option("NAME", configName, "registered name, e.g. GenReportDataConfig")->required();
    configFileExport->add_option("FILE", configPath, "the plain XML file to write")->required();

    try {
        app.parse(argc, argv);
        if (*importCmd && !import.taxpayers && import.month.empty())
            throw CLI::RequiredError("import needs --month YYYYMM for income rows, or --taxpayers");
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e);
        return code == 0 ? ExitOk : ExitUsage;
    }

    init.sample = sampleOpt->count() > 0;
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
        if (*generateCmd) return RunGenerate(ctx, month, category);
        if (*recordsCmd) return RunRecords(ctx, recordsMonth);
        if (*declareCmd) return RunDeclare(ctx, declare);
        if (*importCmd) return RunImport(ctx, import);
        if (*configFileList) return RunConfigFileList(ctx);
        if (*configFileInstall) return RunConfigFileInstall(ctx, configName, configPath);
        if (*configFileExport) return RunConfigFileExport(ctx, configName, configPath);
    } catch (const std::exception& e) {
        return ctx.Fail(1000001, e.what());
    }
    return ExitUsage;
}
