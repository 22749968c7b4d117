/*
 * Stores a table row's texts end to end in one string and answers lookups by column name from it.
 * A lookup upper-cases the name, finds the column number in the index shared by the load's rows,
 * and cuts the text out between two end offsets. Derived values are worked out on request from the
 * stored columns or the attached taxpayer.
 */
#include "host/report/f_TaxItem.h"

#include <algorithm>
#include <cctype>

#include "host/base/f_Names.h"

namespace taxdecl::host {
namespace {

Currency amountOf(const std::string& text) {
    auto v = Currency::Parse(text);
    return v ? *v : Currency();
}

}  // namespace

TTaxItem::TTaxItem(std::shared_ptr<const TTaxItemColumns> columns, const std::vector<std::string>& values,
                   ComPtr<ITaxNsr> taxNsr, std::string gjmc)
    : columns_(std::move(columns)), taxNsr_(std::move(taxNsr)), gjmc_(std::move(gjmc)) {
    // Sums the lengths first so that the packed string is allocated once. The values "12", "" and
    // "abc" give "12abc" with ends 2, 2 and 5; column 2 is then the 3 characters from offset 2.
    size_t size = 0;
    for (const auto& v : values) size += v.size();
    packed_.reserve(size);
    ends_.reserve(values.size());
    for (const auto& v : values) {
        packed_ += v;
        ends_.push_back(static_cast<uint32_t>(packed_.size()));
    }
}

// Expects a name already in upper case, as the index keys are. A column for which the row brought
// no value reads as empty, like an unknown one.
std::string TTaxItem::column(const std::string& upperName) const {
    auto it = columns_->Index.find(upperName);
    if (it == columns_->Index.end() || it->second >= ends_.size()) return {};
    uint32_t i = it->second;
    uint32_t begin = i == 0 ? 0 : ends_[i - 1];
    return packed_.substr(begin, ends_[i] - begin);
}

std::string TTaxItem::GetText(const std::string& name) {
    std::string key = UpperAscii(name);
    // Tested before the table's columns, so the net income is computed even if a table has a
    // column of that name.
    if (key == "JSRE") return GetAmount(key).ToShort();
    if (key == "GJMC") return gjmc_;
    if (columns_->Index.count(key)) return column(key);
    if (key == "GJ") return taxNsr_ ? taxNsr_->GetGJ() : std::string();
    return {};
}

Currency TTaxItem::GetAmount(const std::string& name) {
    std::string key = UpperAscii(name);
    // Reads both columns directly: SRE "5000" and MSSD "800" give 4200, and a missing one counts
    // as 0. GetText calls this method for JSRE, so going back through GetText with that key would
    // recurse without end.
    if (key == "JSRE") return amountOf(column("SRE")) - amountOf(column("MSSD"));
    return amountOf(GetText(key));
}

ComPtr<ITaxItem> TTaxItemList::Item(int32_t index) {
    if (index < 0 || index >= Count()) return {};
    return items_[static_cast<size_t>(index)];
}

}  // namespace taxdecl::host
