// The specific-industry manager: the item manager of TSHYGZXJB that the
// generation uses, and the deduction details of the report's attachment
// (ITaxTDHYManager), one item per row of the current agent and month.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/f_ItemStreamIntf.h"
#include "frame/f_ReportIntf.h"
#include "host/report/f_ItemManager.h"
#include "host/taxnsr/f_ObjectBlock.h"

namespace taxdecl::host {

class TTDHYItem;
// What the rows of one block share: their employee numbers, one after
// another.
struct TTDHYItemShared {
    std::string texts;
};

class TTDHYManager final : public TInterfaced<IItemManager, ITaxTDHYManager, ITDHYItemStream> {
public:
    TTDHYManager(ComPtr<IGlobalAccess> global, ComPtr<TItemManager> items);
    ~TTDHYManager() override;

    // IItemManager: the rows of TSHYGZXJB, as the table's item manager.
    ComPtr<IErrorInfo> GetErrorInfo() override { return error_; }
    std::string GetSDXM() override { return items_->GetSDXM(); }
    std::string GetName() override { return items_->GetName(); }
    std::string GetTableName() override { return items_->GetTableName(); }
    ComPtr<IItemList> NewItemList() override { return items_->NewItemList(); }
    ComPtr<IItemCondition> NewCondition() override { return items_->NewCondition(); }
    int32_t LoadItems(IItemList* target, bool checkTaxpayer, IItemList* faulty, IProgressView* view, int32_t arg1,
                      int32_t arg2) override;
    int32_t ListNoIncomeTaxNsr(ITaxNsrList* list, bool first, IProgressView* view, const std::string& month) override;
    int32_t SaveItems(IItemList* items, const std::string& params, IProgressView* view) override;
    int32_t LoadItemsByCondition(IItemList* target, IItemCondition* condition, IProgressView* view) override;

    // ITaxTDHYManager: the rows of the month, in stored order.
    int32_t LoadTDHYItems(const std::string& sdyf) override;
    int32_t GetTDHYCount() override { return static_cast<int32_t>(loaded_.size()); }
    ComPtr<IInterface> GetTDHYItem(int32_t index) override;
    // ITDHYItemStream: the same rows straight from the query, none kept.
    int32_t StreamTDHYItems(const std::string& sdyf, ITDHYRowSink* sink) override;

    void Reload() { items_->Reload(); }

private:
    // The item manager's answer, with its reason copied into this error
    // record (the one both interfaces share).
    int32_t relay(int32_t result);
    static void drop(std::vector<TTDHYItem*>& items, std::vector<TObjectBlock<TTDHYItem, TTDHYItemShared>*>& blocks);

    ComPtr<IGlobalAccess> global_;
    ComPtr<TItemManager> items_;
    ComPtr<IErrorInfo> error_;
    // The rows of the last load; blocks_ keeps one reference on each of
    // their blocks.
    std::vector<TTDHYItem*> loaded_;
    std::vector<TObjectBlock<TTDHYItem, TTDHYItemShared>*> blocks_;
};

}  // namespace taxdecl::host
