/*
 * Reads withholding agents from KJYWRXX, adds new ones and stores which one is current. A query's
 * rows pass through loadAgents, which turns each into a TKjywrInfo holding text by column name;
 * the typed getters parse that text when called. Adding goes the other way: columnDefs decides
 * which names are accepted, the column order of the INSERT and how each value is bound. The load
 * and add functions turn a std::exception into an error string, and TKjywrInfoManager copies a
 * non-empty string into its error record. An empty result with error still empty therefore means
 * that no row was found.
 */
#include "host/agent/f_KjywrInfo.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <exception>

#include "frame/f_Text.h"
#include "host/base/f_Names.h"
#include "host/config/f_HostErrorInfo.h"
#include "host/config/f_HostSettingKeys.h"

namespace taxdecl::host {

namespace {

enum class TColumnKind { Text, Integer, Real };

// Kind decides how AddKjywr binds the value and what an empty string becomes: text columns store
// it as it is, number columns other than KJYWRID store NULL.
struct TColumnDef {
    const char* Name;
    TColumnKind Kind;
};

// The order here is the order of KjywrColumns and of the INSERT. Names must be upper case, because
// findColumn compares them exactly with an upper-cased key.
const TColumnDef columnDefs[] = {
    {"KJYWRID", TColumnKind::Integer}, {"KJYWRMC", TColumnKind::Text},  {"NSRSBH", TColumnKind::Text},
    {"SWDJZH", TColumnKind::Text},     {"DJXH", TColumnKind::Text},     {"SWJGDM", TColumnKind::Text},
    {"SWJGMC", TColumnKind::Text},     {"SLSWJGDM", TColumnKind::Text}, {"SLSWJGMC", TColumnKind::Text},
    {"SWSDM", TColumnKind::Text},      {"SSGLYDM", TColumnKind::Text},  {"HYDM", TColumnKind::Text},
    {"HYMC", TColumnKind::Text},       {"DJZCLXDM", TColumnKind::Text}, {"LXR", TColumnKind::Text},
    {"FDDBR", TColumnKind::Text},      {"CWFZR", TColumnKind::Text},    {"DZ", TColumnKind::Text},
    {"DH", TColumnKind::Text},         {"YZBM", TColumnKind::Text},     {"EMAIL", TColumnKind::Text},
    {"BTFDWBH", TColumnKind::Text},    {"DZBSZHH", TColumnKind::Text},  {"XZQHDM", TColumnKind::Text},
    {"GSGBZE", TColumnKind::Real},     {"SFSS", TColumnKind::Text},     {"TYJNBZ", TColumnKind::Text},
    {"TDHYBZ", TColumnKind::Text},     {"BMMS", TColumnKind::Text},     {"BMKG", TColumnKind::Integer},
    {"BMBH", TColumnKind::Text},       {"LSGXDM", TColumnKind::Text},
};

// Expects a name already passed through UpperAscii; "dz" would not match "DZ". Gives null for an
// unknown column.
const TColumnDef* findColumn(const std::string& upperName) {
    for (const auto& c : columnDefs)
        if (upperName == c.Name) return &c;
    return nullptr;
}

// The whole text must be the number: "12" parses, while "12a" stops at the "a" and fails the end
// check. Leading spaces, a leading plus sign and values beyond int64_t fail too.
bool parseInteger(const std::string& t, int64_t& out) {
    if (t.empty()) return false;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    return ec == std::errc() && ptr == t.data() + t.size();
}

// Same whole-text rule as parseInteger. std::from_chars ignores the locale, so the decimal
// separator is a point on every machine.
bool parseReal(const std::string& t, double& out) {
    if (t.empty()) return false;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    return ec == std::errc() && ptr == t.data() + t.size();
}

// The current row of q as column name (upper case) -> text; NULL is empty.
std::map<std::string, std::string> rowValues(IQuery* q) {
    std::map<std::string, std::string> values;
    int32_t n = q->FieldCount();
    // Keys are upper-cased so that TKjywrInfo::GetValue finds them whatever case the database
    // reports. If two fields share a name, the later one wins.
    for (int32_t i = 0; i < n; ++i) values[UpperAscii(q->FieldName(i))] = q->IsNull(i) ? std::string() : q->AsString(i);
    return values;
}

// Runs q and collects every row as an agent; false with error on failure.
bool loadAgents(IQuery* q, std::vector<ComPtr<IKjywrInfo>>& out, std::string& error) {
    if (!q->Open()) {
        error = q->LastError();
        return false;
    }
    // Each object gets its own map of the row, so the agents stay usable after the query has moved
    // on or been released.
    for (; !q->Eof(); q->Next()) out.push_back(MakeCom<TKjywrInfo>(rowValues(q)));
    return true;
}

}  // namespace

const std::vector<std::string>& KjywrColumns() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (const auto& c : columnDefs) v.push_back(c.Name);
        return v;
    }();
    return names;
}

std::string KjywrValueProblem(const std::string& column, const std::string& value) {
    // The agent's values go into every TaxML file and envelope.
    if (auto bad = FindForbiddenChar(value, true))
        return "扣缴义务人的列[" + UpperAscii(column) + "]的值含有不允许的字符" + CharCodeText(bad->code);
    return {};
}

TKjywrInfo::TKjywrInfo(const std::map<std::string, std::string>& values) {
    // Keys that differ only in case collapse into one, and the later in map order wins: "DZ" sorts
    // before "dz", so the value under "dz" stays.
    for (const auto& [k, v] : values) values_[UpperAscii(k)] = v;
}

int32_t TKjywrInfo::GetKJYWRID() {
    int64_t id = 0;
    // An id that is missing, malformed, not positive or too large for int32_t becomes 0, which
    // IsValid treats as no agent. For example, "2147483648" gives 0 instead of a wrapped negative
    // number.
    if (!parseInteger(GetValue("KJYWRID"), id) || id <= 0 || id > INT32_MAX) return 0;
    return static_cast<int32_t>(id);
}

// A column that was not selected and one that was NULL look the same to the caller: both give an
// empty string.
std::string TKjywrInfo::GetValue(const std::string& column) {
    auto it = values_.find(UpperAscii(column));
    return it == values_.end() ? std::string() : it->second;
}

ComPtr<IKjywrInfo> TKjywrInfoList::Item(int32_t index) {
    // The negative check must come before the cast, since -1 as size_t would be a huge index.
    if (index < 0 || index >= Count()) return {};
    return items_[static_cast<size_t>(index)];
}

ComPtr<IKjywrInfo> LoadKjywr(IDBMechanism* db, int32_t kjywrid, std::string& error) {
    try {
        if (!db) {
            error = "no database";
            return {};
        }
        auto q = db->NewQuery("SELECT * FROM KJYWRXX WHERE KJYWRID = :KJYWRID");
        if (!q) {
            error = db->LastError();
            return {};
        }
        q->SetParamInteger("KJYWRID", kjywrid);
        std::vector<ComPtr<IKjywrInfo>> agents;
        // A missing row returns empty without touching error, while a failed Open has already
        // filled it. FindKjywr relies on this difference.
        if (!loadAgents(q.get(), agents, error) || agents.empty()) return {};
        return agents.front();
    } catch (const std::exception& e) {
        error = e.what();
        return {};
    }
}

ComPtr<IKjywrInfo> LoadCurrentKjywr(IDBMechanism* db, ISysConfig* config, std::string& error) {
    try {
        int64_t wanted = config ? config->GetInteger(hostsetting::CurrentKJYWRID, 0) : 0;
        // The range is checked before narrowing; otherwise a stored 4294967297 could turn into id
        // 1 and select another agent.
        if (wanted > 0 && wanted <= INT32_MAX)
            if (auto agent = LoadKjywr(db, static_cast<int32_t>(wanted), error)) return agent;
        if (db) {
            // Reached when no usable id is set or its agent could not be loaded. An error from
            // that first attempt stays in error even if this query then finds an agent.
            if (auto q = db->NewQuery("SELECT * FROM KJYWRXX ORDER BY KJYWRID LIMIT 1")) {
                std::vector<ComPtr<IKjywrInfo>> agents;
                if (loadAgents(q.get(), agents, error) && !agents.empty()) return agents.front();
            } else {
                error = db->LastError();
            }
        }
    } catch (const std::exception& e) {
        error = e.what();
    }
    // Callers get an object even after a failure, so they must test IsValid rather than look for
    // an empty pointer.
    return MakeCom<TKjywrInfo>();
}

int32_t AddKjywr(IDBMechanism* db, const std::map<std::string, std::string>& values, std::string& error) {
    try {
        if (!db) {
            error = "no database";
            return -1;
        }
        // Canonical column name -> value, checked before anything is written.
        std::map<std::string, std::string> given;
        // Every name and value is checked before the statement is built, so a rejected entry
        // leaves the table unchanged.
        for (const auto& [name, value] : values) {
            std::string key = UpperAscii(name);
            if (!findColumn(key)) {
                error = "unknown column of KJYWRXX: " + name;
                return -1;
            }
            if (std::string problem = KjywrValueProblem(key, value); !problem.empty()) {
                error = problem;
                return -1;
            }
            // The input map is case-sensitive, so "dz" and "DZ" can both arrive. They meet here
            // under one key and are refused instead of one silently replacing the other.
            if (!given.emplace(key, value).second) {
                error = "column given twice: " + key;
                return -1;
            }
        }
        for (const char* required : {"KJYWRMC", "NSRSBH"}) {
            auto it = given.find(required);
            if (it == given.end() || it->second.empty()) {
                error = std::string("missing value of ") + required;
                return -1;
            }
        }
        std::string columns, params;
        // The SQL text is put together from columnDefs names only, never from the caller's
        // strings. With just the two required columns it reads "(KJYWRMC, NSRSBH) VALUES
        // (:KJYWRMC, :NSRSBH)".
        for (const auto& c : columnDefs) {
            if (!given.count(c.Name)) continue;
            if (!columns.empty()) {
                columns += ", ";
                params += ", ";
            }
            columns += c.Name;
            params += std::string(":") + c.Name;
        }
        auto cmd = db->NewCommand("INSERT INTO KJYWRXX (" + columns + ") VALUES (" + params + ")");
        if (!cmd) {
            error = db->LastError();
            return -1;
        }
        for (const auto& c : columnDefs) {
            auto it = given.find(c.Name);
            if (it == given.end()) continue;
            const std::string& v = it->second;
            if (c.Kind == TColumnKind::Text) {
                cmd->SetParamText(c.Name, v);
            } else if (v.empty()) {
                if (std::string(c.Name) == "KJYWRID") continue;  // let the database choose
                cmd->SetParamNull(c.Name);
            } else if (c.Kind == TColumnKind::Integer) {
                int64_t n = 0;
                // KJYWRID has the same limits as in GetKJYWRID; an id outside them could be stored
                // but would read back as 0. Returning here is still before Execute, so nothing has
                // been inserted.
                if (!parseInteger(v, n) || (std::string(c.Name) == "KJYWRID" && (n <= 0 || n > INT32_MAX))) {
                    error = std::string("not a valid whole number for ") + c.Name + ": " + v;
                    return -1;
                }
                cmd->SetParamInteger(c.Name, n);
            } else {
                double d = 0;
                if (!parseReal(v, d)) {
                    error = std::string("not a number for ") + c.Name + ": " + v;
                    return -1;
                }
                cmd->SetParamFloat(c.Name, d);
            }
        }
        if (!cmd->Execute()) {
            error = cmd->LastError();
            return -1;
        }
        return static_cast<int32_t>(cmd->LastInsertId());
    } catch (const std::exception& e) {
        error = e.what();
        return -1;
    }
}

TKjywrInfoManager::TKjywrInfoManager(ComPtr<IDBMechanism> db, ComPtr<ISysConfig> config)
    : db_(std::move(db)), config_(std::move(config)), error_(MakeCom<THostErrorInfo>()) {}

// Each failure overwrites the previous one in the same record, which GetErrorInfo hands out.
void TKjywrInfoManager::fail(const std::string& message) {
    error_->SetError(1, message);
}

ComPtr<IKjywrInfoList> TKjywrInfoManager::GetAllKjywr() {
    auto list = MakeCom<TKjywrInfoList>();
    try {
        if (!db_) {
            fail("no database");
            return list;
        }
        auto q = db_->NewQuery("SELECT * FROM KJYWRXX ORDER BY KJYWRID");
        std::vector<ComPtr<IKjywrInfo>> agents;
        std::string error;
        if (!q) {
            fail(db_->LastError());
        } else if (!loadAgents(q.get(), agents, error)) {
            fail(error);
        }
        // Agents are collected in a local vector first, so an exception halfway through reading
        // leaves the returned list empty, not partly filled.
        for (auto& a : agents) list->Add(a);
    } catch (const std::exception& e) {
        fail(e.what());
    }
    return list;
}

ComPtr<IKjywrInfo> TKjywrInfoManager::FindKjywr(int32_t kjywrid) {
    std::string error;
    auto agent = LoadKjywr(db_.get(), kjywrid, error);
    // An unknown id leaves error empty and so records nothing here; SetCurrentKjywr adds its own
    // message for that case.
    if (!error.empty()) fail(error);
    return agent;
}

ComPtr<IKjywrInfo> TKjywrInfoManager::GetCurrentKjywr() {
    std::string error;
    auto agent = LoadCurrentKjywr(db_.get(), config_.get(), error);
    if (!error.empty()) fail(error);
    return agent;
}

int32_t TKjywrInfoManager::SetCurrentKjywr(int32_t kjywrid) {
    // The agent must exist before its id is stored, so that the setting does not name an absent
    // row at that moment.
    if (!FindKjywr(kjywrid)) {
        fail("no withholding agent with KJYWRID " + std::to_string(kjywrid));
        return -1;
    }
    if (!config_ || config_->SetText(hostsetting::CurrentKJYWRID, std::to_string(kjywrid)) != 0) {
        fail("cannot store the current withholding agent");
        return -1;
    }
    return 0;
}

int32_t TKjywrInfoManager::AddKjywr(const std::map<std::string, std::string>& values) {
    std::string error;
    // The host:: prefix is needed because the member function of the same name hides the free one.
    int32_t id = host::AddKjywr(db_.get(), values, error);
    if (id < 0) fail(error);
    return id;
}

int32_t TKjywrInfo::GetKJYWRXXBZ() {
    std::string v = GetValue("KJYWRXXBZ");
    if (v.empty()) return 1;
    try {
        // std::stol accepts trailing text, so "2x" gives 2, unlike parseInteger. Text without a
        // leading number, or one too big for long, throws and ends as 1.
        return static_cast<int32_t>(std::stol(v));
    } catch (const std::exception&) {
        return 1;
    }
}

bool TKjywrInfo::GetSFSS() {
    std::string v = GetValue("SFSS");
    // This compares text, not numbers, so "00" also counts as set.
    return !v.empty() && v != "0";
}

Currency TKjywrInfo::GetGSGBZE() {
    auto v = Currency::Parse(GetValue("GSGBZE"));
    return v ? *v : Currency();
}

}  // namespace taxdecl::host
