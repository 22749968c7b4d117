// The host's system configuration: settings kept in the XTPZ table
// (PZX key, PZZ value) with a registry of the settings the system knows,
// their defaults and which of them are secret.
#pragma once

#include <string>
#include <vector>

#include "frame/f_DBIntf.h"
#include "frame/f_SettingKeys.h"
#include "frame/f_SysConfigIntf.h"

namespace taxdecl::host {

// One known setting. Adding a setting: its key in frame/f_SettingKeys.h
// when the library reads it, else in host/config/f_HostSettingKeys.h, and
// one entry in the table of f_SysConfig.cpp.
struct TSettingDef {
    std::string Key;
    std::string Default;
    std::string Description;
    bool Secret;
};

// What listing and printing paths show in place of a secret value.
inline constexpr const char* MaskedValue = "******";

// The registered settings, in the order `taxdecl config list` shows them.
const std::vector<TSettingDef>& KnownSettings();
// The registered setting of that key (exact match), or null.
const TSettingDef* FindSettingDef(const std::string& key);

// Why value does not fit the registered setting key, with the form it
// takes ("值必须是 1 到 9 之间的整数"); "" when it fits. Kinds: switches 0/1,
// integers with their range, enumerations (the log level, the filling
// mode), the authority's URL (https, or http to this machine only), texts
// that may not be empty. An unregistered key answers its own message.
std::string SettingValueProblem(const std::string& key, const std::string& value);

// One row of a listing. Value is already masked when Secret is set.
struct TSettingEntry {
    std::string Key;
    std::string Value;
    bool IsDefault;  // no stored value: Value is the registered default
    bool Secret;
    std::string Description;
};

// Reads go to the database each time, so a change made by another
// connection or by `taxdecl config set` is seen at once. For a registered
// key without a stored value the registered default wins over the default
// the caller passes, so that what a listing shows is what the system uses;
// the caller's default serves keys that are not registered.
class TSysConfig final : public TInterfaced<ISysConfig> {
public:
    explicit TSysConfig(ComPtr<IDBMechanism> db) : db_(std::move(db)) {}

    // The stored value, else the registered default, else defaultValue.
    // Secrets are returned in clear: this is for code that needs them.
    std::string GetText(const std::string& key, const std::string& defaultValue) override;
    // Text that is not a whole number (surrounding blanks allowed) falls
    // back to the registered default, then to defaultValue.
    int64_t GetInteger(const std::string& key, int64_t defaultValue) override;
    // "1", "true", "yes", "on" are true and "0", "false", "no", "off" are
    // false, in any case; other text falls back like GetInteger.
    bool GetBoolean(const std::string& key, bool defaultValue) override;
    // Stores the value (insert or replace). 0, or -1 with LastError.
    int32_t SetText(const std::string& key, const std::string& value) override;
    bool IsBIMSMode() override { return GetBoolean(setting::BIMSMode, false); }

    // Removes the stored value so the default applies again. 0 (also when
    // nothing was stored), or -1 with LastError.
    int32_t Unset(const std::string& key);
    // True when the key has a stored value.
    bool IsSet(const std::string& key);
    // Every registered setting in registry order, then stored keys that
    // are not registered, by key. Secret values are masked.
    std::vector<TSettingEntry> List();
    // The value as a printing path may show it: masked for a secret.
    std::string DisplayValue(const std::string& key);

    std::string LastError() const { return lastError_; }

private:
    // Reads the stored value; false when none is stored or the read failed.
    bool readStored(const std::string& key, std::string& value);
    // The stored text, else the registered default; false when neither.
    bool effectiveText(const std::string& key, std::string& value);
    // Runs a statement on the key's row (value bound as PZZ when given).
    int32_t store(const char* sql, const std::string& key, const std::string* value);

    ComPtr<IDBMechanism> db_;
    std::string lastError_;
};

}  // namespace taxdecl::host
