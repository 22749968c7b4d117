// One income record of a detail table, as an item manager loads it. An
// item holds its row id, taxpayer id, income-item code and the amounts
// the generation rules read; any other field is read from its row when
// asked. It shares its taxpayer object with the other items of that
// taxpayer and has an error record only when it was found faulty. Items
// are made in blocks by their manager's loads (TObjectBlock).
#pragma once

#include <cstdint>
#include <string>

#include "frame/f_ReportIntf.h"
#include "host/taxnsr/f_ObjectBlock.h"

namespace taxdecl::host {

class TItemManager;

// The amounts an item holds; each is 0 when its table has no such column.
struct TItemAmounts {
    Currency SRE, FYKCBZ, YNSE, JMSE, QTTXF, YPJFYKCBZ;
};

// What the items of one block share: their manager (kept while any of
// them lives).
struct TItemShared {
    ComPtr<TItemManager> owner;
};

class TItem final : public TInterfaced<IItem> {
public:
    using TBlock = TObjectBlock<TItem, TItemShared>;
    // code: the index of the item's income-item code in the owner's store.
    TItem(TBlock* block, int64_t id, int64_t nsrid, uint32_t code, const TItemAmounts& amounts,
          ComPtr<ITaxNsr> taxNsr);

    // References count on the block.
    int32_t AddRef() override;
    int32_t Release() override;

    ComPtr<ITaxNsr> GetTaxNsr() override { return taxNsr_; }
    std::string GetNSRID() override { return std::to_string(nsrid_); }
    Currency GetAmount() override { return amounts_.SRE; }
    Currency GetJCFY() override { return amounts_.FYKCBZ; }
    // ID, NSRID, SDXM and the held amounts from memory (amounts as short
    // decimal text); any other field from the row, empty when the table
    // has no such column or the row is gone.
    std::string GetFieldText(const std::string& field) override;
    ComPtr<IErrorInfo> GetErrorInfo() override { return error_; }
    std::string GetSDXM() override { return SDXM(); }
    std::string GetSDYF() override { return GetFieldText("SDYF"); }
    std::string GetGH() override { return GetFieldText("GH"); }
    bool HasField(const std::string& field) override { return !GetFieldText(field).empty(); }

    // Records why the item is faulty: code 1 and the reason.
    void SetFaulty(const std::string& reason);
    int64_t ID() const { return id_; }
    int64_t NSRID() const { return nsrid_; }
    const std::string& SDXM() const;
    const TItemAmounts& Amounts() const { return amounts_; }
    // Host side: changes the held amounts; SaveItems writes them back.
    void SetAmounts(const TItemAmounts& amounts) { amounts_ = amounts; }
    TItemManager* Owner() const { return block_->Shared().owner.get(); }

private:
    uint32_t code_;  // first, so that it fills the base's tail padding
    TBlock* block_;
    int64_t id_;
    int64_t nsrid_;
    TItemAmounts amounts_;
    ComPtr<ITaxNsr> taxNsr_;
    ComPtr<IErrorInfo> error_;
};

}  // namespace taxdecl::host
