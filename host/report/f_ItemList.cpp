/*
 * Keeps income items in the order added and totals YNSE minus JMSE over them.
 */
#include "host/report/f_ItemList.h"

#include "host/report/f_Item.h"

namespace taxdecl::host {

ComPtr<IItem> TItemList::Item(int32_t index) {
    if (index < 0 || index >= Count()) return {};
    return items_[static_cast<size_t>(index)];
}

void TItemList::Add(IItem* item) {
    if (item) items_.emplace_back(item);
}

Currency TItemList::GetTotalYKJSE() {
    Currency total;
    for (const auto& item : items_) {
        if (auto* own = dynamic_cast<TItem*>(item.get())) {
            total += own->Amounts().YNSE - own->Amounts().JMSE;
        } else {
            // An item of another class is read through its field text; text that does not parse
            // counts as zero, so the other amount still enters the total.
            total += Currency::Parse(item->GetFieldText("YNSE")).value_or(Currency()) -
                     Currency::Parse(item->GetFieldText("JMSE")).value_or(Currency());
        }
    }
    return total;
}

}  // namespace taxdecl::host
