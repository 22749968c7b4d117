// config list, get and set: the system settings of the host's database.
#include <iostream>
#include <sstream>

#include "cli/f_CommandSet.h"
#include "cli/f_InputFile.h"
#include "frame/f_Text.h"
#include "host/config/f_SysConfig.h"

namespace taxdecl::cli {
namespace {

int RunConfigList(TCliContext& ctx) {
    nlohmann::json doc = nlohmann::json::array();
    std::ostringstream text;
    for (const auto& e : ctx.Host().Config()->List()) {
        doc.push_back({{"key", e.Key}, {"value", e.Value}, {"default", e.IsDefault}, {"secret", e.Secret},
                       {"description", e.Description}});
        text << e.Key << " = " << e.Value << (e.IsDefault ? "  (默认)" : "") << "\n";
    }
    ctx.Print(doc, text.str());
    return ExitOk;
}

// A defined key goes straight to DisplayValue, even when nothing is stored for it. Any other key
// must be stored, or the command ends as a usage error.
int RunConfigGet(TCliContext& ctx, const std::string& key) {
    if (!host::FindSettingDef(key)) {
        // A key stored by an older version is still shown.
        auto* config = ctx.Host().Config();
        if (!config->IsSet(key)) return ctx.FailUsage("未知的设置项: " + key + "（taxdecl config list 列出所有设置项）");
    }
    std::string value = ctx.Host().Config()->DisplayValue(key);
    ctx.Print({{"ok", true}, {"key", key}, {"value", value}}, value + "\n");
    return ExitOk;
}

// The parsed arguments shared by get, set and unset. get and unset use only key; for set the value
// comes from one of the three other fields.
struct TSetting {
    std::string key;
    std::string value;
    bool fromStdin = false;
    std::string file;
};

// The order matters: key, source of the value, forbidden characters, kind of value, and only then
// the store. A refused character is reported by its 1-based byte, so offset 0 reads as byte 1.
int RunConfigSet(TCliContext& ctx, const TSetting& setting) {
    const std::string& key = setting.key;
    // Only known settings and values of their kind: a mistyped key or value
    // must not pass silently. Checked before anything is opened.
    const auto* def = host::FindSettingDef(key);
    if (!def) return ctx.FailUsage("未知的设置项: " + key + "（taxdecl config list 列出所有设置项）");
    // Starts as the command-line value and is replaced when standard input or a file is named. A
    // failed read exits with 1, not as a usage error.
    std::string value = setting.value, error;
    if ((setting.fromStdin || !setting.file.empty()) && !ReadSettingValue(setting.fromStdin, setting.file, value, error))
        return ctx.Fail(1, error);
    // Settings travel into envelopes, requests and file names: a control
    // character (or anything XML cannot hold) is refused, naming the key
    // and the character but never a secret's value.
    if (auto bad = FindForbiddenChar(value, true))
        return ctx.FailUsage("设置项[" + key + "]的值含有不允许的字符" + CharCodeText(bad->code) + "（第" +
                             std::to_string(bad->offset + 1) + "个字节）");
    // An empty problem text means the value suits the key.
    if (std::string problem = host::SettingValueProblem(key, value); !problem.empty()) return ctx.FailUsage(problem);
    // Only a warning, on the error stream: the value is still stored. It is skipped for --stdin
    // and --file, where the value was not on the command line.
    if (def->Secret && !setting.fromStdin && setting.file.empty())
        std::cerr << "注意：" << key << "是保密设置，命令行上的值其他用户可以看到，也会留在命令历史中；"
                  << "请改用 taxdecl config set " << key << " --stdin（或 --file FILE）。\n";
    // The first use of the host here, so a refused key or value never gets this far.
    auto* config = ctx.Host().Config();
    if (config->SetText(key, value) != 0) return ctx.Fail(1, "不能保存设置项: " + config->LastError());
    std::string shown = def->Secret ? host::MaskedValue : value;
    ctx.Print({{"ok", true}, {"key", key}, {"value", shown}}, key + " = " + shown + "\n");
    return ExitOk;
}

// Accepts a key without a definition as long as it is stored, so leftovers can be removed.
int RunConfigUnset(TCliContext& ctx, const std::string& key) {
    const auto* def = host::FindSettingDef(key);
    auto* config = ctx.Host().Config();
    if (!def && !config->IsSet(key)) return ctx.FailUsage("未知的设置项: " + key + "（taxdecl config list 列出所有设置项）");
    if (config->Unset(key) != 0) return ctx.Fail(1, "不能删除设置项: " + config->LastError());
    // Read after the removal, so it shows what now applies. A key without a definition has no
    // default, and its value is shown as empty.
    std::string value = def ? config->DisplayValue(key) : std::string();
    ctx.Print({{"ok", true}, {"key", key}, {"value", value}, {"default", true}},
              key + " = " + value + "  (默认)\n");
    return ExitOk;
}

}  // namespace

// The options are bound to fields of one shared TSetting, which CLI11 fills while parsing, after
// this function has returned. The lambdas hold copies of the shared_ptr and so keep it alive until
// then; a local struct bound by reference would be gone.
void AddConfigCommand(TCommandSet& commands) {
    CLI::App* config = commands.AddGroup("config", "read and change the system settings");
    commands.ReadOnly(commands.Add("list", "every setting with its value (secrets masked)", RunConfigList, config));
    auto setting = std::make_shared<TSetting>();
    CLI::App* get = commands.Add(
        "get", "one setting's value", [setting](TCliContext& ctx) { return RunConfigGet(ctx, setting->key); }, config);
    get->add_option("KEY", setting->key, "setting name")->required();
    // list and get are marked as reading only; set and unset are not, since they change the stored
    // settings.
    commands.ReadOnly(get);
    CLI::App* set = commands.Add(
        "set", "change one setting",
        [setting](TCliContext& ctx) { return RunConfigSet(ctx, *setting); }, config);
    set->add_option("KEY", setting->key, "setting name")->required();
    // The option pointer is kept for the excludes calls below, which let at most one of VALUE,
    // --stdin and --file be given, and for the check that one is there.
    auto* value = set->add_option("VALUE", setting->value, "new value (for a secret use --stdin or --file)");
    auto* fromStdin = set->add_flag("--stdin", setting->fromStdin, "read the value from standard input (one line)")
                          ->excludes(value);
    set->add_option("--file", setting->file, "read the value from this file (its first line end is dropped)")
        ->type_name("FILE")
        ->excludes(value)
        ->excludes(fromStdin);
    // excludes forbids combinations but does not demand a source, so that is checked here. count()
    // asks whether VALUE was given at all, not whether it has text.
    commands.AddCheck(set, [setting, value]() {
        if (value->count() == 0 && !setting->fromStdin && setting->file.empty())
            throw CLI::RequiredError("config set needs VALUE, --stdin or --file FILE");
    });
    CLI::App* unset = commands.Add(
        "unset", "remove a setting's value so its default applies again",
        [setting](TCliContext& ctx) { return RunConfigUnset(ctx, setting->key); }, config);
    unset->add_option("KEY", setting->key, "setting name")->required();
}

}  // namespace taxdecl::cli
