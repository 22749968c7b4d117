// The sub-commands of taxdecl as main registers them: each command file
// adds its CLI11 sub-command with the options it parses and the function
// that runs it once the command line is read. The set owns what every
// command shares: the global options (accepted before or after the
// command, listed in each command's help), --version, `help [COMMAND]`,
// and the report of a command line it cannot take (what is unknown and
// the closest name, one JSON document under --json).
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/f_CliContext.h"

namespace taxdecl::cli {

class TCommandSet {
public:
    using TRun = std::function<int(TCliContext&)>;
    // Throws a CLI::ParseError (UsageError) for a command line CLI11
    // cannot judge alone.
    using TCheck = std::function<void()>;

    // Adds the global options to app.
    explicit TCommandSet(CLI::App& app);

    // A sub-command of parent (of the program when null) that runs run.
    CLI::App* Add(const std::string& name, const std::string& description, TRun run, CLI::App* parent = nullptr);
    // A sub-command that only groups others; one of them must be given.
    CLI::App* AddGroup(const std::string& name, const std::string& description, CLI::App* parent = nullptr);
    // A check of command's options after parsing, when command was given.
    void AddCheck(CLI::App* command, TCheck check);
    // command only reads: it never creates a database, folders or files
    // and a missing database fails naming taxdecl init.
    void ReadOnly(CLI::App* command);

    // Parses the command line and runs the command it names; the exit code.
    int Main(int argc, char** argv);

    // The checks of the given commands.
    void Check() const;
    // Runs the given command; ExitUsage when there is none.
    int Run(TCliContext& ctx) const;

    const TGlobalOptions& Options() const { return options_; }

private:
    struct TEntry {
        CLI::App* command;
        TRun run;
        TCheck check;
        bool readOnly = false;
    };
    void Share(CLI::App* command);
    std::string GlobalHelp() const;
    int Help(const std::vector<std::string>& path, bool json) const;
    int Usage(const std::string& message, const std::string& commandPath, bool json) const;

    CLI::App& app_;
    TGlobalOptions options_;
    std::vector<TEntry> entries_;
    std::vector<std::string> helpPath_;
    CLI::App* help_ = nullptr;
};

// A refused command line (exit 2) with exactly this message, for checks.
CLI::ValidationError UsageError(const std::string& message);

// The name of candidates closest to name (a typo or a prefix of it), or
// empty when none is close.
std::string ClosestName(const std::string& name, const std::vector<std::string>& candidates);

// An income month on the command line: yyyymm.
const CLI::Validator& MonthOption();
// A report category with declaration records (SB0603, SB0636, ...).
const CLI::Validator& CategoryOption();

}  // namespace taxdecl::cli
