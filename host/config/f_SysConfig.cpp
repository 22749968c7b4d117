/*
 * Answers settings from the table XTPZ, backed by the defaults registered in settingDefs. A read
 * takes the stored row first, then the registered default, then the caller's own default; the
 * integer and boolean getters also pass over a stored text they cannot parse. Writes and deletes
 * share store, which does not judge the value: SettingValueProblem is a separate check that the
 * caller runs before SetText. Listing masks the settings marked secret, and database failures
 * leave their reason in lastError_.
 */
#include "host/config/f_SysConfig.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <utility>

#include "frame/f_SettingKeys.h"
#include "host/config/f_HostSettingKeys.h"
#include "host/db/f_Statements.h"

namespace taxdecl::host {

namespace {

// Known settings. Secrets are shown masked by every listing path.
const std::vector<TSettingDef> settingDefs = {
    {setting::BIMSMode, "0", "BIMS mode of declaration (1 = on)", false},
    {hostsetting::LogLevel, "info", "level of the host log: trace, debug, info, warn, error, off", false},
    {hostsetting::ConfigFileKey, "taxdecl-config-v1", "key that deciphers the shipped configuration files", true},
    {hostsetting::BureauCipherParam, "taxdecl-bureau-v1",
     "parameter of the tax bureau's cipher for media packages", true},
    {hostsetting::ProductVersion, "1.0.0", "version of the product", false},
    {hostsetting::CurrentKJYWRID, "0", "id of the current withholding agent (0 = the first one)", false},
    {hostsetting::WorkDir, "", "folder for generated files (empty = the data folder's work/)", false},
    {setting::CurMonthSwitch, "0", "the current month itself may be generated (1 = on)", false},
    {setting::CZTFSwitch, "0", "unified payment: compare the month's tax payable first (1 = on)", false},
    {hostsetting::ZipLevel, "1",
     "deflate level of the business archive in a declaration's envelope (1 fastest .. 9 smallest)", false},
    {setting::SegmentSize, "5000", "row ids copied per statement when generating (at least 1)", false},
    {hostsetting::MaxSDYFOffset, "0",
     "month bound relative to the current month: months before it may be generated (0 = this month)", false},
    {hostsetting::FillMode, "",
     "report-filling mode of the main report (empty = standard form, 4400 = extended form)", false},
    {hostsetting::FillModeType, "0", "report-filling mode (1 = a normal declaration carries normal wages only)", false},
    {hostsetting::SyncOff, "0", "cloud synchronisation switched off (1 = on)", false},
    {setting::DeclareTranId, "6012", "transaction id of a declaration", false},
    {setting::DeclareChannelId, "TAXDECL", "channel id of a declaration", false},
    {setting::FeedbackTranId, "6022", "transaction id of a feedback request", false},
    {setting::SmallTaxSwitch, "0", "an accepted declaration of at most 1.00 yuan tax has nothing to pay (1 = on)",
     false},
    {setting::VoidTranId, "6047", "transaction id of a void request", false},
    {setting::VoidChannelId, "TAXDECL", "channel id of a void request", false},
    {setting::TaxMLNamespace, "http://www.taxauthority.example/dataspec/",
     "TaxML namespace URI of the business files", false},
    {setting::ServiceNamespace, "http://www.taxauthority.example/spec/",
     "namespace URI of the transmission envelope", false},
    {setting::EnvelopeDzqjbs, "584630192874", "fixed dzqjbs value of the transmission envelope", true},
    {setting::EnvelopePassword, "5038", "fixed Password value of the transmission envelope", true},
    {setting::ZeroRowSwitch, "0", "leave report rows whose amounts add up to 0 out of the main report (1 = on)", false},
    {setting::FlushThreshold, "1000",
     "formatted rows kept in memory before a block write (extended report form)", false},
    {hostsetting::CZYMode, "0", "operator mode (1 = the operator file goes with the package)", false},
    {setting::CZTFApportion, "0", "apportion the unified-payment tax over the payment certificate (1 = on)", false},
    {setting::AnnualDirectory, "", "folder of the annual declaration files (empty = the work folder's annual/)", false},
    {setting::AnnualTranId, "6012", "transaction id in each taxpayer's document of an annual batch", false},
    {setting::AnnualChannelId, "TAXDECL", "channel id in each taxpayer's document of an annual batch", false},
    {setting::AnnualBatchTranId, "6012", "transaction id of an annual batch's envelope", false},
    {setting::AnnualBatchChannelId, "TAXDECL", "channel id of an annual batch's envelope", false},
    {setting::AmendSwitch, "1", "an accepted declaration may be amended (1 = on)", false},
    {setting::VoidSwitch, "1", "the void of an accepted declaration may be requested (1 = on)", false},
    {hostsetting::AuthorityUrl, "http://127.0.0.1:8765",
     "base URL of the tax authority (plain http only to this machine)", false},
    {hostsetting::AuthorityConnectTimeoutMs, "10000",
     "time allowed to connect to the tax authority, in milliseconds", false},
    {hostsetting::AuthorityReadTimeoutMs, "120000",
     "time allowed for the tax authority's answer, in milliseconds", false},
    {hostsetting::AuthorityCaFile, "",
     "certificate file trusted for https to the tax authority (empty = the system's)", false},
    {hostsetting::MediaDir, "",
     "folder that media declaration packages are saved to (empty = the data folder's media/)", false},
    {hostsetting::PrintDir, "", "folder that printed reports are written to (empty = the data folder's print/)", false},
    {hostsetting::AuthorityDeadlineMs, "600000",
     "time allowed for a whole transaction with the tax authority (connect, send, answer), in milliseconds", false},
    {hostsetting::AuthorityMaxAnswerBytes, "419430400",
     "largest answer taken from the tax authority, in bytes; receiving stops past it", false},
};

// Text of nothing but blanks ends with b == e and gives an empty string. The casts to unsigned
// char are needed because isspace is undefined for negative values, which bytes of non-ASCII text
// can be.
std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// The whole trimmed text must be one number that fits int64_t: " 42 " gives 42, while "12x" fails
// because ptr stops at the x. In that failing case out already holds 12, so callers may use out
// only after a true result.
bool parseInteger(const std::string& text, int64_t& out) {
    std::string t = trim(text);
    if (t.empty()) return false;
    const char* first = t.data();
    // from_chars takes a leading "-" but not a "+", so the plus is stepped over here.
    if (*first == '+') ++first;
    auto [ptr, ec] = std::from_chars(first, t.data() + t.size(), out);
    return ec == std::errc() && ptr == t.data() + t.size();
}

// Accepts more spellings than the Switch rule, which takes only "0" and "1": a stored " Yes "
// still reads as true. Unrecognised text returns false and leaves out unchanged, which lets
// GetBoolean go on to the default.
bool parseBoolean(const std::string& text, bool& out) {
    std::string t = trim(text);
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
    if (t == "1" || t == "true" || t == "yes" || t == "on") {
        out = true;
        return true;
    }
    if (t == "0" || t == "false" || t == "no" || t == "off") {
        out = false;
        return true;
    }
    return false;
}

// min and max are inclusive and matter only to Integer, choices only to Choice. The member
// defaults let a table row stop after its kind.
struct TValueRule {
    enum { Text, NonEmpty, Switch, Integer, Choice, Url } kind;
    int64_t min = 0, max = 0;
    std::vector<std::string> choices = {};
};

// How each registered setting's value is checked when a user sets it.
const TValueRule& valueRule(const std::string& key) {
    // Built on the first call and kept for the program's life, so the reference returned to
    // SettingValueProblem stays valid.
    static const std::vector<std::pair<std::string, TValueRule>> rules = {
        {setting::BIMSMode, {TValueRule::Switch}},
        {hostsetting::LogLevel, {TValueRule::Choice, 0, 0, {"trace", "debug", "info", "warn", "error", "off"}}},
        {hostsetting::ConfigFileKey, {TValueRule::NonEmpty}},
        {hostsetting::BureauCipherParam, {TValueRule::NonEmpty}},
        {hostsetting::ProductVersion, {TValueRule::NonEmpty}},
        {hostsetting::CurrentKJYWRID, {TValueRule::Integer, 0, INT32_MAX}},
        {setting::CurMonthSwitch, {TValueRule::Switch}},
        {setting::CZTFSwitch, {TValueRule::Switch}},
        {hostsetting::ZipLevel, {TValueRule::Integer, 1, 9}},
        {setting::SegmentSize, {TValueRule::Integer, 1, INT32_MAX}},
        {hostsetting::MaxSDYFOffset, {TValueRule::Integer, -1200, 1200}},
        {hostsetting::FillMode, {TValueRule::Choice, 0, 0, {"", "4400"}}},
        {hostsetting::FillModeType, {TValueRule::Switch}},
        {hostsetting::SyncOff, {TValueRule::Switch}},
        {setting::DeclareTranId, {TValueRule::Integer, 1, 999999}},
        {setting::DeclareChannelId, {TValueRule::NonEmpty}},
        {setting::VoidTranId, {TValueRule::Integer, 1, 999999}},
        {setting::VoidChannelId, {TValueRule::NonEmpty}},
        {setting::TaxMLNamespace, {TValueRule::NonEmpty}},
        {setting::ServiceNamespace, {TValueRule::NonEmpty}},
        {setting::EnvelopeDzqjbs, {TValueRule::NonEmpty}},
        {setting::EnvelopePassword, {TValueRule::NonEmpty}},
        {setting::ZeroRowSwitch, {TValueRule::Switch}},
        {setting::FlushThreshold, {TValueRule::Integer, 1, INT32_MAX}},
        {hostsetting::CZYMode, {TValueRule::Switch}},
        {setting::CZTFApportion, {TValueRule::Switch}},
        {hostsetting::AuthorityUrl, {TValueRule::Url}},
        {hostsetting::AuthorityConnectTimeoutMs, {TValueRule::Integer, 1, 3600000}},
        {hostsetting::AuthorityReadTimeoutMs, {TValueRule::Integer, 1, 3600000}},
        {hostsetting::AuthorityDeadlineMs, {TValueRule::Integer, 1, 86400000}},
        {hostsetting::AuthorityMaxAnswerBytes, {TValueRule::Integer, 1024, INT32_MAX}},
    };
    // Static because the fallback, too, is returned by reference.
    static const TValueRule text{TValueRule::Text};
    for (const auto& [k, rule] : rules)
        if (k == key) return rule;
    return text;  // folders and files: any text, empty for the default
}

// http://host[:port][/path] or https://...: the scheme and the host.
bool splitUrl(const std::string& url, std::string& scheme, std::string& host) {
    auto colon = url.find("://");
    if (colon == std::string::npos || colon == 0) return false;
    scheme = url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string rest = url.substr(colon + 3);
    // Cut before the "@" test, so that an "@" in the path or query does not refuse the URL. With
    // no delimiter, find_first_of gives npos and the whole rest is kept.
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (rest.find('@') != std::string::npos) return false;  // no user part
    // An IPv6 address contains colons itself, so it is taken up to the closing bracket; the search
    // for ":" below would cut it short.
    if (!rest.empty() && rest[0] == '[') {
        auto close = rest.find(']');
        if (close == std::string::npos) return false;
        host = rest.substr(1, close - 1);
        rest = rest.substr(close + 1);
    } else {
        host = rest.substr(0, rest.find(':'));
        rest = rest.substr(host.size());
    }
    if (!rest.empty()) {
        // What follows the host must be ":" and one to five digits; size 6 counts the colon. This
        // also refuses stray text after a closing bracket.
        if (rest[0] != ':' || rest.size() == 1 || rest.size() > 6 ||
            rest.find_first_not_of("0123456789", 1) != std::string::npos)
            return false;
    }
    // Catches an empty host, as in ":80" or "[]", whose remainder alone would pass.
    return !host.empty();
}

bool isLoopback(const std::string& host) {
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

}  // namespace

// An empty result means the value is acceptable; otherwise it is the message to show the user.
// Nothing is stored or changed here.
std::string SettingValueProblem(const std::string& key, const std::string& value) {
    // Must come before valueRule, which answers an unknown key with the Text rule and would let
    // any value through.
    if (!FindSettingDef(key)) return "未知的设置项: " + key;
    const TValueRule& rule = valueRule(key);
    const std::string shown = "设置项[" + key + "]的值";
    switch (rule.kind) {
    case TValueRule::Text:
        return {};
    case TValueRule::NonEmpty:
        // This message leaves the value out, unlike those of the kinds below. All settings marked
        // secret use NonEmpty, so their values are not echoed; keep that when adding a secret or
        // changing its rule.
        return trim(value).empty() ? shown + "不能为空" : std::string();
    case TValueRule::Switch:
        // Compared exactly, without trimming: " 1" is refused here although parseBoolean would
        // read it as true.
        return value == "0" || value == "1" ? std::string() : shown + "必须是 0 或 1：" + value;
    case TValueRule::Integer: {
        int64_t v = 0;
        // parseInteger allows outer blanks and a plus sign, so for ZipLevel (1 to 9) "+5" passes,
        // while "10" and "5.0" are refused.
        if (parseInteger(value, v) && v >= rule.min && v <= rule.max) return {};
        return shown + "必须是 " + std::to_string(rule.min) + " 到 " + std::to_string(rule.max) + " 之间的整数：" +
               value;
    }
    case TValueRule::Choice: {
        if (std::find(rule.choices.begin(), rule.choices.end(), value) != rule.choices.end()) return {};
        std::string list;
        // The empty choice gets a visible placeholder; for FillMode the list reads "（空）、4400".
        for (const auto& c : rule.choices) list += (list.empty() ? "" : "、") + (c.empty() ? "（空）" : c);
        return shown + "必须是 " + list + " 之一：" + value;
    }
    case TValueRule::Url: {
        std::string scheme, host;
        // https is accepted for any host, http only for a host that isLoopback recognises.
        // splitUrl lowers the case of the scheme but not of the host.
        if (splitUrl(value, scheme, host) && (scheme == "https" || (scheme == "http" && isLoopback(host))))
            return {};
        return shown + "必须是 https://主机[:端口][/路径]，或只对本机的 http://127.0.0.1:端口 "
                       "（localhost、[::1] 亦可）：" +
               value;
    }
    }
    return {};
}

const std::vector<TSettingDef>& KnownSettings() {
    return settingDefs;
}

// The pointer refers into the constant table, so the caller must not free it; null means the key
// is not registered. A registered key without a row in XTPZ is still found.
const TSettingDef* FindSettingDef(const std::string& key) {
    for (const auto& d : settingDefs)
        if (d.Key == key) return &d;
    return nullptr;
}

// False covers three cases: no database, a failed query and no row. Callers treat them alike and
// fall back to defaults; only the failed query records a reason in lastError_.
bool TSysConfig::readStored(const std::string& key, std::string& value) {
    if (!db_) return false;
    bool found = false;
    // A local text, so that lastError_ is replaced only when the query fails.
    std::string error;
    auto read = [&](IQuery& q) {
        if (q.Eof()) return;
        value = q.AsString(0);
        found = true;
    };
    if (!RunQuery(db_.get(), "SELECT PZZ FROM XTPZ WHERE PZX = :PZX", [&](IDBParams& p) { p.SetParamText("PZX", key); },
                  read, error)) {
        lastError_ = error;
        return false;
    }
    return found;
}

// A row with empty text counts as stored and hides the default. With ZipLevel stored as "",
// GetText gives "" while GetInteger cannot parse it and gives the registered 1. Unset, not an
// empty SetText, brings the default back.
bool TSysConfig::effectiveText(const std::string& key, std::string& value) {
    if (readStored(key, value)) return true;
    if (const TSettingDef* d = FindSettingDef(key)) {
        value = d->Default;
        return true;
    }
    return false;
}

// defaultValue is reached only for an unregistered key with no readable row; a registered key
// answers its own default, even when that is empty.
std::string TSysConfig::GetText(const std::string& key, const std::string& defaultValue) {
    std::string v;
    return effectiveText(key, v) ? v : defaultValue;
}

// A stored "abc" for SegmentSize is skipped and the registered 5000 returned. The ranges in
// valueRule are not applied here, so a number that reached the table unchecked comes back as it
// is.
int64_t TSysConfig::GetInteger(const std::string& key, int64_t defaultValue) {
    std::string v;
    int64_t n = 0;
    if (readStored(key, v) && parseInteger(v, n)) return n;
    const TSettingDef* d = FindSettingDef(key);
    // An empty or non-numeric registered default, such as that of WorkDir, fails to parse and
    // leaves the caller's defaultValue.
    if (d && parseInteger(d->Default, n)) return n;
    return defaultValue;
}

// Same order as GetInteger: a stored "2" is no boolean, so the registered default decides, and
// defaultValue only after that.
bool TSysConfig::GetBoolean(const std::string& key, bool defaultValue) {
    std::string v;
    bool b = false;
    if (readStored(key, v) && parseBoolean(v, b)) return b;
    const TSettingDef* d = FindSettingDef(key);
    if (d && parseBoolean(d->Default, b)) return b;
    return defaultValue;
}

// Takes any non-empty key, registered or not; an unregistered one appears at the end of List.
// Returns 0, or -1 with the reason in lastError_.
int32_t TSysConfig::SetText(const std::string& key, const std::string& value) {
    if (key.empty()) {
        lastError_ = "empty setting key";
        return -1;
    }
    // Inserts, or overwrites the existing row in one statement, with excluded naming the row that
    // was to be inserted. ON CONFLICT(PZX) needs a unique constraint on PZX.
    return store("INSERT INTO XTPZ (PZX, PZZ) VALUES (:PZX, :PZZ) ON CONFLICT(PZX) DO UPDATE SET PZZ = excluded.PZZ",
                 key, &value);
}

// The null value tells store to bind no :PZZ, a parameter this statement does not have.
int32_t TSysConfig::Unset(const std::string& key) { return store("DELETE FROM XTPZ WHERE PZX = :PZX", key, nullptr); }

// The sql text must name :PZX, and :PZZ exactly when value is not null. The pointer is used only
// during the call.
int32_t TSysConfig::store(const char* sql, const std::string& key, const std::string* value) {
    if (!db_) {
        lastError_ = "no database";
        return -1;
    }
    auto bind = [&](IDBParams& p) {
        p.SetParamText("PZX", key);
        if (value) p.SetParamText("PZZ", *value);
    };
    // A negative result from RunCommand becomes -1 and any other becomes 0, so callers see just
    // success or failure.
    return RunCommand(db_.get(), sql, bind, lastError_) < 0 ? -1 : 0;
}

// True also for a row that is empty or equals the default; false may also mean that the read
// failed.
bool TSysConfig::IsSet(const std::string& key) {
    std::string v;
    return readStored(key, v);
}

// Registered settings come first, in table order and with one query each; stored keys that have no
// definition follow, sorted by name. Without a database the first part is still complete, showing
// defaults.
std::vector<TSettingEntry> TSysConfig::List() {
    std::vector<TSettingEntry> entries;
    for (const auto& d : settingDefs) {
        std::string v;
        bool stored = readStored(d.Key, v);
        // A secret is masked whether its value is stored or the default, but the third field still
        // tells whether a row exists.
        entries.push_back({d.Key, d.Secret ? MaskedValue : (stored ? v : d.Default), !stored, d.Secret, d.Description});
    }
    if (!db_) return entries;
    auto read = [&](IQuery& q) {
        for (; !q.Eof(); q.Next()) {
            std::string key = q.AsString(0);
            // Registered keys were added by the first loop; without this test each stored one
            // would be listed twice.
            if (!FindSettingDef(key)) entries.push_back({key, q.AsString(1), false, false, ""});
        }
    };
    std::string error;
    // On failure the entries gathered so far are still returned, so a short list is explained only
    // by lastError_.
    if (!RunQuery(db_.get(), "SELECT PZX, PZZ FROM XTPZ ORDER BY PZX", nullptr, read, error)) lastError_ = error;
    return entries;
}

std::string TSysConfig::DisplayValue(const std::string& key) {
    const TSettingDef* d = FindSettingDef(key);
    // Decided before any read, so a secret shows the mask even when no value is stored. An unknown
    // key without a row gives an empty text.
    if (d && d->Secret) return MaskedValue;
    return GetText(key, "");
}

}  // namespace taxdecl::host
