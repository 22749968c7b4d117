// A list of income records.
#pragma once

#include <vector>

#include "frame/f_ReportIntf.h"

namespace taxdecl::host {

class TItemList final : public TInterfaced<IItemList> {
public:
    int32_t Count() override { return static_cast<int32_t>(items_.size()); }
    ComPtr<IItem> Item(int32_t index) override;  // empty when out of range
    void Add(IItem* item) override;              // a null item is ignored
    void Clear() override { items_.clear(); }
    // Sum of YNSE - JMSE over the items (the held amounts of this host's
    // items; the YNSE and JMSE fields of any other item).
    Currency GetTotalYKJSE() override;

    void Reserve(size_t n) { items_.reserve(n); }
    void AddOwned(ComPtr<IItem> item) { items_.push_back(std::move(item)); }

private:
    std::vector<ComPtr<IItem>> items_;
};

// Appends a loaded item to target; own is target when it is a list of
// this host (which takes the reference without counting it again).
inline void AppendItem(IItemList* target, TItemList* own, ComPtr<IItem> item) {
    if (own)
        own->AddOwned(std::move(item));
    else
        target->Add(item.get());
}

}  // namespace taxdecl::host
