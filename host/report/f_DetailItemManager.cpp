/*
 * Carries the steps that managers over a detail table have in common. The public loads clear the
 * error record, settle and check the months, and hand over to the derived class's loadMonths,
 * turning standard exceptions into a recorded failure. prepare supplies the database and agent for
 * a query, while codeIndex fills the code store that items later read through Code. Failures go
 * through fail, except in the single-field read, which answers with empty text.
 */
#include "host/report/f_DetailItemManager.h"

#include <exception>

#include "host/base/f_Month.h"
#include "host/base/f_Names.h"
#include "host/config/f_HostErrorInfo.h"
#include "host/report/f_ItemCondition.h"
#include "host/report/f_ItemList.h"

namespace taxdecl::host {

bool DetailDBAndAgent(IGlobalAccess* global, ComPtr<IDBMechanism>& db, int32_t& kjywrid, std::string& why) {
    db = global ? global->GetDB() : ComPtr<IDBMechanism>();
    if (!db) {
        why = "没有可用的数据库。";
        return false;
    }
    auto agent = global->GetKjywrInfo();
    // A missing agent and an id of zero or less end in the same refusal. global needs no further
    // test here, since a null one has already failed as a missing database.
    kjywrid = agent ? agent->GetKJYWRID() : 0;
    if (kjywrid <= 0) {
        why = "没有当前扣缴义务人。";
        return false;
    }
    return true;
}

std::string ReadDetailField(IGlobalAccess* global, const std::string& table, int64_t id, const std::string& field) {
    try {
        auto db = global ? global->GetDB() : ComPtr<IDBMechanism>();
        if (!db) return {};
        // The field is looked up among the row's columns, never pasted.
        auto q = db->NewQuery("SELECT * FROM " + table + " WHERE ID = :ID");
        if (!q) return {};
        q->SetParamInteger("ID", id);
        // A failed query and a missing row look the same to the caller, as do an unknown column
        // and NULL below: each gives empty text and records no error.
        if (!q->Open() || q->Eof()) return {};
        int32_t index = q->FieldIndex(field);
        if (index < 0 || q->IsNull(index)) return {};
        return q->AsString(index);
    } catch (const std::exception&) {
        return {};
    }
}

// Both counters are needed, as each misses the other's changes. After one row is inserted through
// this connection, (5, 120) becomes (5, 121); a commit by another connection moves the first
// number instead. A -1 keeps TTableMonthCodes::Matches from accepting the stamp.
std::pair<int64_t, int64_t> DatabaseStamp(IDBMechanism* db) {
    if (!db) return {-1, -1};
    auto read = [db](const char* sql) -> int64_t {
        auto q = db->NewQuery(sql);
        return q && q->Open() && !q->Eof() ? q->AsInteger(0) : -1;
    };
    return {read("PRAGMA data_version"), read("SELECT total_changes()")};
}

// nameValid_ tests the member table_, not the parameter, which has been moved from by then. This
// relies on table_ being declared before nameValid_.
TDetailItemManager::TDetailItemManager(ComPtr<IGlobalAccess> global, ComPtr<TTaxNsrManager> taxNsrs,
                                       std::string name, std::string table)
    : global_(std::move(global)),
      taxNsrs_(std::move(taxNsrs)),
      error_(MakeCom<THostErrorInfo>()),
      name_(std::move(name)),
      table_(std::move(table)),
      nameValid_(IsPlainSqlName(table_)) {}

ComPtr<IItemList> TDetailItemManager::NewItemList() { return MakeCom<TItemList>(); }

ComPtr<IItemCondition> TDetailItemManager::NewCondition() { return MakeCom<TItemCondition>(); }

// Returns -1 so that a load can record the reason and leave in one statement.
int32_t TDetailItemManager::fail(const std::string& message) {
    error_->SetError(1, message);
    return -1;
}

bool TDetailItemManager::prepare(ComPtr<IDBMechanism>& db, int32_t& kjywrid) {
    // The table name is pasted into SQL, so it is checked before anything else.
    if (!nameValid_) {
        fail("明细表名[" + table_ + "]无效。");
        return false;
    }
    std::string why;
    if (!DetailDBAndAgent(global_.get(), db, kjywrid, why)) {
        fail(why);
        return false;
    }
    return true;
}

uint32_t TDetailItemManager::codeIndex(std::string_view sdxm) {
    // Few distinct codes: a linear search over the store is enough.
    for (size_t i = 0; i < codes_.size(); ++i)
        if (codes_[i] == sdxm) return static_cast<uint32_t>(i);
    // Codes are only ever appended, so an index already given to an item keeps its meaning: the
    // first code seen stays 0, the second 1.
    codes_.emplace_back(sdxm);
    return static_cast<uint32_t>(codes_.size() - 1);
}

uint32_t TDetailItemManager::codeIndex(std::string_view sdxm, uint32_t& last) {
    // The first test must come first: UINT32_MAX is the start value and no valid index into
    // codes_.
    if (last == UINT32_MAX || codes_[last] != sdxm) last = codeIndex(sdxm);
    return last;
}

int32_t TDetailItemManager::LoadItems(IItemList* target, bool checkTaxpayer, IItemList* faulty, IProgressView*,
                                      int32_t, int32_t) {
    try {
        error_->Clear();
        auto service = global_ ? global_->GetDeclareInfoService() : ComPtr<IDeclareInfoService>();
        if (!service) return fail("没有可用的申报信息服务。");
        std::string month = service->GetCurSDYF();
        if (!IsValidMonth(month)) return fail("当前所得月份[" + month + "]无效。");
        // The month is passed as both ends, which makes the load cover just that month.
        return loadMonths(target, month, month, checkTaxpayer, faulty);
    } catch (const std::exception& e) {
        return fail("加载[" + name_ + "]数据失败：" + e.what());
    }
}

int32_t TDetailItemManager::LoadItemsByCondition(IItemList* target, IItemCondition* condition, IProgressView*) {
    try {
        error_->Clear();
        if (!condition) return fail("没有给出加载条件。");
        std::string from = condition->GetStartMonth(), to = condition->GetEndMonth();
        // An empty end is allowed and leaves the span open on that side; only a given month is
        // checked.
        if (!from.empty() && !IsValidMonth(from)) return fail("起始月份[" + from + "]无效。");
        if (!to.empty() && !IsValidMonth(to)) return fail("终止月份[" + to + "]无效。");
        return loadMonths(target, from, to, false, nullptr);
    } catch (const std::exception& e) {
        return fail("加载[" + name_ + "]数据失败：" + e.what());
    }
}

std::string TDetailItemManager::ReadFieldText(int64_t id, const std::string& field) {
    return nameValid_ ? ReadDetailField(global_.get(), table_, id, field) : std::string();
}

}  // namespace taxdecl::host
