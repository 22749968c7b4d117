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

TTaxNsr::TTaxNsr(ComPtr<IGlobalAccess> global, const TTaxNsrValues& v)
    : kjywrid_(v.KJYWRID), global_(std::move(global)), nsrid_(v.NSRID), foreign_(v.SFJWRY), tdhybz_(v.TDHYBZ) {
    constexpr size_t limit = UINT16_MAX;
    const std::string* parts[5] = {&v.XM, &v.ZZLX, &v.ZZHM, &v.NSRSBH, &v.GJ};
    size_t total = 0;
    for (auto* p : parts) total += p->size();
    packed_.reserve(std::min(total, limit));
    for (int i = 0; i < 5; ++i) {
        packed_ += parts[i]->substr(0, limit - packed_.size());
        ends_[i] = static_cast<uint16_t>(packed_.size());
    }
}

std::string TTaxNsr::text(int i) const {
    size_t begin = i == 0 ? 0 : ends_[i - 1];
    return packed_.substr(begin, ends_[i] - begin);
}

bool TTaxNsr::Same(const TTaxNsrValues& v) const {
    if (v.NSRID != nsrid_ || v.KJYWRID != kjywrid_ || v.TDHYBZ != tdhybz_ || v.SFJWRY != foreign_) return false;
    const std::string* parts[5] = {&v.XM, &v.ZZLX, &v.ZZHM, &v.NSRSBH, &v.GJ};
    size_t begin = 0;
    for (int i = 0; i < 5; ++i) {
        if (packed_.compare(begin, ends_[i] - begin, *parts[i]) != 0) return false;
        begin = ends_[i];
    }
    return true;
}

std::string TTaxNsr::GetValue(const std::string& column) {
    std::string name = upper(column);
    if (name == "NSRID") return GetNSRID();
    if (name == "KJYWRID") return std::to_string(kjywrid_);
    if (name == "XM") return text(0);
    if (name == "ZZLX") return text(1);
    if (name == "ZZHM") return text(2);
    if (name == "NSRSBH") return text(3);
    if (name == "GJ") return text(4);
    if (name == "SFJWRY") return foreign_ ? "1" : "0";
    try {
        auto db = global_ ? global_->GetDB() : ComPtr<IDBMechanism>();
        if (!db) return {};
        // The column is looked up among the row's fields, never pasted.
        auto q = db->NewQuery("SELECT * FROM NSRJCXXZB WHERE KJYWRID = :KJYWRID AND NSRID = :NSRID");
        if (!q) return {};
        q->SetParamInteger("KJYWRID", kjywrid_);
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
