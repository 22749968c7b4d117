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

#include "frame/f_ItemStreamIntf.h"
#include "host/report/f_DetailItemManager.h"

namespace taxdecl::host {

struct TCategoryConfig {
    std::string Name;                // name for people
    std::string Table;               // a plain SQL name (letters, digits, _)
    std::vector<std::string> Codes;  // the category's income-item codes
};

class TRowReader;

class TCategoryManager final : public TDetailItemManager, public IItemStream {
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

    // IItemStream: the current month's rows straight from the query, no
    // item made.
    int32_t StreamItems(const std::vector<std::string>& fields, IItemRowSink* sink) override;
    HResult QueryInterface(const TGUID& iid, void** out) override {
        return TDetailItemManager::QueryInterface(iid, out);
    }
    int32_t AddRef() override { return TDetailItemManager::AddRef(); }
    int32_t Release() override { return TDetailItemManager::Release(); }

protected:
    void* QueryExtra(const TGUID& iid) override {
        return iid == IItemStream::IID ? static_cast<IItemStream*>(this) : nullptr;
    }

private:
    // Which held fields the table has (columns_).
    void knowColumns(IDBMechanism* db);
    // Runs the months' query with columns after ID, NSRID and SDXM and
    // hands take(row, sdxm) each row of this category's codes. 0; 1 when
    // take answered false; -1 with the reason recorded.
    template <class Take>
    int32_t scanMonths(const std::string& from, const std::string& to, const std::vector<std::string>& columns,
                       Take&& take);

    // Appends the months' items to target, in row order. 0, or -1 with
    // the reason in the error record.
    int32_t loadMonths(IItemList* target, const std::string& from, const std::string& to, bool checkTaxpayer,
                       IItemList* faulty) override;

    TCategoryConfig config_;
    std::vector<int> columns_;  // held field indexes the table has
    std::shared_ptr<TTableMonthCodes> monthCodes_;
};

}  // namespace taxdecl::host
