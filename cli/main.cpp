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
void AddCheckCommand(TCommandSet&);
void AddFeedbackCommand(TCommandSet&);
void AddImportCommand(TCommandSet&);
void AddConfigFileCommand(TCommandSet&);
void AddPrintCommand(TCommandSet&);
void AddShowCommand(TCommandSet&);
void AddTaxpayersCommand(TCommandSet&);
void AddAmendCommand(TCommandSet&);
void AddVoidCommand(TCommandSet&);
void AddWithdrawCommand(TCommandSet&);
void AddAnnualCommand(TCommandSet&);
void AddRecoverCommand(TCommandSet&);
void AddInfoCommand(TCommandSet&);

}  // namespace taxdecl::cli

using namespace taxdecl::cli;

int main(int argc, char** argv) {
    // Whatever this program writes (database, log, packages, pages) holds
    // identities and secrets: its owner's alone.
    ::umask(077);
    CLI::App app{"taxdecl - keep and declare the monthly individual-income-tax withholding of a withholding agent.\n"
                 "Data lives in a SQLite database (--db, $TAXDECL_DB, default ~/.local/share/taxdecl/taxdecl.db)."};
    TCommandSet commands(app);
    // Registration, a line a command, in the order the help lists them.
    AddInitCommand(commands);
    AddServicesCommand(commands);
    AddAgentCommand(commands);
    AddConfigCommand(commands);
    AddGenerateCommand(commands);
    AddRecordsCommand(commands);
    AddDeclareCommand(commands);
    AddCheckCommand(commands);
    AddWithdrawCommand(commands);
    AddFeedbackCommand(commands);
    AddImportCommand(commands);
    AddConfigFileCommand(commands);
    AddPrintCommand(commands);
    AddShowCommand(commands);
    AddTaxpayersCommand(commands);
    AddAmendCommand(commands);
    AddVoidCommand(commands);
    AddAnnualCommand(commands);
    AddRecoverCommand(commands);
    AddInfoCommand(commands);

    return commands.Main(argc, argv);
}
