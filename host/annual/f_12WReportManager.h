// The reference host's annual report manager: the current agent's annual
// reports over the annual tables, their data store and new numbers.
#pragma once

#include <optional>
#include <string>

#include "frame/f_12WReportIntf.h"
#include "frame/f_DBIntf.h"
#include "host/annual/f_12WReport.h"
#include "host/core/f_GlobalAccess.h"

namespace taxdecl::host {

class T12WReportDBManager final : public TInterfaced<I12WReportDBManager> {
public:
    explicit T12WReportDBManager(ComPtr<IDBMechanism> db);
    ComPtr<IErrorInfo> GetErrorInfo() override { return error_; }
    // In one transaction: the report row (inserted or replaced) and, with
    // withItems, its item rows.
    int32_t StoreReport(I12WReport* report, bool withItems) override;
    // Removes a report and its items. 0 / -1.
    int32_t DeleteReport(const T12WReport& report);

private:
    int32_t fail(const std::string& message);
    ComPtr<IDBMechanism> db_;
    ComPtr<IErrorInfo> error_;
};

class T12WDLReportManager final : public TInterfaced<I12WDLReportManager> {
public:
    explicit T12WDLReportManager(THostGlobalAccess* global);

    ComPtr<IErrorInfo> GetErrorInfo() override { return error_; }
    ComPtr<I12WIncome> GetIncome(I12WReport* report, const std::string& itemCode) override;
    ComPtr<I12WReportList> NewReportList() override { return MakeCom<T12WReportList>(); }
    ComPtr<I12WReportDBManager> GetReportDBManager() override { return store_; }
    bool IsReady() override;
    int32_t Prepare() override;
    std::string GetReportTableName() override;
    std::string GetItemTableName() override;
    // Unique against the numbers made before in this process and those
    // stored in the annual report table and its backup; empty with the
    // reason in the error record when the database cannot tell.
    std::string NewWYSBH(int32_t sblx, int32_t sbcs, const std::string& bblb) override;
    ComPtr<I12WReportList> GetReports(const std::string& sdnf) override;
    int32_t ReloadReports(I12WReportList* list) override;

    // The current agent's report of a taxpayer and year, or empty.
    ComPtr<T12WReport> FindReport(const std::string& sdnf, int32_t nsrid);
    ComPtr<T12WReportDBManager> Store() { return store_; }
    int32_t CurrentAgent();
    THostGlobalAccess* Global() { return global_; }

protected:
    void* QueryExtra(const TGUID& iid) override;

private:
    static constexpr int kMaxStampTries = 100000;
    // Whether a stored number begins with stamped ("..._<stamp>_");
    // nothing when the tables cannot be read (reason recorded).
    std::optional<bool> stampTaken(const std::string& stamped);
    // Reads the reports of the statement (with :K, :Y and an optional :N)
    // and their items.
    bool load(const std::string& where, int32_t kjywrid, const std::string& sdnf, int32_t nsrid,
              std::vector<ComPtr<T12WReport>>& out);

    THostGlobalAccess* global_;
    ComPtr<IDBMechanism> db_;
    ComPtr<T12WReportDBManager> store_;
    ComPtr<IErrorInfo> error_;
    TDateTime lastStamp_;
};

}  // namespace taxdecl::host
