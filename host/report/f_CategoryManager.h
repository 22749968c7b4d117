// The item manager of one income category of the report attachment: the
// month's rows of its income-item codes in one detail table. A load is
// one query that reads, besides the ids, every attachment field the
// table has, so that the values the attachment asks of each item come
// from memory. Loads cover partition CBBZ 0 of the current agent and
// the declaration-information service's current income month; they do
// not check the taxpayers (LoadItems ignores checkTaxpayer and faulty).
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

struct TCategoryConfig {
    std::string Name;                // name for people
    std::string Table;               // a plain SQL name (letters, digits, _)
    std::vector<std::string> Codes;  // the category's income-item codes
};

class TCategoryManager final : public TInterfaced<IItemManager> {
public:
    TCategoryManager(ComPtr<IGlobalAccess> global, ComPtr<TTaxNsrManager> taxNsrs, TCategoryConfig config);

    ComPtr<IErrorInfo> GetErrorInfo() override { return error_; }
    std::string GetSDXM() override { return config_.Codes.empty() ? std::string() : config_.Codes.front(); }
    std::string GetName() override { return config_.Name; }
    std::string GetTableName() override { return config_.Table; }
    ComPtr<IItemList> NewItemList() override;
    ComPtr<IItemCondition> NewCondition() override;
    // Appends the month's items to target, in row order. 0, or -1 with
    // the reason in the error record.
    int32_t LoadItems(IItemList* target, bool checkTaxpayer, IItemList* faulty, IProgressView* view, int32_t arg1,
                      int32_t arg2) override;
    // Not offered by a category manager: -1.
    int32_t ListNoIncomeTaxNsr(ITaxNsrList* list, bool first, IProgressView* view, const std::string& month) override;
    int32_t SaveItems(IItemList* items, const std::string& params, IProgressView* view) override;
    // The rows of the condition's months.
    int32_t LoadItemsByCondition(IItemList* target, IItemCondition* condition, IProgressView* view) override;

    const std::vector<std::string>& Codes() const { return config_.Codes; }
    // The fields a load holds in memory, by index; -1 for another name.
    static int HeldFieldIndex(std::string_view field);
    // A field of the row with that ID; empty when absent.
    std::string ReadFieldText(int64_t id, const std::string& field);
    ComPtr<ITaxNsr> FindTaxNsr(int64_t nsrid);
    const std::string& Code(uint32_t index) const { return codes_[index]; }
    // Forgets what it learnt about the table.
    void Reload() { columnsKnown_ = false; }

private:
    int32_t fail(const std::string& message);
    int32_t load(IItemList* target, const std::string& from, const std::string& to);
    uint32_t codeIndex(std::string_view sdxm);

    ComPtr<IGlobalAccess> global_;
    ComPtr<TTaxNsrManager> taxNsrs_;
    TCategoryConfig config_;
    ComPtr<IErrorInfo> error_;
    bool nameValid_;
    bool columnsKnown_ = false;
    std::vector<int> columns_;       // held field indexes the table has
    std::deque<std::string> codes_;  // income-item codes seen; items keep indexes
};

}  // namespace taxdecl::host
