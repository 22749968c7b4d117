/*
 * Loads, checks and saves the income records of one detail table, and finds the employed taxpayers
 * without a row in it for a month. Each operation calls prepareTable before its own SQL, which
 * learns the amount columns that loads, updates and field lookups then rely on. A load streams
 * rows into items made in blocks and takes their taxpayers from the taxpayer manager's cache.
 * Managers given the same month-codes record share what a load saw, so one load can spare another
 * its query. Errors and exceptions end in fail, which records the reason.
 */
#include "host/report/f_ItemManager.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <unordered_set>

#include "frame/f_Text.h"
#include "host/base/f_Month.h"
#include "host/base/f_Names.h"
#include "host/db/f_RowReader.h"
#include "host/report/f_Item.h"
#include "host/report/f_ItemList.h"

namespace taxdecl::host {
namespace {

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The value of key in a "KEY=value;KEY=value;" text (keys without regard
// to case); empty when absent.
std::string paramValue(const std::string& params, const std::string& key) {
    // The key must be given in upper case, and the first match wins. "SAVETYPE=DELETE;" has 16
    // characters: the first part ends at 15, pos becomes 16, an empty part is looked at, and pos
    // 17 ends the loop.
    size_t pos = 0;
    while (pos <= params.size()) {
        size_t end = params.find(';', pos);
        if (end == std::string::npos) end = params.size();
        std::string part = params.substr(pos, end - pos);
        size_t eq = part.find('=');
        if (eq != std::string::npos && UpperAscii(trim(part.substr(0, eq))) == key) return trim(part.substr(eq + 1));
        pos = end + 1;
    }
    return {};
}

// The block a load makes its items in: the load holds a reference to its
// current block until it starts the next one or ends (on every way out).
class TBlockHold {
public:
    TBlockHold() = default;
    TBlockHold(const TBlockHold&) = delete;
    TBlockHold& operator=(const TBlockHold&) = delete;
    ~TBlockHold() { drop(); }
    // A block with room for one more item of owner.
    TItem::TBlock* Room(TItemManager* owner) {
        if (!block_ || block_->Full()) {
            // The old capacity is read before drop, because the load's reference may be the last
            // one and the block may be gone afterwards. A first block is sized from 0.
            size_t capacity = NextBlockCapacity(block_ ? block_->Capacity() : 0);
            drop();
            block_ = TItem::TBlock::New(capacity, TItemShared{ComPtr<TItemManager>(owner)});
        }
        return block_;
    }

private:
    void drop() {
        // Gives up only the load's own reference; items that still live count on the same block
        // and keep it.
        if (block_) std::exchange(block_, nullptr)->Release();
    }
    TItem::TBlock* block_ = nullptr;
};

}  // namespace

// This order is a contract: hasAmount_, the select list and TItemAmounts in LoadRange, and the
// value arrays in SaveItems and TItem::GetFieldText all use the same index. Changing it in one
// place alone would put amounts under the wrong column.
const char* const TItemManager::AmountColumns[6] = {"SRE", "FYKCBZ", "YNSE", "JMSE", "QTTXF", "YPJFYKCBZ"};

// The base is initialised first and takes its name and table from config before config_ moves the
// rest out.
TItemManager::TItemManager(ComPtr<IGlobalAccess> global, ComPtr<TTaxNsrManager> taxNsrs, TItemManagerConfig config,
                           std::shared_ptr<TTableMonthCodes> monthCodes)
    : TDetailItemManager(std::move(global), std::move(taxNsrs), config.Name, config.Table),
      config_(std::move(config)),
      monthCodes_(monthCodes ? std::move(monthCodes) : std::make_shared<TTableMonthCodes>()) {}

// Applies in memory the code condition that LoadRange otherwise puts in its SQL. The two must
// change together, or the rows a manager loads would depend on whether an earlier load had already
// noted the codes.
bool TItemManager::takes(const std::string_view* sdxm) const {
    if (config_.SDXM.empty()) return true;
    if (sdxm && *sdxm == config_.SDXM) return true;
    if (!config_.TakesUnclaimed) return false;
    // SDXM IS NULL OR SDXM NOT IN (the table's codes)
    if (!sdxm) return true;
    return std::find(config_.TableCodes.begin(), config_.TableCodes.end(), *sdxm) == config_.TableCodes.end();
}

bool TItemManager::prepareTable(ComPtr<IDBMechanism>& db, int32_t& kjywrid) {
    error_->Clear();
    if (!prepare(db, kjywrid)) return false;
    // The columns are looked up once and kept while the flag is set, so a column added to the
    // table meanwhile goes unnoticed until the flag is reset.
    if (!columnsKnown_) {
        for (int i = 0; i < 6; ++i) hasAmount_[i] = db->HasColumn(table_, AmountColumns[i]);
        hasRemark_ = db->HasColumn(table_, "BZ");
        columnsKnown_ = true;
    }
    return true;
}

// Decides whether a loaded row is at fault, not whether it is loaded: a manager that takes
// unclaimed rows passes them through takes and then finds them failing here. Without a configured
// code, every code counts as claimed.
bool TItemManager::claimed(const std::string& sdxm) const {
    if (config_.SDXM.empty() || sdxm == config_.SDXM) return true;
    return std::find(config_.TableCodes.begin(), config_.TableCodes.end(), sdxm) != config_.TableCodes.end();
}

int32_t TItemManager::LoadRange(IItemList* target, const std::string& from, const std::string& to, int32_t cbbz,
                                bool checkTaxpayer, IItemList* faulty) {
    try {
        if (!target) return fail("没有给出目标列表。");
        ComPtr<IDBMechanism> db;
        int32_t kjywrid = 0;
        if (!prepareTable(db, kjywrid)) return -1;
        // One streaming query over the detail rows; names are the
        // configured table's, every value is bound.
        std::string sql = "SELECT D.ID, D.NSRID, D.SDXM, ";
        // An absent column is selected as the constant 0, and an absent or unchecked remark as '',
        // so the positions read below stay fixed: 0 to 2 for ID, NSRID and SDXM, 3 to 8 for the
        // amounts, 9 for the remark.
        for (int i = 0; i < 6; ++i) sql += hasAmount_[i] ? std::string("D.") + AmountColumns[i] + ", " : "0, ";
        sql += checkTaxpayer && hasRemark_ ? "D.BZ" : "''";
        // Taxpayers come from the taxpayer manager's cache (read once,
        // fresh whenever the database changed), not from a join per row.
        if (!taxNsrs_->RefreshIfChanged()) return fail(taxNsrs_->GetErrorInfo()->GetErrorMsg());
        // What an earlier load of these months found in the table: a
        // manager of one code that none of the rows has reads nothing.
        // Otherwise a load that knows nothing yet reads every row of the
        // months (a month's load scans the table whole either way), takes
        // its own by the same condition as the query would, and notes the
        // codes for the others.
        const std::pair<int64_t, int64_t> stamp = DatabaseStamp(db.get());
        TTableMonthCodes& known = *monthCodes_;
        const bool fresh = known.Matches(stamp, kjywrid, cbbz, from, to);
        // A manager that takes unclaimed rows cannot use this shortcut: the absence of its own
        // code says nothing about rows with a NULL or foreign code.
        if (fresh && !config_.SDXM.empty() && !config_.TakesUnclaimed && !known.Has(config_.SDXM)) return 0;
        const bool survey = !fresh && !config_.SDXM.empty();
        // The shared record is marked unknown before reading starts, so a survey that fails part
        // way leaves no codes for others to trust; Remember fills it only at the end.
        if (survey) known.known = false;
        std::vector<std::string> seen;

        sql += " FROM " + table_ + " D WHERE D.KJYWRID = :KJYWRID AND D.CBBZ = :CBBZ";
        // A single month uses one equality and only :FROM. The binding of :TO below is skipped on
        // the same test, so both places must agree.
        if (!from.empty() && from == to) {
            sql += " AND D.SDYF = :FROM";
        } else {
            if (!from.empty()) sql += " AND D.SDYF >= :FROM";
            if (!to.empty()) sql += " AND D.SDYF <= :TO";
        }
        if (!config_.SDXM.empty() && !survey) {
            if (config_.TakesUnclaimed) {
                // NULL needs its own condition, because in SQL a NULL code makes NOT IN neither
                // true nor false and the row would be dropped. With two table codes the list reads
                // (:SDXM, :C0, :C1).
                sql += " AND (D.SDXM = :SDXM OR D.SDXM IS NULL OR D.SDXM NOT IN (:SDXM";
                for (size_t i = 0; i < config_.TableCodes.size(); ++i) sql += ", :C" + std::to_string(i);
                sql += "))";
            } else {
                sql += " AND D.SDXM = :SDXM";
            }
        }
        sql += " ORDER BY D.ID";
        auto q = db->NewQuery(sql);
        if (!q) return fail("查询[" + name_ + "]数据失败：" + db->LastError());
        q->SetParamInteger("KJYWRID", kjywrid);
        q->SetParamInteger("CBBZ", cbbz);
        if (!from.empty()) q->SetParamText("FROM", from);
        if (!to.empty() && from != to) q->SetParamText("TO", to);
        if (!config_.SDXM.empty() && !survey) {
            q->SetParamText("SDXM", config_.SDXM);
            if (config_.TakesUnclaimed)
                for (size_t i = 0; i < config_.TableCodes.size(); ++i)
                    q->SetParamText("C" + std::to_string(i), config_.TableCodes[i]);
        }
        if (!q->Open()) return fail("查询[" + name_ + "]数据失败：" + q->LastError());

        auto* own = dynamic_cast<TItemList*>(target);
        TRowReader row(q.get());
        std::string scratch;
        uint32_t lastCode = UINT32_MAX;
        TBlockHold blocks;
        for (; !q->Eof(); q->Next()) {
            // The view may point into scratch, which the remark check reuses further down. It is
            // therefore used up by codeIndex, and later steps read the code back through
            // Code(sdxmRef).
            std::string_view sdxm = row.Text(2, scratch);
            if (survey) {
                const bool text = !row.IsNull(2) && !row.IsBlob(2);
                // Noted before takes filters the row, so that the record also holds the codes of
                // rows belonging to the table's other managers.
                if (text) TTableMonthCodes::Note(seen, sdxm);
                if (!takes(text ? &sdxm : nullptr)) continue;
            }
            int64_t id = row.Integer(0);
            int64_t nsrid = row.Integer(1);
            const uint32_t sdxmRef = codeIndex(sdxm, lastCode);
            TItemAmounts a{row.Money(3), row.Money(4), row.Money(5), row.Money(6), row.Money(7), row.Money(8)};
            TTaxNsr* found = taxNsrs_->Lookup(nsrid);
            // Asked for anew before each Emplace, since the previous item may have filled the
            // block.
            TItem::TBlock* block = blocks.Room(this);
            ComPtr<TItem> item(block->Emplace(id, nsrid, sdxmRef, a, ComPtr<ITaxNsr>(found)));

            if (checkTaxpayer) {
                std::string reasons;
                auto add = [&reasons](const std::string& r) { reasons += (reasons.empty() ? "" : "；") + r; };
                if (!found) {
                    add("纳税人基础信息中不存在该纳税人（纳税人ID[" + std::to_string(nsrid) + "]）");
                } else {
                    // A taxpayer without name and document number gives "姓名、证照号码" here, which add
                    // appends as one reason; separate reasons are joined by "；" and closed by "。"
                    // when the item is marked.
                    std::string missing;
                    auto need = [&missing, found](TTaxNsr::TText which, const char* what) {
                        if (found->Text(which).empty()) missing += (missing.empty() ? "" : "、") + std::string(what);
                    };
                    need(TTaxNsr::XM, "姓名");
                    need(TTaxNsr::ZZLX, "证照类型");
                    need(TTaxNsr::ZZHM, "证照号码");
                    if (!missing.empty()) add("纳税人信息缺少" + missing);
                }
                // What the package would write of the row and its
                // taxpayer must be text XML can carry.
                auto badChar = [&add](std::string_view text, const char* what) {
                    if (auto bad = FindForbiddenChar(text, false))
                        add(std::string(what) + "含有XML不允许的字符" + CharCodeText(bad->code));
                };
                if (found) {
                    static const char* const names[TTaxNsr::TextCount] = {
                        "姓名", "证照类型", "证照号码", "纳税人识别号", "国籍", "任职受雇日期", "离职日期", "工号",
                        "邮政编码"};
                    for (int k = 0; k < TTaxNsr::TextCount; ++k)
                        badChar(found->Text(static_cast<TTaxNsr::TText>(k)), names[k]);
                }
                badChar(row.Text(9, scratch), "备注");
                if (!claimed(Code(sdxmRef)))
                    add("所得项目[" + Code(sdxmRef) + "]不是[" + name_ + "]明细表可填报的所得项目");
                if (!reasons.empty()) {
                    item->SetFaulty(reasons + "。");
                    // The faulty list gets the same object as target, not a copy. This must come
                    // before AppendItem, which moves the reference out of item.
                    if (faulty) faulty->Add(item.get());
                }
            }
            AppendItem(target, own, std::move(item));
        }
        // Leaving the loop does not prove that every row was read. On failure the items appended
        // so far stay in target and faulty, so the caller must heed the result.
        if (!q->Success()) return fail("查询[" + name_ + "]数据失败：" + q->LastError());
        // The codes are kept only if both parts of the stamp are non-negative and it is the same
        // as before the query. A change during the load thus cannot leave a record that misses
        // newly written rows.
        if (survey && stamp.first >= 0 && stamp.second >= 0 && stamp == DatabaseStamp(db.get()))
            known.Remember(stamp, kjywrid, cbbz, from, to, std::move(seen));
        return 0;
    } catch (const std::exception& e) {
        return fail(std::string("加载[") + name_ + "]数据失败：" + e.what());
    }
}

// Meant to be chained over tables: starting from an empty list, a call with first collects the
// employed taxpayers without a row in one table, and calls without it on other managers strike out
// those with a row in theirs. What remains has no row in any of them.
int32_t TItemManager::ListNoIncomeTaxNsr(ITaxNsrList* list, bool first, IProgressView*, const std::string& month) {
    try {
        if (!list) return fail("没有给出纳税人列表。");
        if (!IsValidMonth(month)) return fail("所得月份[" + month + "]无效。");
        ComPtr<IDBMechanism> db;
        int32_t kjywrid = 0;
        if (!prepareTable(db, kjywrid)) return -1;

        // Ids already in the list, so that nobody is added twice. An id text that is not a number
        // makes stoll throw, which ends the call through the handler below.
        std::unordered_set<int64_t> listed;
        for (int32_t i = 0; i < list->Count(); ++i)
            if (auto t = list->Item(i)) listed.insert(std::stoll(t->GetNSRID()));

        if (first) {
            // The cached taxpayers (read again when the database changed)
            // against one pass over the month's ids in this table (index
            // only), not a query of the taxpayer table per call. Only a
            // whole-number id can be a taxpayer's.
            if (!taxNsrs_->RefreshIfChanged())
                return fail("查询无收入纳税人失败：" + taxNsrs_->GetErrorInfo()->GetErrorMsg());
            auto q = db->NewQuery("SELECT D.NSRID FROM " + table_ +
                                  " D WHERE D.KJYWRID = :KJYWRID AND D.SDYF = :SDYF ORDER BY D.NSRID");
            if (!q) return fail("查询无收入纳税人失败：" + db->LastError());
            q->SetParamInteger("KJYWRID", kjywrid);
            q->SetParamText("SDYF", month);
            if (!q->Open()) return fail("查询无收入纳税人失败：" + q->LastError());
            std::vector<int64_t> withIncome;
            TRowReader row(q.get());
            for (; !q->Eof(); q->Next())
                if (row.IsWholeNumber(0)) withIncome.push_back(row.Integer(0));
            if (!q->Success()) return fail("查询无收入纳税人失败：" + q->LastError());
            // The merge below needs ascending integers, so the order is verified rather than
            // assumed from the query.
            if (!std::is_sorted(withIncome.begin(), withIncome.end())) std::sort(withIncome.begin(), withIncome.end());

            const std::string from = MonthFirstDay(month), to = MonthLastDay(month);
            // With taxpayers 3, 5, 8 and income ids 3, 3, 8: 3 matches and is skipped; at 5 both
            // 3s are passed and 8 does not match, so 5 is considered; 8 matches. The iterator
            // stays put on a match, and repeated ids are passed at the next taxpayer.
            auto income = withIncome.begin();
            // Both in NSRID order: one merge.
            for (TTaxNsr* t : taxNsrs_->Cached()) {
                while (income != withIncome.end() && *income < t->NSRID()) ++income;
                if (income != withIncome.end() && *income == t->NSRID()) continue;
                if (!t->EmployedIn(from, to) || listed.count(t->NSRID())) continue;
                list->Add(t);
            }
            return 0;
        }

        if (listed.empty()) return 0;
        auto q = db->NewQuery("SELECT DISTINCT NSRID FROM " + table_ +
                              " WHERE KJYWRID = :KJYWRID AND SDYF = :SDYF");
        if (!q) return fail("查询无收入纳税人失败：" + db->LastError());
        q->SetParamInteger("KJYWRID", kjywrid);
        q->SetParamText("SDYF", month);
        if (!q->Open()) return fail("查询无收入纳税人失败：" + q->LastError());
        std::unordered_set<int64_t> withIncome;
        for (; !q->Eof(); q->Next()) withIncome.insert(q->AsInteger(0));
        if (!q->Success()) return fail("查询无收入纳税人失败：" + q->LastError());
        // The list interface has no removal: keep the others and refill.
        std::vector<ComPtr<ITaxNsr>> keep;
        // keep holds references of its own, so the taxpayers survive the Clear that empties the
        // list.
        for (int32_t i = 0; i < list->Count(); ++i)
            if (auto t = list->Item(i); t && !withIncome.count(std::stoll(t->GetNSRID()))) keep.push_back(t);
        // Equal counts mean that nobody had income here, so the list is left untouched.
        if (static_cast<int32_t>(keep.size()) == list->Count()) return 0;
        list->Clear();
        for (auto& t : keep) list->Add(t.get());
        return 0;
    } catch (const std::exception& e) {
        return fail(std::string("查询无收入纳税人失败：") + e.what());
    }
}

int32_t TItemManager::SaveItems(IItemList* items, const std::string& params, IProgressView*) {
    try {
        if (!items) return fail("没有给出要保存的数据。");
        std::string saveType = UpperAscii(paramValue(params, "SAVETYPE"));
        if (saveType.empty()) saveType = "UPDATE";
        if (saveType != "DELETE" && saveType != "UPDATE") return fail("不支持的保存方式[" + saveType + "]。");
        ComPtr<IDBMechanism> db;
        int32_t kjywrid = 0;
        if (!prepareTable(db, kjywrid)) return -1;

        // Ownership of every item is checked before the transaction opens, so one foreign item
        // stops the save with nothing written. The pointers carry no reference: the list must keep
        // its items until the last statement has run.
        std::vector<TItem*> own;
        own.reserve(static_cast<size_t>(items->Count()));
        for (int32_t i = 0; i < items->Count(); ++i) {
            auto item = items->Item(i);
            auto* t = dynamic_cast<TItem*>(item.get());
            if (!t || t->Owner() != this) return fail("要保存的数据不属于[" + name_ + "]。");
            own.push_back(t);
        }
        if (own.empty()) return 0;

        std::string sql;
        if (saveType == "DELETE") {
            sql = "DELETE FROM " + table_ + " WHERE ID = :ID AND KJYWRID = :KJYWRID";
        } else {
            // A table with only SRE and YNSE gives "SRE = :SRE, YNSE = :YNSE". The loop that binds
            // the values tests the same flags, so each placeholder gets its value.
            std::string sets;
            for (int i = 0; i < 6; ++i)
                if (hasAmount_[i])
                    sets += (sets.empty() ? "" : ", ") + std::string(AmountColumns[i]) + " = :" + AmountColumns[i];
            if (sets.empty()) return fail("[" + table_ + "]表没有可保存的金额。");
            sql = "UPDATE " + table_ + " SET " + sets + " WHERE ID = :ID AND KJYWRID = :KJYWRID";
        }
        if (db->StartTransaction() != 0) return fail("保存[" + name_ + "]数据失败：" + db->LastError());
        // Undoes the items already written in this call when a later one, or the commit, reports
        // failure.
        auto abandon = [&](const std::string& why) {
            db->Rollback();
            return fail("保存[" + name_ + "]数据失败：" + why);
        };
        // One prepared statement run once per item, inside one transaction.
        auto cmd = db->NewCommand(sql);
        if (!cmd) return abandon(db->LastError());
        for (TItem* t : own) {
            cmd->ClearParams();
            cmd->SetParamInteger("ID", t->ID());
            cmd->SetParamInteger("KJYWRID", kjywrid);
            if (saveType == "UPDATE") {
                const auto& a = t->Amounts();
                const Currency values[6] = {a.SRE, a.FYKCBZ, a.YNSE, a.JMSE, a.QTTXF, a.YPJFYKCBZ};
                for (int i = 0; i < 6; ++i)
                    if (hasAmount_[i]) cmd->SetParamCurrency(AmountColumns[i], values[i]);
            }
            if (!cmd->Execute()) return abandon(cmd->LastError());
        }
        if (db->Commit() != 0) return abandon(db->LastError());
        return 0;
    } catch (const std::exception& e) {
        return fail(std::string("保存[") + name_ + "]数据失败：" + e.what());
    }
}

}  // namespace taxdecl::host
