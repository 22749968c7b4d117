#include "host/taxnsr/f_TaxNsr.h"

#include <algorithm>
#include <cctype>
#include <exception>

namespace taxdecl::host {
namespace {

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

}  // namespace

TTaxNsr::TTaxNsr(TBlock* block, const TTaxNsrRow& row)
    : block_(block), nsrid_(row.NSRID), tdhybz_(row.TDHYBZ) {
    constexpr size_t limit = UINT16_MAX;
    std::string& texts = block_->Shared().texts;
    textAt_ = static_cast<uint32_t>(texts.size());
    const std::string_view parts[TextCount] = {row.XM, row.ZZLX, row.ZZHM, row.NSRSBH, row.GJ, row.RZSJ, row.LZSJ};
    size_t used = 0;
    for (int i = 0; i < TextCount; ++i) {
        std::string_view part = parts[i].substr(0, limit - used);
        texts.append(part);
        used += part.size();
        ends_[i] = static_cast<uint16_t>(used);
    }
    if (row.SFJWRY) flags_ |= Foreign;
    if (row.employee) flags_ |= Employee;
    if (row.rzsj == TTaxNsrRow::DateBlob) flags_ |= RzsjBlob;
    if (row.rzsj == TTaxNsrRow::DateText) flags_ |= RzsjText;
    if (row.lzsj == TTaxNsrRow::DateBlob) flags_ |= LzsjBlob;
    if (row.lzsj == TTaxNsrRow::DateText) flags_ |= LzsjText;
}

bool TTaxNsr::EmployedIn(std::string_view firstDay, std::string_view lastDay) const {
    if (!(flags_ & Employee)) return false;
    // A blob sorts after any text: never on/before the last day, always
    // on/after the first.
    if (flags_ & RzsjBlob) return false;
    if ((flags_ & RzsjText) && Text(RZSJ).compare(lastDay) > 0) return false;
    if ((flags_ & LzsjText) && Text(LZSJ).compare(firstDay) < 0) return false;
    return true;
}

std::string TTaxNsr::GetValue(const std::string& column) {
    std::string name = upper(column);
    if (name == "NSRID") return GetNSRID();
    if (name == "KJYWRID") return std::to_string(KJYWRID());
    if (name == "XM") return GetXM();
    if (name == "ZZLX") return GetZZLX();
    if (name == "ZZHM") return GetZZHM();
    if (name == "NSRSBH") return GetNSRSBH();
    if (name == "GJ") return GetGJ();
    if (name == "SFJWRY") return IsForeign() ? "1" : "0";
    try {
        const auto& global = block_->Shared().global;
        auto db = global ? global->GetDB() : ComPtr<IDBMechanism>();
        if (!db) return {};
        // The column is looked up among the row's fields, never pasted.
        auto q = db->NewQuery("SELECT * FROM NSRJCXXZB WHERE KJYWRID = :KJYWRID AND NSRID = :NSRID");
        if (!q) return {};
        q->SetParamInteger("KJYWRID", KJYWRID());
        q->SetParamInteger("NSRID", nsrid_);
        if (!q->Open() || q->Eof()) return {};
        int32_t index = q->FieldIndex(name);
        if (index < 0 || q->IsNull(index)) return {};
        return q->AsString(index);
    } catch (const std::exception&) {
        return {};
    }
}

ComPtr<ITaxNsr> TTaxNsrList::Item(int32_t index) {
    if (index < 0 || index >= Count()) return {};
    return items_[static_cast<size_t>(index)];
}

void TTaxNsrList::Add(ITaxNsr* item) {
    if (item) items_.emplace_back(item);
}

}  // namespace taxdecl::host
