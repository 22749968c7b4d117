// taxdecl: the command-line host of the declaration service library.
#include <sys/stat.h>

#include <CLI/CLI.hpp>

#include "cli/f_CommandSet.h"

namespace taxdecl::cli {

// The sub-commands. A command is one file, cli/f_<Name>Command.cpp, that
// defines Add<Name>Command: it adds its sub-command and options to the set
// with the function that runs it (see cli/f_CommandSet.h). Registering a
// new command: its declaration here and its call in main.
void AddInitCommand(TCommandSet&);
void AddServicesCommand(TCommandSet&);
void AddAgentCommand(TCommandSet&);
void AddConfigCommand(TCommandSet&);
void AddGenerateCommand(TCommandSet&);
void AddRecordsCommand(TCommandSet&);
void AddDeclareCommand(TCommandSet&);
void AddFeedbackCommand(TCommandSet&);
void AddImportCommand(TCommandSet&);
void AddConfigFileCommand(TCommandSet&);
void AddPrintCommand(TCommandSet&);
void AddShowCommand(TCommandSet&);
void AddTaxpayersCommand(TCommandSet&);
void AddAmendCommand(TCommandSet&);
void AddWithdrawCommand(TCommandSet&);
void AddAnnualCommand(TCommandSet&);
void AddRecoverCommand(TCommandSet&);

}  // namespace taxdecl::cli

using namespace taxdecl::cli;

int main(int argc, char** argv) {
    // Whatever this program writes (database, log, packages, pages) holds
    // identities and secrets: its owner's alone.
    ::umask(077);
    CLI::App app{"taxdecl - keep and declare the monthly individual-income-tax withholding of a withholding agent.\n"
                 "Data lives in a SQLite database (--db, $TAXDECL_DB, default ~/.local/share/taxdecl/taxdecl.db)."};
    app.require_subcommand(1);
    TGlobalOptions global;
    app.add_option("--db", global.dbPath, "database file (default: $TAXDECL_DB, else the user's data folder)");
    app.add_option("--workdir", global.workDir, "folder for generated files (default: the WorkDir setting)");
    app.add_option("--library", global.libraryPath, "service library to load (default: ../lib/libtaxdecl.so)");
    app.add_flag("--json", global.json, "machine-readable output");

    TCommandSet commands(app);
    // Registration, a line a command, in the order the help lists them.
    AddInitCommand(commands);
    AddServicesCommand(commands);
    AddAgentCommand(commands);
    AddConfigCommand(commands);
    AddGenerateCommand(commands);
    AddRecordsCommand(commands);
    AddDeclareCommand(commands);
    AddWithdrawCommand(commands);
    AddFeedbackCommand(commands);
    AddImportCommand(commands);
    AddConfigFileCommand(commands);
    AddPrintCommand(commands);
    AddShowCommand(commands);
    AddTaxpayersCommand(commands);
    AddAmendCommand(commands);
    AddAnnualCommand(commands);
    AddRecoverCommand(commands);

    try {
        app.parse(argc, argv);
        commands.Check();
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e);
        return code == 0 ? ExitOk : ExitUsage;
    }

    TCliContext ctx(global);
    try {
        return commands.Run(ctx);
    } catch (const TCommandFailure& e) {
        return ctx.Fail(e.Code(), e.what());
    } catch (const std::exception& e) {
        return ctx.Fail(1000001, e.what());
    }
}
