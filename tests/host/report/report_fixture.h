// A reference host with one withholding agent and helpers to fill the
// taxpayer and detail tables with SQL.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/f_HostAccess.h"
#include "host/core/f_GlobalAccess.h"
#include "host/db/f_FaultDB.h"
#include "host/report/f_Item.h"
#include "tests/support/sql_helpers.h"
#include "tests/support/test_host.h"

namespace taxdecl::test {

// Answers the current income month only; put in place when the host has
// no declaration-information service of its own.
class TIncomeMonthOnly final : public TInterfaced<IDeclareInfoService> {
public:
    ComPtr<IErrorInfo> GetErrorInfo() override { return {}; }
    ComPtr<IDeclareInfo> FindDeclareInfo(const std::string&, const std::string&, int32_t) override { return {}; }
    ComPtr<IDeclareInfo> GetOrCreateDeclareInfo(const std::string&, const std::string&) override { return {}; }
    int32_t StoreDeclareInfo(IDeclareInfo*, bool, int32_t) override { return -1; }
    int32_t DeleteDeclareInfo(IDeclareInfo*, bool, int32_t) override { return -1; }
    ComPtr<IDeclareInfoList> GetDeclareInfoList(int32_t) override { return {}; }
    int32_t ReloadDeclareInfoList() override { return -1; }
    bool RecordTest1(IDeclareInfo*) override { return false; }
    bool RecordTest2(IDeclareInfo*) override { return false; }
    int32_t GetCBBZ() override { return 0; }
    std::string GetMaxSDYF() override { return {}; }
    std::string GetCurSBYF() override { return {}; }
    // Returns whatever SetCurSDYF stored last, unchecked; before the first call that is empty
    // text.
    std::string GetCurSDYF() override { return month_; }
    void SetCurSDYF(const std::string& sdyf) override { month_ = sdyf; }
    int32_t GetCurXZBZ() override { return 0; }
    void SetCurXZBZ(int32_t) override {}
    ComPtr<IEditableDeclareInfoList> NewDeclareInfoList() override { return {}; }

private:
    std::string month_;
};

class ReportTest : public ::testing::Test {
protected:
    // Prepares two withholding agents and the income month 202611 for each test. The service must
    // be in place before SetMonth runs, since SetMonth calls it without a null check. Agent 2 lets
    // tests add rows that must not appear among those of agent 1.
    void SetUp() override {
        db_ = host_.Host().DB();
        Exec("INSERT INTO KJYWRXX (KJYWRID, KJYWRMC, NSRSBH) VALUES (1, '测试单位', '91330000000000001X')");
        Exec("INSERT INTO KJYWRXX (KJYWRID, KJYWRMC, NSRSBH) VALUES (2, '其他单位', '91330000000000002X')");
        auto global = host_.Host().Global();
        if (!global->GetDeclareInfoService()) {
            // The declareInfo field is reached through the concrete host class, hence the cast. A
            // failed assertion here leaves SetUp, and the framework then skips the test body.
            auto* access = dynamic_cast<host::THostGlobalAccess*>(global.get());
            ASSERT_NE(access, nullptr);
            access->declareInfo = MakeCom<TIncomeMonthOnly>();
        }
        SetMonth("202611");
    }

    // Goes through the host's service and not a fixture field, so a test can also change the month
    // halfway through.
    void SetMonth(const std::string& month) { host_.Host().Global()->GetDeclareInfoService()->SetCurSDYF(month); }

    void Exec(const std::string& sql) { ExecSql(db_.get(), sql); }
    int64_t Count(const std::string& sql) { return QueryInteger(db_.get(), sql); }

    // A taxpayer of agent 1 (or kjywrid) with name, document type and number.
    void AddTaxNsr(int nsrid, const std::string& xm, const std::string& zzlx, const std::string& zzhm,
                   int kjywrid = 1) {
        // Columns not listed here, such as SFGY or GJ, keep their table defaults; tests that need
        // them set them with a later UPDATE. The braces widen int to int64_t, which is never a
        // narrowing conversion.
        InsertRow(db_.get(), "NSRJCXXZB",
                  {{"KJYWRID", int64_t{kjywrid}},
                   {"NSRID", int64_t{nsrid}},
                   {"XM", xm},
                   {"ZZLX", zzlx},
                   {"ZZHM", zzhm}});
    }

    // A detail row; returns its ID.
    int64_t AddRow(const std::string& table, int nsrid, const std::string& sdxm, const std::string& sdyf = "202611",
                   double sre = 5000, int kjywrid = 1, int cbbz = 0) {
        // The defaults place the row in the month that SetUp selects, under agent 1 and in
        // partition 0. A row meant to be left out by a load therefore has to name its differing
        // month, agent or partition.
        return InsertRow(db_.get(), table,
                         {{"KJYWRID", int64_t{kjywrid}}, {"NSRID", int64_t{nsrid}}, {"SDYF", sdyf}, {"SDXM", sdxm},
                          {"CBBZ", int64_t{cbbz}}, {"SRE", sre}});
    }

    // Keeps the order of the list, so comparing the result with an expected vector checks the sort
    // order as well as the content.
    static std::vector<std::string> Ids(IItemList* list) {
        std::vector<std::string> ids;
        for (int32_t i = 0; i < list->Count(); ++i) ids.push_back(list->Item(i)->GetFieldText("ID"));
        return ids;
    }
    static std::vector<std::string> NsrIds(ITaxNsrList* list) {
        std::vector<std::string> ids;
        for (int32_t i = 0; i < list->Count(); ++i) ids.push_back(list->Item(i)->GetNSRID());
        return ids;
    }

    // The framework builds a new fixture object for each test, so each test gets its own host.
    // Members are destroyed in reverse order, which releases db_ before the host it came from;
    // keep this declaration order.
    ScopedHost host_;
    ComPtr<IDBMechanism> db_;
};

}  // namespace taxdecl::test
