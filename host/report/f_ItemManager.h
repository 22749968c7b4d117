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
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "frame/f_GlobalIntf.h"
#include "frame/f_ReportIntf.h"
#include "host/taxnsr/f_TaxNsrManager.h"

namespace taxdecl::host {

struct TItemManagerConfig {
    std::string SDXM;                     // "" = every row of the table
    std::string Name;                     // name for people
    std::string Table;                    // a plain SQL name (letters, digits, _)
    std::vector<std::string> TableCodes;  // codes claimed by the table's managers
    bool TakesUnclaimed = false;
};

// A field of the detail-table row with that ID, as text; empty when the
// row, the column or the database is missing. table must be a checked
// plain SQL name.
std::string ReadDetailField(IGlobalAccess* global, const std::string& table, int64_t id, const std::string& field);

class TItemManager final : public TInterfaced<IItemManager> {
public:
    TItemManager(ComPtr<IGlobalAccess> global, ComPtr<TTaxNsrManager> taxNsrs, TItemManagerConfig config);

    ComPtr<IErrorInfo> GetErrorInfo() override { return error_; }
    std::string GetSDXM() override { return config_.SDXM; }
    std::string GetName() override { return config_.Name; }
    std::string GetTableName() override { return config_.Table; }
    ComPtr<IItemList> NewItemList() override;
    ComPtr<IItemCondition> NewCondition() override;
    // The declaration-information service's current income month. With
    // checkTaxpayer, each item whose taxpayer is unknown to the agent,
    // lacks a name, a document type or a document number, or whose code
    // is claimed by no manager of the table gets code 1 and the reasons
    // and is appended to faulty as well.
    int32_t LoadItems(IItemList* target, bool checkTaxpayer, IItemList* faulty, IProgressView* view, int32_t arg1,
                      int32_t arg2) override;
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
    // The rows of the condition's months (no taxpayer check).
    int32_t LoadItemsByCondition(IItemList* target, IItemCondition* condition, IProgressView* view) override;

    // Loads the rows of months from..to (both yyyymm, "" open) of
    // partition cbbz. 0, or -1 with the reason in the error record.
    int32_t LoadRange(IItemList* target, const std::string& from, const std::string& to, int32_t cbbz,
                      bool checkTaxpayer, IItemList* faulty);
    // A field of the row with that ID; empty when absent.
    std::string ReadFieldText(int64_t id, const std::string& field);
    // Whether the table has the held amount column of that index
    // (AmountColumns order); an absent one is 0 on the item.
    bool HasAmount(int index) const { return hasAmount_[index]; }
    static const char* const AmountColumns[6];
    // The income-item code of that index (see TItem).
    const std::string& Code(uint32_t index) const { return codes_[index]; }
    // Forgets what it learnt about the table.
    void Reload() { columnsKnown_ = false; }

private:
    int32_t fail(const std::string& message);
    bool prepare(ComPtr<IDBMechanism>& db, int32_t& kjywrid);
    uint32_t codeIndex(std::string_view sdxm);
    bool claimed(const std::string& sdxm) const;

    ComPtr<IGlobalAccess> global_;
    ComPtr<TTaxNsrManager> taxNsrs_;
    TItemManagerConfig config_;
    ComPtr<IErrorInfo> error_;
    bool nameValid_;
    bool columnsKnown_ = false;
    bool hasAmount_[6] = {};
    std::deque<std::string> codes_;  // income-item codes seen, never dropped; items keep indexes
};

}  // namespace taxdecl::host
