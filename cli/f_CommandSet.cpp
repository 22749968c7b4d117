#include "cli/f_CommandSet.h"

#include "cli/f_Categories.h"
#include "cli/f_MonthText.h"

namespace taxdecl::cli {

CLI::App* TCommandSet::Add(const std::string& name, const std::string& description, TRun run, CLI::App* parent) {
    CLI::App* command = (parent ? *parent : app_).add_subcommand(name, description);
    entries_.push_back({command, std::move(run), {}});
    return command;
}

CLI::App* TCommandSet::AddGroup(const std::string& name, const std::string& description) {
    CLI::App* group = app_.add_subcommand(name, description);
    group->require_subcommand(1);
    return group;
}

void TCommandSet::AddCheck(CLI::App* command, TCheck check) {
    for (auto& e : entries_)
        if (e.command == command) {
            e.check = std::move(check);
            return;
        }
}

void TCommandSet::Check() const {
    for (const auto& e : entries_)
        if (*e.command && e.check) e.check();
}

int TCommandSet::Run(TCliContext& ctx) const {
    for (const auto& e : entries_)
        if (*e.command) return e.run(ctx);
    return ExitUsage;
}

const CLI::Validator& MonthOption() {
    static const CLI::Validator validator(
        [](std::string& value) {
            return IsMonthText(value) ? std::string() : "the income month must be yyyymm, e.g. 202611: " + value;
        },
        "YYYYMM");
    return validator;
}

const CLI::Validator& CategoryOption() {
    static const CLI::Validator validator = CLI::IsMember(CategoryCodes());
    return validator;
}

}  // namespace taxdecl::cli
