// One income record of an attachment category, as a category manager
// loads it: its ids, income-item code and the values of the category's
// attachment fields, held in one packed text (field index, length,
// bytes) so that a month of many rows stays small. A field the load did
// not read is read from the record's row when asked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "frame/f_ReportIntf.h"

namespace taxdecl::host {

class TCategoryManager;

class TCategoryItem final : public TInterfaced<IItem> {
public:
    // code: the index of the income-item code in the owner's store;
    // packed: the held fields (see Pack).
    TCategoryItem(ComPtr<TCategoryManager> owner, int64_t id, int64_t nsrid, uint32_t code, std::string packed);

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
    bool HasField(const std::string& field) override { return !GetFieldText(field).empty(); }

    // Appends one held field to a packed text (values up to 64 KiB - 1).
    static void Pack(std::string& packed, uint8_t field, std::string_view value);

private:
    // The held value of a field index; false when the record lacks it.
    bool held(uint8_t field, std::string& value) const;

    ComPtr<TCategoryManager> owner_;
    int64_t id_;
    int64_t nsrid_;
    uint32_t code_;
    std::string packed_;
};

}  // namespace taxdecl::host
