/*
 * Walks the CLI11 command tree and writes it out as a bash completion script or a roff man page.
 * Both exports start from Commands, which flattens the visible commands into a list of paths with
 * the program itself first. Quoted and Roff escape names and help texts on their way out, since
 * bash and roff have different special characters. The App must outlive the list, which holds
 * plain pointers to its commands.
 */
#include "cli/f_HelpExport.h"

#include <sstream>
#include <vector>

namespace taxdecl::cli {
namespace {

struct TCommandNode {
    std::string path;  // "config set"; empty for the program
    CLI::App* app;
};

// Visible named commands (a command in the group "" is hidden).
std::vector<CLI::App*> VisibleSubcommands(CLI::App* app) {
    // In CLI11 an option group is a subcommand with an empty name, so the name test leaves those
    // out too.
    return app->get_subcommands([](CLI::App* sub) { return !sub->get_name().empty() && !sub->get_group().empty(); });
}

// Goes depth first, a parent before its children: "config" is added, then its child "set" as
// "config set". The program's empty path adds no leading space.
void Collect(CLI::App* app, const std::string& path, std::vector<TCommandNode>& out) {
    out.push_back({path, app});
    for (CLI::App* sub : VisibleSubcommands(app))
        Collect(sub, path.empty() ? sub->get_name() : path + " " + sub->get_name(), out);
}

std::vector<TCommandNode> Commands(CLI::App& app) {
    std::vector<TCommandNode> nodes;
    Collect(&app, "", nodes);
    return nodes;
}

std::string OptionWords(CLI::App* app) {
    std::string words;
    // Only long names are offered; a positional or an option with just a short name adds nothing.
    for (const CLI::Option* opt : app->get_options())
        for (const auto& l : opt->get_lnames()) words += (words.empty() ? "--" : " --") + l;
    return words;
}

// Bash single-quoted.
std::string Quoted(const std::string& s) {
    std::string out = "'";
    // Bash has no escape inside single quotes, so a quote closes the string, adds an escaped quote
    // and opens it again: it's becomes 'it'\''s'.
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// roff text: backslashes and minus signs escaped, no line starting with
// a control character.
std::string Roff(const std::string& s) {
    std::string out;
    bool lineStart = true;
    for (char c : s) {
        // \& prints nothing but keeps a leading dot or quote from being read as a roff request.
        // The flag starts true because the text may be put at the start of a line.
        if (lineStart && (c == '.' || c == '\'')) out += "\\&";
        if (c == '\\')
            out += "\\\\";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
        lineStart = c == '\n';
    }
    return out;
}

std::string OptionSynopsis(const CLI::Option* opt) {
    std::string name;
    for (const auto& l : opt->get_lnames()) name += (name.empty() ? "--" : ", --") + l;
    // Positionals and options with a short name alone have no long name, so CLI11's own name
    // stands in.
    if (name.empty()) name = opt->get_name();
    return name;
}

}  // namespace

std::string BashCompletion(CLI::App& app) {
    auto nodes = Commands(app);
    std::ostringstream out;
    out << "# bash completion of taxdecl: eval \"$(taxdecl completion bash)\", or install as\n"
           "# /usr/share/bash-completion/completions/taxdecl\n"
           "_taxdecl() {\n"
           "    local cur=\"${COMP_WORDS[COMP_CWORD]}\" path=\"\" word i\n"
           "    # Keyed by \"_\" and the command path (bash takes no empty key).\n"
           "    local -A commands=(\n";
    // The program's empty path gets the key "_", and "config set" gets "_config set".
    for (const auto& n : nodes) {
        std::string subs;
        for (CLI::App* sub : VisibleSubcommands(n.app)) subs += (subs.empty() ? "" : " ") + sub->get_name();
        out << "        [" << Quoted("_" + n.path) << "]=" << Quoted(subs) << "\n";
    }
    out << "    )\n    local -A options=(\n";
    for (const auto& n : nodes)
        out << "        [" << Quoted("_" + n.path) << "]=" << Quoted(OptionWords(n.app)) << "\n";
    // The script walks the words before the cursor and extends path only by words that are
    // subcommands of the path so far; other words, such as option values, are passed over. For
    // "taxdecl config set --" path grows to "config", then "config set", and the options offered
    // are that command's plus the program's. A command without subcommands completes file names.
    out << "    )\n"
           "    # After \"help\" the words name a command as they do without it.\n"
           "    local help=0\n"
           "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
           "        word=\"${COMP_WORDS[i]}\"\n"
           "        [[ $word == -* ]] && continue\n"
           "        if [[ -z $path && $help == 0 && $word == help ]]; then help=1; continue; fi\n"
           "        if [[ \" ${commands[_$path]} \" == *\" $word \"* ]]; then path=\"${path:+$path }$word\"; fi\n"
           "    done\n"
           "    if [[ $cur == -* ]]; then\n"
           "        [[ $help == 1 ]] && path=help\n"
           "        COMPREPLY=($(compgen -W \"${options[_$path]} ${options[_]}\" -- \"$cur\"))\n"
           "    elif [[ $help == 1 ]]; then\n"
           "        COMPREPLY=($(compgen -W \"${commands[_$path]}\" -- \"$cur\"))\n"
           "    elif [[ -n ${commands[_$path]} ]]; then\n"
           "        COMPREPLY=($(compgen -W \"${commands[_$path]}\" -- \"$cur\"))\n"
           "    else\n"
           "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
           "    fi\n"
           "}\n"
           "complete -o filenames -F _taxdecl taxdecl\n";
    return out.str();
}

std::string ManPage(CLI::App& app, const std::string& version) {
    std::ostringstream out;
    out << ".TH TAXDECL 1 \"\" \"taxdecl " << Roff(version) << "\" \"User Commands\"\n"
        << ".SH NAME\ntaxdecl \\- keep and declare the monthly individual\\-income\\-tax withholding\n"
        << ".SH SYNOPSIS\n.B taxdecl\n[\\fIGLOBAL OPTIONS\\fR] \\fICOMMAND\\fR [\\fIOPTIONS\\fR]\n"
        << ".SH DESCRIPTION\n"
        << Roff(app.get_description()) << "\n"
        << ".PP\nGlobal options are accepted before or after the command. With \\fB\\-\\-json\\fR every outcome, "
           "success or failure, is one JSON document on standard output.\n"
        << ".SH GLOBAL OPTIONS\n";
    for (const CLI::Option* opt : app.get_options()) {
        out << ".TP\n\\fB" << Roff(OptionSynopsis(opt)) << "\\fR";
        // Flags take no value, so no type name follows them.
        if (opt->get_type_size_max() > 0) out << " \\fI" << Roff(opt->get_type_name()) << "\\fR";
        out << "\n" << Roff(opt->get_description()) << "\n";
    }
    out << ".SH COMMANDS\n";
    for (const auto& n : Commands(app)) {
        // The program's own node was already written in the sections above.
        if (n.path.empty()) continue;
        std::string synopsis = "taxdecl " + n.path;
        // An option with neither long nor short names is a positional, so its name joins the
        // synopsis, as in "taxdecl import FILE".
        for (const CLI::Option* opt : n.app->get_options())
            if (opt->get_lnames().empty() && opt->get_snames().empty()) synopsis += " " + opt->get_name();
        if (!VisibleSubcommands(n.app).empty()) synopsis += " COMMAND";
        out << ".SS \"" << Roff(synopsis) << "\"\n" << Roff(n.app->get_description()) << "\n";
        for (const CLI::Option* opt : n.app->get_options()) {
            // Skipped so that --help is not repeated under each command.
            if (opt->get_lnames().size() == 1 && opt->get_lnames().front() == "help") continue;
            out << ".TP\n\\fB" << Roff(OptionSynopsis(opt)) << "\\fR";
            // A positional is shown by its name alone, without a type.
            if (opt->get_type_size_max() > 0 && !opt->get_lnames().empty())
                out << " \\fI" << Roff(opt->get_type_name()) << "\\fR";
            out << "\n" << Roff(opt->get_description()) << "\n";
        }
    }
    out << ".SH EXIT STATUS\n"
           ".TP\n0\ndone\n"
           ".TP\n1\nthe command ran and failed\n"
           ".TP\n2\nthe command line was refused\n"
           ".SH ENVIRONMENT\n"
           ".TP\nTAXDECL_DB\nthe database file when \\fB\\-\\-db\\fR is not given\n"
           ".TP\nTAXDECL_HOME\nthe data folder, in place of \\fB$XDG_DATA_HOME/taxdecl\\fR\n"
           ".TP\nTAXDECL_LIBRARY\nthe service library when \\fB\\-\\-library\\fR is not given\n"
           ".SH SEE ALSO\n"
           "The command's conventions and JSON documents: \\fI/usr/share/doc/taxdecl/cli.md\\fR.\n";
    return out.str();
}

}  // namespace taxdecl::cli
