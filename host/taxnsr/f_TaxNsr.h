// One taxpayer (an NSRJCXXZB row) and a list of taxpayers. A taxpayer
// holds only the values the library asks for by getter; any other column
// is read from its row when asked (GetValue), so a cache of many
// taxpayers stays small.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "f_GlobalIntf.h"
#include "f_TaxNsrIntf.h"

namespace taxdecl::host {

// The held values of a taxpayer row.
struct TTaxNsrValues {
    int32_t KJYWRID = 0;
    int64_t NSRID = 0;
    std::string XM, ZZLX, ZZHM, NSRSBH, GJ;
    bool SFJWRY = false;
    int32_t TDHYBZ = 0;
};

class TTaxNsr final : public TInterfaced<ITaxNsr> {
public:
    // global: where GetValue finds the database for columns not held.
    TTaxNsr(ComPtr<IGlobalAccess> global, const TTaxNsrValues& values);

    std::string GetNSRID() override { return std::to_string(nsrid_); }
    std::string GetXM() override { return text(0); }
    std::string GetZZLX() override { return text(1); }
    std::string GetZZHM() override { return text(2); }
    std::string GetNSRSBH() override { return text(3); }
    std::string GetGJ() override { return text(4); }
    bool IsForeign() override { return foreign_; }
    int32_t GetTDHYBZ() override { return tdhybz_; }
    // Held columns from memory; others from the row (empty when the
    // column or the row does not exist, or the read fails).
    std::string GetValue(const std::string& column) override;

    int64_t NSRID() const { return nsrid_; }
    int32_t KJYWRID() const { return kjywrid_; }
    // True when the held values equal these (the row did not change).
    bool Same(const TTaxNsrValues& v) const;

private:
    std::string text(int i) const;

    // Ordered for a small object: kjywrid_ fills the base's tail padding.
    int32_t kjywrid_;
    ComPtr<IGlobalAccess> global_;
    int64_t nsrid_;
    // XM, ZZLX, ZZHM, NSRSBH, GJ packed one after another; ends_[i] is
    // where text i ends (texts past 65535 bytes in all are cut).
    std::string packed_;
    uint16_t ends_[5];
    bool foreign_;
    int32_t tdhybz_;
};

class TTaxNsrList final : public TInterfaced<ITaxNsrList> {
public:
    int32_t Count() override { return static_cast<int32_t>(items_.size()); }
    ComPtr<ITaxNsr> Item(int32_t index) override;  // empty when out of range
    void Add(ITaxNsr* item) override;              // a null item is ignored
    void Clear() override { items_.clear(); }
    void Reserve(size_t n) { items_.reserve(n); }

private:
    std::vector<ComPtr<ITaxNsr>> items_;
};

}  // namespace taxdecl::host
