/*
 * Builds the taxdecl command line on CLI11 and turns one invocation into one command run. Commands
 * are registered first, through Add and AddGroup; Main then adds the built-in ones, parses, runs
 * the checks of the given commands and passes a new TCliContext to the deepest one. Parsing writes
 * the global options into options_, so the context can only be made after it. When the parse
 * fails, the words are walked a second time to name the unknown one and suggest a close match,
 * which ends as a usage error with exit code 2.
 */
#include "cli/f_CommandSet.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "cli/f_Categories.h"
#include "cli/f_HelpExport.h"
#include "cli/f_MonthText.h"
#include "host/net/f_OutsideText.h"

#if !defined(TAXDECL_VERSION) || !defined(TAXDECL_LIBRARY_FROM_BIN)
#error "the build defines TAXDECL_VERSION and TAXDECL_LIBRARY_FROM_BIN"
#endif

namespace taxdecl::cli {
namespace {

// The named sub-commands of command (CLI11's option groups have no name).
std::vector<CLI::App*> NamedSubcommands(CLI::App* command) {
    // With a filter CLI11 goes through all registered subcommands; without an argument, as Main
    // calls it, it returns just those the parse met.
    return command->get_subcommands([](CLI::App* sub) { return !sub->get_name().empty(); });
}

// Looks at direct children only; null when none answers to the name.
CLI::App* FindSubcommand(CLI::App* command, const std::string& name) {
    for (CLI::App* sub : NamedSubcommands(command))
        if (sub->check_name(name)) return sub;
    return nullptr;
}

std::vector<std::string> SubcommandNames(CLI::App* command) {
    std::vector<std::string> names;
    for (CLI::App* sub : NamedSubcommands(command)) names.push_back(sub->get_name());
    return names;
}

// The long names of the options of command and of the commands above it.
std::vector<std::string> OptionNames(CLI::App* command) {
    std::vector<std::string> names;
    // Goes up to the program because its options are accepted behind a command too, so --db is a
    // candidate for a mistyped option of any command.
    for (CLI::App* c = command; c; c = c->get_parent())
        for (const CLI::Option* opt : c->get_options())
            for (const auto& l : opt->get_lnames()) names.push_back("--" + l);
    return names;
}

const CLI::Option* FindOption(CLI::App* command, const std::string& name) {
    // The nearest command's option wins over one of the same name higher up; the no_throw form
    // gives null where get_option would throw.
    for (CLI::App* c = command; c; c = c->get_parent())
        if (const CLI::Option* opt = c->get_option_no_throw(name)) return opt;
    return nullptr;
}

bool IsNumber(const std::string& s) {
    char* end = nullptr;
    std::strtod(s.c_str(), &end);
    // The whole text must be consumed: "-5" is a number, "-5x" is not. Empty text also leaves end
    // at the terminator, hence the separate test.
    return !s.empty() && end && *end == '\0';
}

// "taxdecl config set" -> "config set".
std::string CommandPath(const CLI::App* command) {
    std::string path;
    // Stops at the app without a parent, so the program's name is left out and the program itself
    // gives an empty path.
    for (const CLI::App* c = command; c && c->get_parent(); c = c->get_parent())
        path = c->get_name() + (path.empty() ? "" : " " + path);
    return path;
}

// Levenshtein distance in bytes, kept in a single row: after round i, row[j] is the cost of
// turning the first i bytes of a into the first j of b. Swapped letters cost two, so "conifg" to
// "config" is 2.
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // The old row[j] has to be saved before it is overwritten: it is the diagonal
            // neighbour of the next column.
            size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string Joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// "unknown command 'config frob'" with the closest command or the list.
std::string UnknownCommand(CLI::App* current, const std::string& word) {
    std::string commandPath = CommandPath(current);
    auto names = SubcommandNames(current);
    std::string prefix = commandPath.empty() ? std::string() : commandPath + " ";
    std::string message = "unknown command '" + prefix + word + "'";
    // The suggestion carries the same prefix as the refused word, so it can be typed as shown;
    // with nothing close enough, the commands of this level are listed instead.
    std::string closest = ClosestName(word, names);
    if (!closest.empty()) return message + "; did you mean '" + prefix + closest + "'?";
    return message + "; the commands" + (commandPath.empty() ? std::string() : " of '" + commandPath + "'") +
           " are: " + Joined(names);
}

// The help of command alone (CLI11 would show the command given instead),
// with its whole path in the usage line.
std::string HelpOf(const CLI::App* command) {
    std::string path = CommandPath(command);
    return command->get_formatter()->make_help(command, path.empty() ? "taxdecl" : "taxdecl " + path,
                                               CLI::AppFormatMode::Normal);
}

// What the parser could not take, found by walking the words as the
// parser does: an unknown command where a command is due, an unknown
// option anywhere. Empty when every word is known; commandPath is where
// the walk stopped.
std::string UnknownWord(CLI::App& app, const std::vector<std::string>& args, std::string& commandPath) {
    CLI::App* current = &app;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        // Set anew for each word, so that every early return leaves the path of the command
        // reached so far.
        commandPath = CommandPath(current);
        if (word == "--") return {};
        // A lone "-" and negative numbers count as plain words, not options.
        bool option = word.size() > 1 && word[0] == '-' && !IsNumber(word);
        if (option) {
            // "--db=x" is looked up as "--db"; without "=" find gives npos and the whole word is
            // the name.
            std::string name = word.substr(0, word.find('='));
            const CLI::Option* opt = FindOption(current, name);
            if (!opt) {
                std::string message = "unknown option '" + name + "'";
                if (!commandPath.empty()) message += " for '" + commandPath + "'";
                std::string closest = ClosestName(name, OptionNames(current));
                if (!closest.empty()) message += "; did you mean '" + closest + "'?";
                return message;
            }
            // Steps over a value given as its own word, so that x in "--db x check" is not taken
            // for a command. Equal sizes mean no "=value" was attached, and a flag has type size 0
            // and takes no word.
            if (name.size() == word.size() && opt->get_type_size_max() > 0 && i + 1 < args.size()) {
                const std::string& next = args[i + 1];
                // A required value takes the next word whatever it looks like. An optional one
                // takes it only if it does not look like an option, or is a number, and does not
                // name a subcommand here.
                bool optional = opt->get_expected_min() == 0;
                if (!optional || (next.empty() || next[0] != '-') || IsNumber(next)) {
                    if (!optional || !FindSubcommand(current, next)) ++i;
                }
            }
            continue;
        }
        if (CLI::App* sub = FindSubcommand(current, word)) {
            current = sub;
            continue;
        }
        // The walk ends here with commandPath set, and the caller falls back to the parser's own
        // message.
        if (SubcommandNames(current).empty()) return {};  // an argument of the command
        return UnknownCommand(current, word);
    }
    // The last word may have led into a subcommand after the path was taken: for "config" alone it
    // was still empty at the top of the loop.
    commandPath = CommandPath(current);
    return {};
}

// Reads the raw words because a failed parse may not have stored --json in options_ yet. Behind
// "--" the word would be an argument, not the switch.
bool WantsJson(const std::vector<std::string>& args) {
    for (const auto& a : args) {
        if (a == "--") return false;
        if (a == "--json") return true;
    }
    return false;
}

// CLI11's words for a missing command, with the command they concern.
std::string ParserMessage(const CLI::ParseError& e, const std::string& commandPath) {
    std::string message = e.what();
    // Matched on CLI11's English wording; a message worded otherwise passes through to the end.
    // For the path "config" the result is "'config' needs a command".
    if (message == "A subcommand is required" || message.rfind("A subcommand is required", 0) == 0)
        return commandPath.empty() ? "a command is required" : "'" + commandPath + "' needs a command";
    // Extras are reported with the program's path in front.
    if (auto at = message.find(": The following argument"); at != std::string::npos) message.erase(0, at + 2);
    if (auto at = message.find(": The following arguments"); at != std::string::npos) message.erase(0, at + 2);
    return message;
}

}  // namespace

TCommandSet::TCommandSet(CLI::App& app) : app_(app) {
    app_.name("taxdecl");
    app_.require_subcommand(1);
    // Options of the program reach it from behind any command too.
    app_.fallthrough();
    // CLI11 keeps references to these members and writes them during the parse, so this object
    // must stay where it is until then.
    app_.add_option("--db", options_.dbPath, "database file (default: $TAXDECL_DB, else the user's data folder)");
    app_.add_option("--workdir", options_.workDir, "folder for generated files (default: the WorkDir setting)");
    app_.add_option("--library", options_.libraryPath,
                    "service library to load (default: $TAXDECL_LIBRARY, else " TAXDECL_LIBRARY_FROM_BIN
                    " from the command's folder)");
    app_.add_flag("--json", options_.json, "machine-readable output: one JSON document on stdout (docs/cli.md)");
    app_.set_version_flag("--version", std::string("taxdecl ") + TAXDECL_VERSION, "the version of taxdecl");
    app_.footer("Run 'taxdecl help COMMAND' for the options of a command.");
}

void TCommandSet::Share(CLI::App* command) {
    command->fallthrough();
    // The footer is computed when help is printed, so it shows the program's options as they are
    // then; the captured this must still be alive.
    command->footer([this] { return GlobalHelp(); });
}

CLI::App* TCommandSet::Add(const std::string& name, const std::string& description, TRun run, CLI::App* parent) {
    CLI::App* command = (parent ? *parent : app_).add_subcommand(name, description);
    Share(command);
    // A parent has to exist before its subcommand is added, so its entry comes first; Run depends
    // on that order.
    entries_.push_back({command, std::move(run), {}});
    return command;
}

CLI::App* TCommandSet::AddGroup(const std::string& name, const std::string& description, CLI::App* parent) {
    CLI::App* group = (parent ? *parent : app_).add_subcommand(name, description);
    Share(group);
    // A group gets no entry and cannot run: given without a subcommand, it fails in the parser.
    group->require_subcommand(1);
    return group;
}

void TCommandSet::AddCheck(CLI::App* command, TCheck check) {
    // A second check for the same command replaces the first; a command without an entry, such as
    // a group, is passed over silently.
    for (auto& e : entries_)
        if (e.command == command) {
            e.check = std::move(check);
            return;
        }
}

void TCommandSet::ReadOnly(CLI::App* command) {
    for (auto& e : entries_)
        if (e.command == command) e.readOnly = true;
}

void TCommandSet::Check() const {
    // An App is true once the parse has met it, so "agent set" runs the checks of both agent and
    // set. A check refuses by throwing.
    for (const auto& e : entries_)
        if (*e.command && e.check) e.check();
}

int TCommandSet::Run(TCliContext& ctx) const {
    // A command may run by itself and have sub-commands (agent, agent set):
    // the deepest one given runs, the last of them in the order added.
    const TEntry* given = nullptr;
    for (const auto& e : entries_)
        if (*e.command) given = &e;
    if (!given) return ExitUsage;
    // Must come before the run: TCliContext::Host reads the flag when it first opens the database.
    ctx.SetReadOnly(given->readOnly);
    return given->run(ctx);
}

// The program's options, as each command's help lists them.
std::string TCommandSet::GlobalHelp() const {
    std::ostringstream out;
    out << "Global options (before or after the command):\n";
    for (const CLI::Option* opt : app_.get_options()) {
        if (opt->get_lnames().empty() || opt->get_lnames().front() == "help") continue;
        std::string name = "--" + opt->get_lnames().front();
        if (opt->get_type_size_max() > 0) name += " " + opt->get_type_name();
        // Pads names to 28 columns: "--json" has 6 characters and gets 22 spaces. From 26
        // characters on, two spaces keep name and description apart.
        out << "  " << name << std::string(name.size() < 26 ? 28 - name.size() : 2, ' ') << opt->get_description()
            << "\n";
    }
    return out.str();
}

int TCommandSet::Help(const std::vector<std::string>& path, bool json) const {
    CLI::App* command = &app_;
    for (const auto& name : path) {
        CLI::App* sub = FindSubcommand(command, name);
        // The path passed on is that of the last command found, so the hint points to help that
        // exists.
        if (!sub) return Usage(UnknownCommand(command, name), CommandPath(command), json);
        command = sub;
    }
    std::string text = HelpOf(command);
    if (json)
        std::cout << nlohmann::json{{"ok", true}, {"command", CommandPath(command)}, {"help", text}}.dump(2)
                  << std::endl;
    else
        std::cout << text << std::flush;
    return ExitOk;
}

int TCommandSet::Usage(const std::string& message, const std::string& commandPath, bool json) const {
    // By default dump throws on bytes that are not UTF-8, which a command line may hold; they are
    // replaced so the error can still be printed.
    if (json) {
        // The message echoes the command line: words of anyone's choosing.
        std::cout << nlohmann::json{{"ok", false}, {"code", ExitUsage}, {"usage", true}, {"message", message}}.dump(
                         2, ' ', false, nlohmann::json::error_handler_t::replace)
                  << std::endl;
    } else {
        std::cerr << "taxdecl: " << host::OutsideText(message, host::ShownTextBytes, true) << "\n"
                  << "Run 'taxdecl help" << (commandPath.empty() ? "" : " " + commandPath) << "' for more information."
                  << std::endl;
    }
    return ExitUsage;
}

int TCommandSet::Main(int argc, char** argv) {
    // The built-in commands have no entries, so Run cannot pick them; each is tested by hand after
    // the parse.
    help_ = app_.add_subcommand("help", "show the help of taxdecl or of a command, e.g. taxdecl help config set");
    help_->fallthrough();
    help_->add_option("COMMAND", helpPath_, "the command (and its sub-command)");
    std::string shell;
    CLI::App* completion =
        app_.add_subcommand("completion", "print the shell completion script: taxdecl completion bash");
    completion->fallthrough();
    completion->add_option("SHELL", shell, "the shell")->required()->check(CLI::IsMember({"bash"}));
    // The build writes the man page with it; not for people.
    CLI::App* manPage = app_.add_subcommand("man-page", "print the man page (roff)");
    manPage->group("");
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    bool json = WantsJson(args);
    try {
        app_.parse(argc, argv);
        // Inside the try, so a ValidationError thrown by a check is reported like an error of the
        // parser.
        if (!*help_) Check();
    } catch (const CLI::CallForHelp&) {
        // The help of the deepest command given.
        CLI::App* command = &app_;
        // Follows the parsed subcommands down, the first one at each level.
        for (auto subs = app_.get_subcommands(); !subs.empty(); subs = command->get_subcommands()) command = subs[0];
        if (json)
            std::cout << nlohmann::json{{"ok", true}, {"command", CommandPath(command)}, {"help", HelpOf(command)}}
                             .dump(2)
                      << std::endl;
        else
            std::cout << HelpOf(command) << std::flush;
        return ExitOk;
    } catch (const CLI::CallForVersion&) {
        // The help and version calls are ParseErrors themselves, so their handlers must stay ahead
        // of the general one.
        if (json)
            std::cout << nlohmann::json{{"ok", true}, {"version", TAXDECL_VERSION}}.dump(2) << std::endl;
        else
            std::cout << "taxdecl " << TAXDECL_VERSION << std::endl;
        return ExitOk;
    } catch (const CLI::ParseError& e) {
        std::string commandPath;
        // Has to run before ParserMessage, which needs the commandPath it fills in even when it
        // finds no unknown word.
        std::string message = UnknownWord(app_, args, commandPath);
        if (message.empty()) message = ParserMessage(e, commandPath);
        return Usage(message, commandPath, json);
    }
    if (*help_) return Help(helpPath_, options_.json);
    if (*completion) {
        std::cout << BashCompletion(app_) << std::flush;
        return ExitOk;
    }
    if (*manPage) {
        std::cout << ManPage(app_, TAXDECL_VERSION) << std::flush;
        return ExitOk;
    }

    // Declared outside the try because the handlers print through it. Nothing is opened yet: the
    // database waits for the first call of Host().
    TCliContext ctx(options_);
    try {
        return Run(ctx);
    } catch (const TCommandFailure& e) {
        // TCommandFailure is a std::exception too and must be caught first, or its code and the
        // usage exit would be lost.
        return e.Usage() ? ctx.FailUsage(e.what()) : ctx.Fail(e.Code(), e.what());
    } catch (const std::exception& e) {
        return ctx.Fail(1000001, e.what());
    }
}

// Returns the exception for the caller to throw.
CLI::ValidationError UsageError(const std::string& message) { return CLI::ValidationError(message); }

std::string ClosestName(const std::string& name, const std::vector<std::string>& candidates) {
    std::string best;
    size_t bestDistance = 0;
    // A prefix match returns at once, even if a later candidate has a smaller distance; one letter
    // is too little for it.
    for (const auto& c : candidates) {
        // A prefix names the command it starts (conf -> config).
        if (name.size() >= 2 && c.rfind(name, 0) == 0) return c;
        size_t d = EditDistance(name, c);
        // Strictly less, so the earlier candidate wins a tie.
        if (best.empty() || d < bestDistance) {
            best = c;
            bestDistance = d;
        }
    }
    // Allows one edit per three bytes of the shorter name, and at least one: "conifg" for "config"
    // has distance 2 and 6 / 3 = 2, so it is suggested, while for a four-letter word two edits are
    // too many.
    size_t allowed = std::max<size_t>(1, std::min(name.size(), best.size()) / 3);
    return !best.empty() && bestDistance <= allowed ? best : std::string();
}

const CLI::Validator& MonthOption() {
    static const CLI::Validator validator(
        [](std::string& value) {
            // To CLI11 an empty result means accepted; any other text is the error message.
            return IsMonthText(value) ? std::string() : "the income month must be yyyymm, e.g. 202611: " + value;
        },
        "YYYYMM");
    return validator;
}

const CLI::Validator& CategoryOption() {
    // The codes are asked for once, on the first call, and the same validator serves every later
    // one.
    static const CLI::Validator validator = CLI::IsMember(CategoryCodes());
    return validator;
}

}  // namespace taxdecl::cli
