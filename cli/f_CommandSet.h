// The sub-commands of taxdecl as main registers them: each command file
// adds its CLI11 sub-command with the options it parses and the function
// that runs it once the command line is read.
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
    // Throws a CLI::ParseError for a command line CLI11 cannot judge alone.
    using TCheck = std::function<void()>;

    explicit TCommandSet(CLI::App& app) : app_(app) {}

    // A sub-command of parent (of the program when null) that runs run.
    CLI::App* Add(const std::string& name, const std::string& description, TRun run, CLI::App* parent = nullptr);
    // A sub-command that only groups others; one of them must be given.
    CLI::App* AddGroup(const std::string& name, const std::string& description);
    // A check of command's options after parsing, when command was given.
    void AddCheck(CLI::App* command, TCheck check);

    // The checks of the given commands.
    void Check() const;
    // Runs the given command; ExitUsage when there is none.
    int Run(TCliContext& ctx) const;

private:
    struct TEntry {
        CLI::App* command;
        TRun run;
        TCheck check;
    };
    CLI::App& app_;
    std::vector<TEntry> entries_;
};

// An income month on the command line: yyyymm.
const CLI::Validator& MonthOption();
// A report category with declaration records (SB0603, SB0636, ...).
const CLI::Validator& CategoryOption();

}  // namespace taxdecl::cli
