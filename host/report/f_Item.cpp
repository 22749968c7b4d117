/*
 * Implements an income item that lives in a block with its siblings. Reference counting goes to
 * the block, whose shared data leads to the manager; the manager turns the code index into text
 * and reads the fields the item does not hold. A field is looked up in memory first, and the row
 * is read only for other names.
 */
#include "host/report/f_Item.h"

#include "host/base/f_Names.h"
#include "host/config/f_HostErrorInfo.h"
#include "host/db/f_SqliteStatement.h"
#include "host/report/f_ItemManager.h"

namespace taxdecl::host {

TItem::TItem(TBlock* block, int64_t id, int64_t nsrid, uint32_t code, const TItemAmounts& amounts,
             ComPtr<ITaxNsr> taxNsr)
    : code_(code), block_(block), id_(id), nsrid_(nsrid), amounts_(amounts), taxNsr_(std::move(taxNsr)) {}

int32_t TItem::AddRef() { return block_->AddRef(); }

int32_t TItem::Release() { return block_->Release(); }

namespace {

// Currency::ToShort without its intermediate texts: "12.5", "3",
// "-0.0001" (the library asks for held amounts of every item).
std::string shortText(Currency c) {
    __int128 v = c.Scaled();
    const bool neg = v < 0;
    if (neg) v = -v;
    char buf[64];
    char* end = buf + sizeof buf;
    char* p = end;
    int frac = static_cast<int>(v % Currency::Scale);
    __int128 whole = v / Currency::Scale;
    if (frac != 0) {
        // For 0.05 the fraction is 500: stripping two zeros leaves 5 with digits 2, and the loop
        // below counts digits rather than stopping at zero, so it writes "05".
        int digits = 4;
        while (frac % 10 == 0) {
            frac /= 10;
            --digits;
        }
        for (int k = 0; k < digits; ++k, frac /= 10) *--p = static_cast<char>('0' + frac % 10);
        *--p = '.';
    }
    // Runs at least once, so that an amount below one still gets its leading "0".
    do {
        *--p = static_cast<char>('0' + static_cast<int>(whole % 10));
        whole /= 10;
    } while (whole != 0);
    if (neg) *--p = '-';
    return std::string(p, end);
}

}  // namespace

std::string TItem::GetFieldText(const std::string& field) {
    if (SameName(field, "ID")) return std::to_string(id_);
    if (SameName(field, "NSRID")) return std::to_string(nsrid_);
    if (SameName(field, "SDXM")) return SDXM();
    const Currency values[6] = {amounts_.SRE,  amounts_.FYKCBZ, amounts_.YNSE,
                                amounts_.JMSE, amounts_.QTTXF,  amounts_.YPJFYKCBZ};
    // The values stand in AmountColumns order. An absent column gives empty text, not "0", which
    // is what makes HasField false for it.
    for (int i = 0; i < 6; ++i)
        if (SameName(field, TItemManager::AmountColumns[i]))
            return Owner()->HasAmount(i) ? shortText(values[i]) : std::string();
    return Owner()->ReadFieldText(id_, UpperAscii(field));
}

const std::string& TItem::SDXM() const { return Owner()->Code(code_); }

void TItem::SetFaulty(const std::string& reason) {
    if (!error_) error_ = MakeCom<THostErrorInfo>();
    error_->SetError(1, reason);
}

}  // namespace taxdecl::host
