/*
 * Loads one month of reduction rows from two tables into memory and answers lists, summaries and a
 * check from that copy. LoadMonth has to succeed first: it fills reductions_ and treaties_ through
 * read and then sets loaded_. The lists, the summaries and the check pass through ready, which
 * refuses a month other than the loaded one. Only CheckMonth goes back to the database afterwards,
 * for the reported tax. Failures show in the return value, with the reason in error_.
 */
#include "host/jmxx/f_JMXXManager.h"

#include <exception>
#include <map>
#include <set>

#include "host/config/f_HostErrorInfo.h"

namespace taxdecl::host {
namespace {

constexpr const char* MsgNotLoaded = "没有装载%s的减免信息。";
constexpr const char* MsgForeignList = "减免信息列表不是由减免信息管理器创建的。";

// The format must contain "%s": without it find gives npos and replace throws out_of_range.
std::string withMonth(const char* format, const std::string& sdyf) {
    std::string text(format);
    return text.replace(text.find("%s"), 2, sdyf);
}

// The columns both tables' reads begin with (see read).
constexpr const char* CommonColumns =
    "SELECT m.KJYWRID, m.NSRID, m.BBLB, t.XM, t.ZZLX, t.ZZHM, t.NSRSBH, t.NSRID IS NOT NULL, m.JMSE";
// The left join keeps a reduction whose taxpayer row is missing, so that CheckMonth can report it;
// an inner join would drop it silently. With ALLAGENTS = 1 the agent's number no longer matters.
constexpr const char* CommonJoin =
    " LEFT JOIN NSRJCXXZB t ON t.KJYWRID = m.KJYWRID AND t.NSRID = m.NSRID"
    " WHERE m.SDYF = :SDYF AND (:ALLAGENTS = 1 OR m.KJYWRID = :KJYWRID)";

// Each of these vectors serves twice, for the columns of the SELECT and for the names read gives
// to their values, so both uses keep the same order.
const std::vector<const char*> ReductionFields = {"JMSXDM", "JMXZDM"};
const std::vector<const char*> TreatyFields = {"SDLXDM", "XDGJDQDM", "SSXDMCJTK", "SSXDDM",
                                               "SSXDTK", "JMSXDM",   "JMXZDM"};

// A part must match as a whole: "X=1;AllCompany=1" is accepted, while "AllCompany=10" or a part
// with a blank in it is not.
bool allAgentsParam(const std::string& params) {
    // ";"-separated name=value pairs.
    size_t at = 0;
    // A start equal to the size is still valid for compare and occurs with an empty text or a
    // trailing ";". After the last part the start is size + 1, which ends the loop.
    while (at <= params.size()) {
        size_t end = params.find(';', at);
        if (end == std::string::npos) end = params.size();
        if (params.compare(at, end - at, "AllCompany=1") == 0) return true;
        at = end + 1;
    }
    return false;
}

}  // namespace

std::string TJMXXEntry::GetValue(const std::string& field) {
    // An unknown field and an empty value look the same to the caller.
    for (const auto& [name, value] : fields_)
        if (name == field) return value;
    return {};
}

ComPtr<IJMXXEntry> TJMXXEntryList::Item(int32_t index) {
    if (index < 0 || index >= Count()) return {};
    return items_[static_cast<size_t>(index)];
}

TJMXXManager::TJMXXManager(ComPtr<IGlobalAccess> global)
    : global_(std::move(global)), error_(MakeCom<THostErrorInfo>()) {}

ComPtr<IJMXXEntryList> TJMXXManager::NewEntryList() { return MakeCom<TJMXXEntryList>(); }

// Appends to rows and may leave some there when it fails; LoadMonth empties both vectors in that
// case.
bool TJMXXManager::read(const std::string& sql, const std::vector<const char*>& fields, bool allAgents,
                        int32_t kjywrid, const std::string& sdyf, std::vector<TRow>& rows) {
    auto db = global_->GetDB();
    auto q = db->NewQuery(sql);
    q->SetParamText("SDYF", sdyf);
    q->SetParamInteger("ALLAGENTS", allAgents ? 1 : 0);
    q->SetParamInteger("KJYWRID", kjywrid);
    if (!q->Open()) {
        error_->SetError(1, "读取减免信息失败：" + q->LastError());
        return false;
    }
    for (; !q->Eof(); q->Next()) {
        TRow row;
        row.KJYWRID = static_cast<int32_t>(q->AsInteger(0));
        row.NSRID = q->AsInteger(1);
        row.BBLB = q->AsString(2);
        // Column 7 is the "t.NSRID IS NOT NULL" of the left join, so 0 means that no taxpayer row
        // matched.
        row.known = q->AsInteger(7) != 0;
        std::vector<std::pair<std::string, std::string>> values = {
            {"KJYWRID", std::to_string(row.KJYWRID)}, {"NSRID", std::to_string(row.NSRID)}, {"BBLB", row.BBLB},
            {"XM", q->AsString(3)}, {"ZZLX", q->AsString(4)}, {"ZZHM", q->AsString(5)}, {"NSRSBH", q->AsString(6)}};
        // The nine common columns take indexes 0 to 8, so the extra fields start at 9: JMXZDM,
        // second in ReductionFields, is column 10. A column added to CommonColumns has to move
        // this 9 as well.
        for (size_t i = 0; i < fields.size(); ++i)
            values.emplace_back(fields[i], q->AsString(static_cast<int32_t>(9 + i)));
        // The amount is held apart from the text fields, so it is had from GetJMSE, and
        // GetValue("JMSE") gives empty.
        row.entry = MakeCom<TJMXXEntry>(std::move(values), q->AsCurrency(8));
        rows.push_back(std::move(row));
    }
    // Asked again after the loop, so that rows cut short by a failed fetch are not taken for the
    // whole month.
    if (!q->Success()) {
        error_->SetError(1, "读取减免信息失败：" + q->LastError());
        return false;
    }
    return true;
}

int32_t TJMXXManager::LoadMonth(const std::string& sdyf, const std::string& params) {
    error_->Clear();
    // The former month is given up before anything can fail, so a failed load never leaves old
    // rows to be answered as current.
    loaded_ = false;
    reductions_.clear();
    treaties_.clear();
    try {
        auto agent = global_ ? global_->GetKjywrInfo() : ComPtr<IKjywrInfo>();
        if (!agent || !global_->GetDB()) {
            error_->SetError(1, "装载减免信息失败：没有可用的数据库或扣缴义务人。");
            return 1;
        }
        allAgents_ = allAgentsParam(params);
        kjywrid_ = agent->GetKJYWRID();
        // Only constant table and column names are joined into the text; month and agent are bound
        // in read. The order given here also decides the order of the lists and of the summary
        // groups.
        auto select = [](const char* table, const std::vector<const char*>& fields, const char* order) {
            std::string sql = CommonColumns;
            for (const char* f : fields) sql += std::string(", m.") + f;
            return sql + " FROM " + table + " m" + CommonJoin + " ORDER BY m.KJYWRID, m.NSRID, " + order;
        };
        // The treaty table is not read when the first read fails. Either failure empties both
        // vectors, so a month is held with both kinds or not at all.
        if (!read(select("JMSXMXB", ReductionFields, "m.JMSXDM, m.JMXZDM"), ReductionFields, allAgents_, kjywrid_,
                  sdyf, reductions_) ||
            !read(select("SSXDMXB", TreatyFields, "m.SDLXDM, m.SSXDDM"), TreatyFields, allAgents_, kjywrid_, sdyf,
                  treaties_)) {
            reductions_.clear();
            treaties_.clear();
            return 1;
        }
        sdyf_ = sdyf;
        loaded_ = true;
        return 0;
    } catch (const std::exception& e) {
        reductions_.clear();
        treaties_.clear();
        error_->SetError(1, std::string("装载减免信息失败：") + e.what());
        return 1;
    }
}

// Clears the error record first, so after a call that passes through here the record speaks of
// that call alone.
bool TJMXXManager::ready(const std::string& sdyf) {
    error_->Clear();
    if (loaded_ && sdyf == sdyf_) return true;
    error_->SetError(1, withMonth(MsgNotLoaded, sdyf));
    return false;
}

int32_t TJMXXManager::fillList(const std::vector<TRow>& rows, const std::string& bblb, const std::string& sdyf,
                               IJMXXEntryList* list) {
    if (!ready(sdyf)) return -1;
    // A null list fails this cast too and is refused in the same way. The concrete class is needed
    // for its Clear and Add, and a refused list keeps its contents.
    auto* own = dynamic_cast<TJMXXEntryList*>(list);
    if (!own) {
        error_->SetError(1, MsgForeignList);
        return -1;
    }
    own->Clear();
    // bblb is compared exactly: an empty one picks only rows whose BBLB is empty, whereas in
    // CheckMonth it stands for all rows.
    for (const auto& row : rows)
        if (row.BBLB == bblb) own->Add(row.entry);
    return 0;
}

// Groups the rows by the text of their key fields. The keys must be among the fields read for that
// table, because GetValue gives empty for others and different rows would then fall into one
// group.
int32_t TJMXXManager::summarise(const std::vector<TRow>& rows, const std::string& bblb, const std::string& sdyf,
                                const std::vector<const char*>& keys, IStringList* list) {
    if (!ready(sdyf)) return -1;
    if (!list) {
        error_->SetError(1, MsgForeignList);
        return -1;
    }
    struct TGroup {
        std::string key;  // the name=value fields before the count
        std::set<std::pair<int32_t, int64_t>> persons;
        Currency amount;
    };
    // The vector keeps the groups in the order first met, and the map finds a group's place by its
    // key. Rows with keys A, B, A go to places 0, 1, 0.
    std::vector<TGroup> groups;
    std::map<std::string, size_t> index;
    for (const auto& row : rows) {
        if (row.BBLB != bblb) continue;
        std::string key;
        for (const char* k : keys) key += std::string(k) + "=" + row.entry->GetValue(k) + ";";
        // The size before the push is the place the new group will take; for a known key emplace
        // changes nothing and returns the existing place.
        auto [it, added] = index.emplace(key, groups.size());
        if (added) groups.push_back({key, {}, {}});
        TGroup& g = groups[it->second];
        // A set, so that a taxpayer with several rows in the group counts once. Two rows of one
        // person with 100.00 and 50.50 end as "JMRS=1;JMSE=150.50".
        g.persons.emplace(row.KJYWRID, row.NSRID);
        g.amount += row.entry->GetJMSE();
    }
    list->Clear();
    for (const auto& g : groups)
        list->Add(g.key + "JMRS=" + std::to_string(g.persons.size()) + ";JMSE=" + g.amount.ToFixed(2));
    return 0;
}

int32_t TJMXXManager::GetJMMXList(const std::string& bblb, const std::string& sdyf, IJMXXEntryList* list) {
    return fillList(reductions_, bblb, sdyf, list);
}

int32_t TJMXXManager::GetSSXDMXList(const std::string& bblb, const std::string& sdyf, IJMXXEntryList* list) {
    return fillList(treaties_, bblb, sdyf, list);
}

int32_t TJMXXManager::GetJMHZList(const std::string& bblb, const std::string& sdyf, IStringList* list) {
    return summarise(reductions_, bblb, sdyf, {"JMSXDM", "JMXZDM"}, list);
}

int32_t TJMXXManager::GetSSXDHZList(const std::string& bblb, const std::string& sdyf, IStringList* list) {
    return summarise(treaties_, bblb, sdyf, {"SDLXDM", "XDGJDQDM", "SSXDMCJTK"}, list);
}

int32_t TJMXXManager::GetSSXDHZListNew(const std::string& bblb, const std::string& sdyf, IStringList* list) {
    return summarise(treaties_, bblb, sdyf, {"SDLXDM", "SSXDDM", "SSXDTK", "JMSXDM", "JMXZDM"}, list);
}

// Works in two steps: the loaded rows are checked for missing taxpayers and their SB0603 amounts
// added up, then each sum is compared with the tax in KJSDSBGB.
bool TJMXXManager::CheckMonth(const std::string& sdyf, const std::string& bblb) {
    if (!ready(sdyf)) return false;
    try {
        // Reductions per taxpayer, in the order met.
        std::map<std::pair<int32_t, int64_t>, Currency> reduced;
        std::map<std::pair<int32_t, int64_t>, std::string> names;
        for (const auto* rows : {&reductions_, &treaties_}) {
            for (const auto& row : *rows) {
                if (!bblb.empty() && row.BBLB != bblb) continue;
                if (!row.known) {
                    error_->SetError(1, "减免信息中的纳税人（编号" + std::to_string(row.NSRID) +
                                            "）不存在，请检查。");
                    return false;
                }
                // Rows of other kinds need only an existing taxpayer; their amounts are not
                // compared with the report.
                if (row.BBLB != "SB0603") continue;
                auto key = std::make_pair(row.KJYWRID, row.NSRID);
                // Both tables add to the same sum, so a taxpayer with 60 by item and 50 by treaty
                // is compared with 110.
                reduced[key] += row.entry->GetJMSE();
                names[key] = row.entry->GetValue("XM");
            }
        }
        if (reduced.empty()) return true;
        std::map<std::pair<int32_t, int64_t>, Currency> reported;
        // Uses the agent scope kept by LoadMonth, so the report covers the same agents as the
        // loaded reductions.
        auto q = global_->GetDB()->NewQuery(
            "SELECT KJYWRID, NSRID, SUM(YNSE) FROM KJSDSBGB WHERE SDYF = :SDYF"
            " AND (:ALLAGENTS = 1 OR KJYWRID = :KJYWRID) GROUP BY KJYWRID, NSRID");
        q->SetParamText("SDYF", sdyf);
        q->SetParamInteger("ALLAGENTS", allAgents_ ? 1 : 0);
        q->SetParamInteger("KJYWRID", kjywrid_);
        if (!q->Open()) {
            error_->SetError(1, "读取扣缴报告表失败：" + q->LastError());
            return false;
        }
        for (; !q->Eof(); q->Next())
            reported[{static_cast<int32_t>(q->AsInteger(0)), q->AsInteger(1)}] = q->AsCurrency(2);
        // The map runs by KJYWRID and then NSRID, and the first taxpayer that fails ends the
        // check, so one call names one taxpayer.
        for (const auto& [key, amount] : reduced) {
            auto it = reported.find(key);
            if (it == reported.end()) {
                error_->SetError(1, "纳税人[" + names[key] + "]在" + sdyf +
                                        "的扣缴报告表中没有数据，不能申报减免信息。");
                return false;
            }
            // Equal amounts pass: a reduction of 100.00 against a tax of 100.00 is accepted,
            // 100.01 is refused.
            if (amount > it->second) {
                error_->SetError(1, "纳税人[" + names[key] + "]的减免税额合计" + amount.ToFixed(2) +
                                        "超过扣缴报告表中的应纳税额" + it->second.ToFixed(2) + "。");
                return false;
            }
        }
        return true;
    } catch (const std::exception& e) {
        error_->SetError(1, std::string("减免信息检查失败：") + e.what());
        return false;
    }
}

}  // namespace taxdecl::host
