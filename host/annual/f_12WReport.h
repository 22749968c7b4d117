// The reference host's annual report objects: one taxpayer's report of
// one year with his amounts per annual income item, and the list the user
// selects from.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "frame/f_12WReportIntf.h"

namespace taxdecl::host {

// The ten amounts in column order (JNSDE ... YTSE) and the remark.
class T12WIncome final : public TInterfaced<I12WIncome> {
public:
    static constexpr size_t Count = 10;
    std::array<Currency, Count> v{};
    std::string bz;

    Currency GetJnsde() override { return v[0]; }
    Currency GetJwsde() override { return v[1]; }
    Currency GetSdehj() override { return v[2]; }
    Currency GetYnssde() override { return v[3]; }
    Currency GetYnse() override { return v[4]; }
    Currency GetYkjse() override { return v[5]; }
    Currency GetDkse() override { return v[6]; }
    Currency GetJmse() override { return v[7]; }
    Currency GetYbse() override { return v[8]; }
    Currency GetYtse() override { return v[9]; }
    std::string GetBz() override { return bz; }
    void SetJnsde(Currency x) override { v[0] = x; }
    void SetJwsde(Currency x) override { v[1] = x; }
    void SetSdehj(Currency x) override { v[2] = x; }
    void SetYnssde(Currency x) override { v[3] = x; }
    void SetYnse(Currency x) override { v[4] = x; }
    void SetYkjse(Currency x) override { v[5] = x; }
    void SetDkse(Currency x) override { v[6] = x; }
    void SetJmse(Currency x) override { v[7] = x; }
    void SetYbse(Currency x) override { v[8] = x; }
    void SetYtse(Currency x) override { v[9] = x; }
    void SetBz(const std::string& x) override { bz = x; }

    bool IsZero() const;
    // Income total = within + outside China; tax still to pay and to
    // refund from payable minus withheld, credit and reduction.
    void Complete();
    void Add(const T12WIncome& other);
};

// The amount columns of the annual tables, in T12WIncome's order.
extern const char* const k12WAmountColumns[T12WIncome::Count];

class T12WReport final : public TInterfaced<I12WReport> {
public:
    int32_t kjywrid = 0, nsrid = 0, zhts = 0;
    std::string sdnf, xm, zzlx, zzhm, nsrsbh, gj, zw, zy, lxdh, jydwNsrsbh, jydwNsrmc, jnyxlxdz, jnjzdyzbm;
    int32_t sbzt = 0, sblx = 0, sbcs = 1, fkbz = 0, fsbz = 1;
    std::string wysbh, fkxx;
    ComPtr<T12WIncome> totals = MakeCom<T12WIncome>();
    std::map<std::string, ComPtr<T12WIncome>> items;  // by annual item code

    // The item's amounts, made (zero) when missing.
    ComPtr<T12WIncome> Item(const std::string& code);
    // The totals as the sums of the items.
    void SumItems();
    // Takes every value of other (items too).
    void AssignFrom(const T12WReport& other);

    int32_t GetKJYWRID() override { return kjywrid; }
    int32_t GetNSRID() override { return nsrid; }
    std::string GetSDNF() override { return sdnf; }
    std::string GetNSRXM() override { return xm; }
    std::string GetZZLX() override { return zzlx; }
    std::string GetZZHM() override { return zzhm; }
    std::string GetNSRSBH() override { return nsrsbh; }
    std::string GetGJ() override { return gj; }
    std::string GetZW() override { return zw; }
    std::string GetZY() override { return zy; }
    std::string GetLXDH() override { return lxdh; }
    std::string GetJYDWNSRSBH() override { return jydwNsrsbh; }
    std::string GetJYDWNSRMC() override { return jydwNsrmc; }
    int32_t GetZHTS() override { return zhts; }
    std::string GetJNYXLXDZ() override { return jnyxlxdz; }
    std::string GetJNJZDYZBM() override { return jnjzdyzbm; }
    ComPtr<I12WIncome> GetHJSD() override { return totals; }
    int32_t GetSBZT() override { return sbzt; }
    void SetSBZT(int32_t v) override { sbzt = v; }
    int32_t GetSBLX() override { return sblx; }
    void SetSBLX(int32_t v) override { sblx = v; }
    int32_t GetSBCS() override { return sbcs; }
    void SetSBCS(int32_t v) override { sbcs = v; }
    std::string GetWYSBH() override { return wysbh; }
    void SetWYSBH(const std::string& v) override { wysbh = v; }
    int32_t GetFKBZ() override { return fkbz; }
    void SetFKBZ(int32_t v) override { fkbz = v; }
    int32_t GetFSBZ() override { return fsbz; }
    void SetFSBZ(int32_t v) override { fsbz = v; }
    std::string GetSBFKXX() override { return fkxx; }
    void SetSBFKXX(const std::string& v) override { fkxx = v; }
};

class T12WReportList final : public TInterfaced<I12WReportList> {
public:
    std::vector<ComPtr<I12WReport>> items;
    int32_t Count() override { return static_cast<int32_t>(items.size()); }
    ComPtr<I12WReport> Item(int32_t index) override;
    void Add(I12WReport* report) override { items.emplace_back(report); }
    int32_t IndexOfWYSBH(const std::string& wysbh) override;
};

}  // namespace taxdecl::host
