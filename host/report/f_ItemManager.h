// An item manager: one income category's records in one detail table,
// configured by its income-item code, its name for people and its table.
//
// Which rows a manager takes (a table may hold several categories):
// - a manager with an income-item code takes the rows of its table with
//   that code; the manager marked TakesUnclaimed also takes the rows whose
//   code no manager of that table claims (TableCodes), and those rows are
//   faulty;
// - a manager without a code takes every row of its table.
// Loads cover partition CBBZ 0 of the current agent.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/report/f_DetailItemManager.h"

namespace taxdecl::host {

struct TItemManagerConfig {
    std::string SDXM;                     // "" = every row of the table
    std::string Name;                     // name for people
    std::string Table;                    // a plain SQL name (letters, digits, _)
    std::vector<std::string> TableCodes;  // codes claimed by the table's managers
    bool TakesUnclaimed = false;
};

class TItemManager final : public TDetailItemManager {
public:
    // monthCodes: shared by the managers of the same table (one of its
    // own when none is given).
    TItemManager(ComPtr<IGlobalAccess> global, ComPtr<TTaxNsrManager> taxNsrs, TItemManagerConfig config,
                 std::shared_ptr<TTableMonthCodes> monthCodes = {});

    std::string GetSDXM() override { return config_.SDXM; }
    // LoadItems (the declaration-information service's current income
    // month): with checkTaxpayer, each item whose taxpayer is unknown to
    // the agent, lacks a name, a document type or a document number, or
    // whose code is claimed by no manager of the table gets code 1 and the
    // reasons and is appended to faulty as well.
    //
    // Employees (SFGY=1) employed in the month: RZSJ empty or on/before
    // its last day, LZSJ empty or on/after its first day (dates written
    // yyyy-mm-dd). first: appends those without any row of the month in
    // this table (not already in list); otherwise removes from list those
    // with a row of the month here.
    int32_t ListNoIncomeTaxNsr(ITaxNsrList* list, bool first, IProgressView* view, const std::string& month) override;
    // "SAVETYPE=DELETE;" deletes the items' rows; no SAVETYPE or
    // "SAVETYPE=UPDATE;" writes their held amounts back. Items must be
    // this manager's; one transaction; 0 or -1.
    int32_t SaveItems(IItemList* items, const std::string& params, IProgressView* view) override;

    // Loads the rows of months from..to (both yyyymm, "" open) of
    // partition cbbz. 0, or -1 with the reason in the error record.
    int32_t LoadRange(IItemList* target, const std::string& from, const std::string& to, int32_t cbbz,
                      bool checkTaxpayer, IItemList* faulty);
    // Whether the table has the held amount column of that index
    // (AmountColumns order); an absent one is 0 on the item.
    bool HasAmount(int index) const { return hasAmount_[index]; }
    static const char* const AmountColumns[6];

private:
    int32_t loadMonths(IItemList* target, const std::string& from, const std::string& to, bool checkTaxpayer,
                       IItemList* faulty) override {
        return LoadRange(target, from, to, 0, checkTaxpayer, faulty);
    }
    // Clears the error record, then the checks of every operation and the
    // table's amount columns; false with the reason recorded.
    bool prepareTable(ComPtr<IDBMechanism>& db, int32_t& kjywrid);
    bool claimed(const std::string& sdxm) const;
    // Whether the query's code condition takes a row of that code (null:
    // NULL or a blob, equal to no text).
    bool takes(const std::string_view* sdxm) const;

    TItemManagerConfig config_;
    bool hasAmount_[6] = {};
    bool hasRemark_ = false;  // a BZ column, checked with the taxpayer
    std::shared_ptr<TTableMonthCodes> monthCodes_;
};

}  // namespace taxdecl::host
