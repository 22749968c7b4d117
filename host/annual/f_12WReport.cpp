/*
 * Holds the arithmetic and copying behind annual reports. Amounts enter the items of a T12WReport,
 * Complete derives each item's remaining amounts, and SumItems then adds the items into the
 * totals.
 */
#include "host/annual/f_12WReport.h"

namespace taxdecl::host {

// Position i names the column of v[i], so both orders must change together.
const char* const k12WAmountColumns[T12WIncome::Count] = {"JNSDE", "JWSDE", "SDEHJ", "YNSSDE", "YNSE",
                                                          "YKJSE", "DKSE",  "JMSE",  "YBSE",   "YTSE"};

bool T12WIncome::IsZero() const {
    for (const auto& a : v)
        if (a.Scaled() != 0) return false;
    return bz.empty();
}

// With v[4] to v[7] at 1000, 300, 100 and 50, v[8] becomes 550 and v[9] 0; with v[5] at 1200, v[9]
// becomes 350 and v[8] 0.
void T12WIncome::Complete() {
    v[2] = Currency::FromScaled(v[0].Scaled() + v[1].Scaled());
    const int64_t due = v[4].Scaled() - v[5].Scaled() - v[6].Scaled() - v[7].Scaled();
    v[8] = Currency::FromScaled(due > 0 ? due : 0);
    v[9] = Currency::FromScaled(due < 0 ? -due : 0);
}

void T12WIncome::Add(const T12WIncome& other) {
    for (size_t i = 0; i < Count; ++i) v[i] = Currency::FromScaled(v[i].Scaled() + other.v[i].Scaled());
}

// Inserts an empty item when the code is new, so even a lookup can grow the report.
ComPtr<T12WIncome> T12WReport::Item(const std::string& code) {
    auto& slot = items[code];
    if (!slot) slot = MakeCom<T12WIncome>();
    return slot;
}

// Builds a new totals object but keeps its remark.
void T12WReport::SumItems() {
    std::string bz = totals->bz;
    totals = MakeCom<T12WIncome>();
    totals->bz = bz;
    for (const auto& [code, item] : items) totals->Add(*item);
}

// Items and totals are copied deeply, so later changes do not reach o, which must be a different
// report.
void T12WReport::AssignFrom(const T12WReport& o) {
    kjywrid = o.kjywrid, nsrid = o.nsrid, zhts = o.zhts;
    sdnf = o.sdnf, xm = o.xm, zzlx = o.zzlx, zzhm = o.zzhm, nsrsbh = o.nsrsbh, gj = o.gj, zw = o.zw, zy = o.zy;
    lxdh = o.lxdh, jydwNsrsbh = o.jydwNsrsbh, jydwNsrmc = o.jydwNsrmc, jnyxlxdz = o.jnyxlxdz;
    jnjzdyzbm = o.jnjzdyzbm;
    sbzt = o.sbzt, sblx = o.sblx, sbcs = o.sbcs, fkbz = o.fkbz, fsbz = o.fsbz;
    wysbh = o.wysbh, fkxx = o.fkxx;
    auto copy = [](const T12WIncome& from) {
        auto to = MakeCom<T12WIncome>();
        to->v = from.v;
        to->bz = from.bz;
        return to;
    };
    totals = copy(*o.totals);
    items.clear();
    for (const auto& [code, item] : o.items) items[code] = copy(*item);
}

ComPtr<I12WReport> T12WReportList::Item(int32_t index) {
    return index < 0 || index >= Count() ? ComPtr<I12WReport>() : items[static_cast<size_t>(index)];
}

int32_t T12WReportList::IndexOfWYSBH(const std::string& wysbh) {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i]->GetWYSBH() == wysbh) return static_cast<int32_t>(i);
    return -1;
}

}  // namespace taxdecl::host
