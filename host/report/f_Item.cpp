#include "host/report/f_Item.h"

#include <algorithm>
#include <cctype>

#include "host/config/f_HostErrorInfo.h"
#include "host/report/f_ItemManager.h"

namespace taxdecl::host {

TItem::TItem(TBlock* block, int64_t id, int64_t nsrid, uint32_t code, const TItemAmounts& amounts,
             ComPtr<ITaxNsr> taxNsr)
    : code_(code), block_(block), id_(id), nsrid_(nsrid), amounts_(amounts), taxNsr_(std::move(taxNsr)) {}

int32_t TItem::AddRef() { return block_->AddRef(); }

int32_t TItem::Release() { return block_->Release(); }

std::string TItem::GetFieldText(const std::string& field) {
    std::string name = field;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    if (name == "ID") return std::to_string(id_);
    if (name == "NSRID") return std::to_string(nsrid_);
    if (name == "SDXM") return SDXM();
    const Currency values[6] = {amounts_.SRE,  amounts_.FYKCBZ, amounts_.YNSE,
                                amounts_.JMSE, amounts_.QTTXF,  amounts_.YPJFYKCBZ};
    for (int i = 0; i < 6; ++i)
        if (name == TItemManager::AmountColumns[i]) return Owner()->HasAmount(i) ? values[i].ToShort() : std::string();
    return Owner()->ReadFieldText(id_, name);
}

const std::string& TItem::SDXM() const { return Owner()->Code(code_); }

void TItem::SetFaulty(const std::string& reason) {
    if (!error_) error_ = MakeCom<THostErrorInfo>();
    error_->SetError(1, reason);
}

}  // namespace taxdecl::host
