// The command tree of taxdecl written out for other tools: a bash
// completion script and a man page, both made from the same commands,
// options and help texts as --help, so a new command appears in them
// without further work.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace taxdecl::cli {

// A bash script that defines and registers the completion of taxdecl.
std::string BashCompletion(CLI::App& app);
// The man page of taxdecl in roff (section 1).
std::string ManPage(CLI::App& app, const std::string& version);

}  // namespace taxdecl::cli
