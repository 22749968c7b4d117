/*
 * Keeps one item's field values as a slice of a string shared by its whole block and answers
 * questions about fields from it. Pack writes the entries before the item exists, the constructor
 * appends them and notes the offset and length, and held walks them again. GetFieldText turns a
 * name into an index that picks the source: a member, the manager's code store, the table row or
 * the slice. The amount getters go through it, so they parse text on each call.
 */
#include "host/report/f_CategoryItem.h"

#include "host/report/f_CategoryManager.h"

namespace taxdecl::host {

TCategoryItem::TCategoryItem(TBlock* block, int64_t id, int64_t nsrid, uint32_t code, std::string_view packed)
    : code_(code), block_(block), id_(id), nsrid_(nsrid) {
    std::string& buffer = block_->Shared().packed;
    // Taken before the append, when the size is still the start of this slice. An offset stays
    // right when later items make the buffer reallocate; a pointer would not.
    packedAt_ = static_cast<uint32_t>(buffer.size());
    packedSize_ = static_cast<uint32_t>(packed.size());
    buffer.append(packed);
}

void TCategoryItem::Pack(std::string& packed, uint8_t field, std::string_view value) {
    size_t n = value.size() > 0xFFFF ? 0xFFFF : value.size();
    packed += static_cast<char>(field);
    // Low byte first: 300 bytes are written as 0x2C 0x01, which held reads back as 44 + 256.
    packed += static_cast<char>(n & 0xFF);
    packed += static_cast<char>(n >> 8);
    packed.append(value.data(), n);
}

bool TCategoryItem::held(uint8_t field, std::string_view& value) const {
    const std::string_view packed = std::string_view(block_->Shared().packed).substr(packedAt_, packedSize_);
    size_t at = 0;
    while (at + 3 <= packed.size()) {
        auto f = static_cast<uint8_t>(packed[at]);
        const size_t n = static_cast<size_t>(static_cast<uint8_t>(packed[at + 1])) |
                         (static_cast<size_t>(static_cast<uint8_t>(packed[at + 2])) << 8);
        if (f == field) {
            // This view points into the block's buffer and holds only until that buffer changes,
            // so GetFieldText copies it at once.
            value = packed.substr(at + 3, n);
            return true;
        }
        at += 3 + n;
    }
    return false;
}

ComPtr<ITaxNsr> TCategoryItem::GetTaxNsr() { return owner()->FindTaxNsr(nsrid_); }

Currency TCategoryItem::GetAmount() {
    auto v = Currency::Parse(GetFieldText("SRE"));
    return v ? *v : Currency();
}

Currency TCategoryItem::GetJCFY() {
    auto v = Currency::Parse(GetFieldText("FYKCBZ"));
    return v ? *v : Currency();
}

std::string TCategoryItem::GetSDXM() { return owner()->Code(code_); }

std::string TCategoryItem::GetFieldText(const std::string& field) {
    const int index = TCategoryManager::FieldIndex(field);
    switch (index) {
        case TCategoryManager::FieldID: return std::to_string(id_);
        case TCategoryManager::FieldNSRID: return std::to_string(nsrid_);
        case TCategoryManager::FieldSDXM: return owner()->Code(code_);
        case TCategoryManager::FieldOther: return owner()->ReadFieldText(id_, field);
        default: {
            // A held field the table lacks, or the row has NULL or empty, is
            // absent from the packed values.
            std::string_view value;
            return held(static_cast<uint8_t>(index), value) ? std::string(value) : std::string();
        }
    }
}

bool TCategoryItem::HasField(const std::string& field) {
    const int index = TCategoryManager::FieldIndex(field);
    if (index >= 0) {
        std::string_view value;
        return held(static_cast<uint8_t>(index), value) && !value.empty();
    }
    // For a field that is neither held nor an id or code, this costs a query for the row.
    return !GetFieldText(field).empty();
}

}  // namespace taxdecl::host
