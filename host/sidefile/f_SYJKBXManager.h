// Commercial health insurance of the current agent (SYJKBXXX): per income
// month one row per insured person and policy, with the annual and
// monthly premium and the deduction of the period.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "frame/f_GlobalIntf.h"
#include "frame/f_SYJKBXBlockIntf.h"
#include "frame/f_SideFileIntf.h"

namespace taxdecl::host {

// The legal cap of the monthly premium that may be deducted: 200.00 yuan.
inline constexpr Currency SYJKBXMonthlyCap = Currency::FromYuan(200);

struct TSYJKBXValues {
    int64_t ID = 0;
    std::string XM, ZZLX, ZZHM, SYSBH;
    Currency NDBF, YDBF, BQKCJE;
};

class TSYJKBXRow final : public TInterfaced<ISYJKBXRow> {
public:
    explicit TSYJKBXRow(TSYJKBXValues values) : v_(std::move(values)) {}
    std::string GetXM() override { return v_.XM; }
    std::string GetZZLX() override { return v_.ZZLX; }
    std::string GetZZHM() override { return v_.ZZHM; }
    std::string GetSYSBH() override { return v_.SYSBH; }
    Currency GetNDBF() override { return v_.NDBF; }
    Currency GetYDBF() override { return v_.YDBF; }
    Currency GetBQKCJE() override { return v_.BQKCJE; }

private:
    TSYJKBXValues v_;
};

class TSYJKBXRowList final : public TInterfaced<ISYJKBXRowList> {
public:
    int32_t Count() override { return static_cast<int32_t>(rows_.size()); }
    ComPtr<ISYJKBXRow> Item(int32_t index) override;  // empty when out of range
    void Add(ComPtr<ISYJKBXRow> row) { rows_.push_back(std::move(row)); }

private:
    std::vector<ComPtr<ISYJKBXRow>> rows_;
};

class TSYJKBXCondition final : public TInterfaced<ISYJKBXCondition> {
public:
    TSYJKBXCondition(std::string sdyf, std::string bblb) : sdyf_(std::move(sdyf)), bblb_(std::move(bblb)) {}
    std::string GetSDYF() override { return sdyf_; }
    std::string GetBBLB() override { return bblb_; }

private:
    std::string sdyf_, bblb_;
};

class TSYJKBXKeyList final : public TInterfaced<ISYJKBXKeyList> {
public:
    int32_t Count() override { return static_cast<int32_t>(keys_.size()); }
    std::string Item(int32_t index) override;  // empty when out of range
    void Add(std::string key);
    bool Contains(const std::string& key) const { return index_.count(key) != 0; }

private:
    std::vector<std::string> keys_;
    std::unordered_set<std::string> index_;
};

// The entry of a row, as collected and verified: its document type and
// document number, "ZZLX:ZZHM".
std::string SYJKBXEntryKey(const std::string& zzlx, const std::string& zzhm);

// Rows belong to the current agent and are read in stored order. The
// condition's category does not narrow the rows (the insurance is part of
// every category's month). Failures leave code 1 and the reason in the
// error record.
class TSYJKBXManager final : public TInterfaced<ISYJKBXManager, ISYJKBXBlocks> {
public:
    explicit TSYJKBXManager(ComPtr<IGlobalAccess> global);

    ComPtr<IErrorInfo> GetErrorInfo() override { return error_; }
    // Forgets the month handed over (and the rows read for it) and clears
    // the error record.
    void Reset() override;
    ComPtr<ISYJKBXCondition> NewCondition(const std::string& sdyf, const std::string& bblb) override;
    ComPtr<ISYJKBXRowList> NewRowList() override;
    // The month VerifyEntry checks; its rows are read anew.
    void SetSDYF(const std::string& sdyf) override;
    ComPtr<ISYJKBXKeyList> NewKeyList() override;
    // keys: one entry per row of the condition's month, in stored order;
    // keys2 (may be empty): each taxpayer id (NSRID) of those rows once.
    // 0 or -1.
    int32_t CollectVerifyEntries(ISYJKBXCondition* condition, ISYJKBXKeyList* keys, IProgressView* view,
                                 ISYJKBXKeyList* keys2) override;
    // Every row of the handed-over month with that entry must have a
    // document number, premiums and deduction not below 0 and a monthly
    // premium of at most SYJKBXMonthlyCap. False with the reason otherwise,
    // also when no row has that entry. The month's rows (of the agent
    // current then) are read once, at the first entry after SetSDYF, Reset
    // or CollectVerifyEntries, and kept as each entry's verdict: a month's
    // check stays linear in its rows.
    bool VerifyEntry(const std::string& entry) override;
    // Appends the condition's month's rows to rows. Their number, or -1.
    int32_t LoadRows(ISYJKBXCondition* condition, ISYJKBXRowList* rows, IProgressView* view) override;
    // The check before declaring month: every row of the current agent's
    // month must belong to a taxpayer of the agent, and each person's
    // deductions of the period must lie between 0 and SYJKBXMonthlyCap in
    // total. 0 = passed (also without rows); 1 with the first failing
    // person's reason in the error record, -1 when the rows cannot be read.
    int32_t CheckMonth(const std::string& sdyf) override;

    // Each a query of its own, holding a block of rows at a time; the
    // verification holds only the failing entries of the month.
    ComPtr<ISYJKBXBlockReader> OpenRows(ISYJKBXCondition* condition) override;
    int32_t VerifyRows(ISYJKBXCondition* condition) override;

private:
    // The open query of the current agent's rows of month and report
    // category (every category's when bblb is empty), by ID; empty with
    // the reason recorded.
    ComPtr<IQuery> openRows(const std::string& sdyf, const std::string& bblb);
    // The current agent's rows of month and report category (every
    // category's when bblb is empty); false with the reason recorded.
    bool readRows(const std::string& sdyf, const std::string& bblb, std::vector<TSYJKBXValues>& rows,
                  std::vector<int64_t>* nsrids);
    // Each entry of sdyf_'s rows of the current agent, with the reason of
    // its first failing row (empty: every row passed); false with the
    // reason recorded when the rows cannot be read.
    bool loadVerdicts();

    ComPtr<IGlobalAccess> global_;
    ComPtr<IErrorInfo> error_;
    std::string sdyf_;
    // The verdicts of sdyf_, read at the first entry asked.
    bool verdictsLoaded_ = false;
    std::unordered_map<std::string, std::string> verdicts_;
};

}  // namespace taxdecl::host
