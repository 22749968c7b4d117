// What the item managers over one detail table share: the name and the
// table, the error record, the checks every load makes (a valid table
// name, a database, a current agent, a valid income month), the loads of
// the current month and of a condition's months, and the store of the
// income-item codes its items refer to by index.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/f_GlobalIntf.h"
#include "frame/f_ReportIntf.h"
#include "host/taxnsr/f_TaxNsrManager.h"

namespace taxdecl::host {

// The database and the current agent of an operation on the detail
// tables; false with the reason for the error record.
bool DetailDBAndAgent(IGlobalAccess* global, ComPtr<IDBMechanism>& db, int32_t& kjywrid, std::string& why);

// A field of the detail-table row with that ID, as text; empty when the
// row, the column or the database is missing. table must be a checked
// plain SQL name.
std::string ReadDetailField(IGlobalAccess* global, const std::string& table, int64_t id, const std::string& field);

// What tells whether the database changed: its data_version (commits of
// other connections) and this connection's total_changes(); -1 for one
// that cannot be read.
std::pair<int64_t, int64_t> DatabaseStamp(IDBMechanism* db);

// The income-item codes of one table's rows of some months and partition,
// as the first load over them found them: the other managers of that
// table whose codes are not among them need not read the table again (a
// month's load scans it whole). Valid while the database is unchanged
// (DatabaseStamp).
struct TTableMonthCodes {
    bool known = false;
    int32_t kjywrid = 0, cbbz = 0;
    std::string from, to;
    std::pair<int64_t, int64_t> stamp{-1, -1};
    std::vector<std::string> codes;  // texts only: NULL and blobs equal no code

    bool Matches(const std::pair<int64_t, int64_t>& now, int32_t agent, int32_t partition, const std::string& first,
                 const std::string& last) const {
        return known && now.first >= 0 && now.second >= 0 && stamp == now && kjywrid == agent && cbbz == partition &&
               from == first && to == last;
    }
    bool Has(std::string_view code) const {
        for (const auto& c : codes)
            if (c == code) return true;
        return false;
    }
    // Notes a text code of a surveyed row (rows come grouped by code).
    static void Note(std::vector<std::string>& seen, std::string_view code) {
        if (!seen.empty() && seen.back() == code) return;
        for (const auto& c : seen)
            if (c == code) return;
        seen.emplace_back(code);
    }
    void Remember(const std::pair<int64_t, int64_t>& now, int32_t agent, int32_t partition, const std::string& first,
                  const std::string& last, std::vector<std::string> seen) {
        stamp = now;
        kjywrid = agent;
        cbbz = partition;
        from = first;
        to = last;
        codes = std::move(seen);
        known = true;
    }
};

class TDetailItemManager : public TInterfaced<IItemManager> {
public:
    ComPtr<IErrorInfo> GetErrorInfo() override { return error_; }
    std::string GetName() override { return name_; }
    std::string GetTableName() override { return table_; }
    ComPtr<IItemList> NewItemList() override;
    ComPtr<IItemCondition> NewCondition() override;
    // The rows of the declaration-information service's current income
    // month (what checkTaxpayer and faulty do is the manager's).
    int32_t LoadItems(IItemList* target, bool checkTaxpayer, IItemList* faulty, IProgressView* view, int32_t arg1,
                      int32_t arg2) override;
    // The rows of the condition's months, without a taxpayer check.
    int32_t LoadItemsByCondition(IItemList* target, IItemCondition* condition, IProgressView* view) override;

    // A field of the row with that ID; empty when absent.
    std::string ReadFieldText(int64_t id, const std::string& field);
    // The income-item code of that index (see the items).
    const std::string& Code(uint32_t index) const { return codes_[index]; }
    // Forgets what it learnt about the table.
    void Reload() { columnsKnown_ = false; }

protected:
    TDetailItemManager(ComPtr<IGlobalAccess> global, ComPtr<TTaxNsrManager> taxNsrs, std::string name,
                       std::string table);

    // Loads the rows of months from..to (yyyymm, checked; "" open).
    virtual int32_t loadMonths(IItemList* target, const std::string& from, const std::string& to,
                               bool checkTaxpayer, IItemList* faulty) = 0;

    int32_t fail(const std::string& message);
    // The checked table name, the database and the current agent; false
    // with the reason recorded.
    bool prepare(ComPtr<IDBMechanism>& db, int32_t& kjywrid);
    // The index of a code in the store; a new code is added.
    uint32_t codeIndex(std::string_view sdxm);
    // codeIndex, asking the store only when the code differs from the
    // previous row's (rows come grouped by code).
    uint32_t codeIndex(std::string_view sdxm, uint32_t& last);

    ComPtr<IGlobalAccess> global_;
    ComPtr<TTaxNsrManager> taxNsrs_;
    ComPtr<IErrorInfo> error_;
    const std::string name_, table_;
    const bool nameValid_;
    bool columnsKnown_ = false;

private:
    std::deque<std::string> codes_;  // income-item codes seen, never dropped; items keep indexes
};

}  // namespace taxdecl::host
