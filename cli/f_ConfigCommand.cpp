// config list, get and set: the system settings of the host's database.
#include <sstream>

#include "cli/f_CommandSet.h"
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

int RunConfigGet(TCliContext& ctx, const std::string& key) {
    auto* config = ctx.Host().Config();
    if (!host::FindSettingDef(key) && !config->IsSet(key)) return ctx.Fail(1, "未知的设置项: " + key);
    std::string value = config->DisplayValue(key);
    ctx.Print({{"ok", true}, {"key", key}, {"value", value}}, value + "\n");
    return ExitOk;
}

int RunConfigSet(TCliContext& ctx, const std::string& key, const std::string& value) {
    auto* config = ctx.Host().Config();
    // Only known settings: a mistyped key must not pass silently.
    const auto* def = host::FindSettingDef(key);
    if (!def) return ctx.Fail(1, "未知的设置项: " + key);
    if (config->SetText(key, value) != 0) return ctx.Fail(1, config->LastError());
    std::string shown = def->Secret ? host::MaskedValue : value;
    ctx.Print({{"ok", true}, {"key", key}, {"value", shown}}, key + " = " + shown + "\n");
    return ExitOk;
}

struct TSetting {
    std::string key;
    std::string value;
};

}  // namespace

void AddConfigCommand(TCommandSet& commands) {
    CLI::App* config = commands.AddGroup("config", "read and change the system settings");
    commands.ReadOnly(commands.Add("list", "every setting with its value (secrets masked)", RunConfigList, config));
    auto setting = std::make_shared<TSetting>();
    CLI::App* get = commands.Add(
        "get", "one setting's value", [setting](TCliContext& ctx) { return RunConfigGet(ctx, setting->key); }, config);
    get->add_option("KEY", setting->key, "setting name")->required();
    commands.ReadOnly(get);
    CLI::App* set = commands.Add(
        "set", "change one setting",
        [setting](TCliContext& ctx) { return RunConfigSet(ctx, setting->key, setting->value); }, config);
    set->add_option("KEY", setting->key, "setting name")->required();
    set->add_option("VALUE", setting->value, "new value")->required();
}

}  // namespace taxdecl::cli
