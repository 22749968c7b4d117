// One income record of an attachment category, as a category manager
// loads it: its ids, income-item code and the values of the category's
// attachment fields, held packed (field index, length, bytes) in one
// buffer of its block, so that a month of many rows stays small and
// takes few allocations. Items are made in blocks by their manager's
// loads (TObjectBlock). A field the load did not read is read from the
// record's row when asked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "frame/f_ReportIntf.h"
#include "host/taxnsr/f_ObjectBlock.h"

namespace taxdecl::host {

class TCategoryManager;

// What the items of one block share: their manager (kept while any of
// them lives) and their packed values, one item's after another.
struct TCategoryItemShared {
    ComPtr<TCategoryManager> owner;
    std::string packed;
};

class TCategoryItem final : public TInterfaced<IItem> {
public:
    using TBlock = TObjectBlock<TCategoryItem, TCategoryItemShared>;
    // code: the index of the income-item code in the owner's store;
    // packed: the held fields (see Pack), appended to the block's buffer.
    TCategoryItem(TBlock* block, int64_t id, int64_t nsrid, uint32_t code, std::string_view packed);

    // References count on the block.
    int32_t AddRef() override { return block_->AddRef(); }
    int32_t Release() override { return block_->Release(); }

    ComPtr<ITaxNsr> GetTaxNsr() override;
    std::string GetNSRID() override { return std::to_string(nsrid_); }
    Currency GetAmount() override;  // SRE
    Currency GetJCFY() override;    // FYKCBZ
    // ID, NSRID, SDXM and the held fields from memory; any other field
    // from the row (empty when the table has no such column).
    std::string GetFieldText(const std::string& field) override;
    ComPtr<IErrorInfo> GetErrorInfo() override { return {}; }
    std::string GetSDXM() override;
    std::string GetSDYF() override { return GetFieldText("SDYF"); }
    std::string GetGH() override { return GetFieldText("GH"); }
    bool HasField(const std::string& field) override;

    // Appends one held field to a packed text (values up to 64 KiB - 1).
    static void Pack(std::string& packed, uint8_t field, std::string_view value);

private:
    TCategoryManager* owner() const { return block_->Shared().owner.get(); }
    // The held value of a field index; false when the record lacks it.
    bool held(uint8_t field, std::string_view& value) const;

    uint32_t code_;  // first, so that it fills the base's tail padding
    TBlock* block_;
    int64_t id_;
    int64_t nsrid_;
    uint32_t packedAt_;  // where the item's values start in the block's buffer
    uint32_t packedSize_;
};

}  // namespace taxdecl::host
