// The item manager of one income category of the report attachment: the
// month's rows of its income-item codes in one detail table. A load is
// one query that reads, besides the ids, every attachment field the
// table has, so that the values the attachment asks of each item come
// from memory. Loads cover partition CBBZ 0 of the current agent and
// the declaration-information service's current income month; they do
// not check the taxpayers (LoadItems ignores checkTaxpayer and faulty).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/report/f_DetailItemManager.h"

namespace taxdecl::host {

struct TCategoryConfig {
    std::string Name;                // name for people
    std::string Table;               // a plain SQL name (letters, digits, _)
    std::vector<std::string> Codes;  // the category's income-item codes
};

// The income-item codes of one table's rows of some months, as the first
// category load over them found them: the other categories of that table
// whose codes are not among them need not read the table again (it is
// scanned whole for a month). Kept while the database is unchanged.
struct TTableMonthCodes {
    bool known = false;
    int32_t kjywrid = 0;
    std::string from, to;
    std::pair<int64_t, int64_t> stamp{-1, -1};
    std::vector<std::string> codes;
};

class TCategoryManager final : public TDetailItemManager {
public:
    // monthCodes: shared by the category managers of the same table (a
    // manager of its own when none is given).
    TCategoryManager(ComPtr<IGlobalAccess> global, ComPtr<TTaxNsrManager> taxNsrs, TCategoryConfig config,
                     std::shared_ptr<TTableMonthCodes> monthCodes = {});

    std::string GetSDXM() override { return config_.Codes.empty() ? std::string() : config_.Codes.front(); }
    // Not offered by a category manager: -1.
    int32_t ListNoIncomeTaxNsr(ITaxNsrList* list, bool first, IProgressView* view, const std::string& month) override;
    int32_t SaveItems(IItemList* items, const std::string& params, IProgressView* view) override;

    const std::vector<std::string>& Codes() const { return config_.Codes; }
    // The fields a load holds in memory, by index; -1 for another name.
    static int HeldFieldIndex(std::string_view field);
    // A field name (without regard to case) as an item answers it: a held
    // field's index, or one of these.
    enum : int { FieldOther = -1, FieldID = -2, FieldNSRID = -3, FieldSDXM = -4 };
    static int FieldIndex(std::string_view field);
    ComPtr<ITaxNsr> FindTaxNsr(int64_t nsrid);

private:
    // Appends the months' items to target, in row order. 0, or -1 with
    // the reason in the error record.
    int32_t loadMonths(IItemList* target, const std::string& from, const std::string& to, bool checkTaxpayer,
                       IItemList* faulty) override;

    TCategoryConfig config_;
    std::vector<int> columns_;  // held field indexes the table has
    std::shared_ptr<TTableMonthCodes> monthCodes_;
};

}  // namespace taxdecl::host
