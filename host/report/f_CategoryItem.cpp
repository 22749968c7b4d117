#include "host/report/f_CategoryItem.h"

#include "host/db/f_SqliteStatement.h"
#include "host/report/f_CategoryManager.h"

namespace taxdecl::host {

TCategoryItem::TCategoryItem(ComPtr<TCategoryManager> owner, int64_t id, int64_t nsrid, uint32_t code,
                             std::string packed)
    : owner_(std::move(owner)), id_(id), nsrid_(nsrid), code_(code), packed_(std::move(packed)) {}

void TCategoryItem::Pack(std::string& packed, uint8_t field, std::string_view value) {
    size_t n = value.size() > 0xFFFF ? 0xFFFF : value.size();
    packed += static_cast<char>(field);
    packed += static_cast<char>(n & 0xFF);
    packed += static_cast<char>(n >> 8);
    packed.append(value.data(), n);
}

bool TCategoryItem::held(uint8_t field, std::string& value) const {
    size_t at = 0;
    while (at + 3 <= packed_.size()) {
        auto f = static_cast<uint8_t>(packed_[at]);
        const size_t n = static_cast<size_t>(static_cast<uint8_t>(packed_[at + 1])) |
                         (static_cast<size_t>(static_cast<uint8_t>(packed_[at + 2])) << 8);
        if (f == field) {
            value.assign(packed_, at + 3, n);
            return true;
        }
        at += 3 + n;
    }
    return false;
}

ComPtr<ITaxNsr> TCategoryItem::GetTaxNsr() { return owner_->FindTaxNsr(nsrid_); }

Currency TCategoryItem::GetAmount() {
    auto v = Currency::Parse(GetFieldText("SRE"));
    return v ? *v : Currency();
}

Currency TCategoryItem::GetJCFY() {
    auto v = Currency::Parse(GetFieldText("FYKCBZ"));
    return v ? *v : Currency();
}

std::string TCategoryItem::GetSDXM() { return owner_->Code(code_); }

std::string TCategoryItem::GetFieldText(const std::string& field) {
    if (SameName(field, "ID")) return std::to_string(id_);
    if (SameName(field, "NSRID")) return std::to_string(nsrid_);
    if (SameName(field, "SDXM")) return owner_->Code(code_);
    int index = TCategoryManager::HeldFieldIndex(field);
    if (index >= 0) {
        // A held field the table lacks, or the row has NULL or empty, is
        // absent from the packed values.
        std::string value;
        return held(static_cast<uint8_t>(index), value) ? value : std::string();
    }
    return owner_->ReadFieldText(id_, field);
}

}  // namespace taxdecl::host
