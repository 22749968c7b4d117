// The services that write one row with every database call failing in
// turn: each failure is reported and leaves no row; the run past the last
// call writes it.
#include <gtest/gtest.h>

#include <functional>

#include "frame/f_HostAccess.h"
#include "tests/support/fault_scope.h"
#include "tests/support/sql_helpers.h"
#include "tests/support/test_host.h"

namespace taxdecl::test {
namespace {

// Each case names a write and a query for the rows it changes. FailEachCallInTurn repeats the
// write with another database call failing each time, and check compares the rows with those from
// before. The cases run on one host, so what one writes is still there for the next.
TEST(WritersFaultTest, EveryFailingCallOfASingleRowWriteIsReportedAndWritesNothing) {
    ScopedHost host;
    // The writes need an agent and a registered taxpayer to work on; without the second row the
    // declaration number would have nothing to change.
    ExecSql(host.Host().DB().get(), "INSERT INTO KJYWRXX (KJYWRID, KJYWRMC, NSRSBH) VALUES (1, '测试单位', '913300X')");
    ExecSql(host.Host().DB().get(), "INSERT INTO NSRJCXXZB (KJYWRID, NSRID, XM, DJBZ) VALUES (1, 7, '张三', 1)");
    struct TCase {
        const char* name;
        const char* rows;  // the statement whose rows the write changes
        // 0 when the write reports success; the reason otherwise.
        std::function<int32_t(std::string& why)> write;
    } cases[] = {
        {"app notification", "SELECT KJYWRID, NR FROM TZFSX",
         [](std::string& why) {
             auto app = QZPNAPPManager();
             int32_t result = app->SendSBInfo("{}");
             why = app->GetErrorInfo()->GetErrorMsg();
             return result;
         }},
        {"cloud change record", "SELECT KJYWRID, BM FROM TBBGRZ",
         [&](std::string& why) {
             auto sync = host.Host().Global()->GetSyncService();
             int32_t result = sync->AppendChangeRecord("NSRJCXXZB", "1001", "7", "NSRID", "330100", 1);
             why = sync->GetErrorInfo()->GetErrorMsg();
             return result;
         }},
        {"declaration number of registered taxpayers", "SELECT NSRID, DJWYSBH FROM NSRJCXXZB",
         [](std::string& why) {
             auto taxNsrs = TaxNsrManager();
             int32_t result = taxNsrs->TakeDeclareNumber("SB0603_913300X_1");
             why = taxNsrs->GetErrorInfo()->GetErrorMsg();
             return result;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFaultScope faults(host.Host());
        // Taken anew for each case, and read through RealDB() rather than faults.db, so that the
        // test's own queries stay out of the failing calls.
        const auto before = QueryRows(faults.RealDB(), c.rows);
        // Declared outside the lambdas because run fills both and check reads them. After the last
        // run they hold the outcome of the write that succeeded.
        int32_t result = 0;
        std::string why;
        const int64_t calls = FailEachCallInTurn(
            faults.db, {.run = [&](int64_t) { result = c.write(why); },
                        .check = [&](int64_t n) {
                            SCOPED_TRACE("failing call " + std::to_string(n));
                            EXPECT_EQ(result, -1);
                            // The reason from the database must reach the service's own error
                            // record, not be replaced by a general message.
                            EXPECT_NE(why.find("injected fault"), std::string::npos) << why;
                            EXPECT_EQ(QueryRows(faults.RealDB(), c.rows), before);
                        }});
        // With no calls counted no failure would have been tried, and the checks above would have
        // proved nothing.
        EXPECT_GE(calls, 1);
        EXPECT_EQ(result, 0) << why;
        // Compares contents and not the number of rows, because the declaration number changes an
        // existing row where the other two services write to tables of their own.
        EXPECT_NE(QueryRows(faults.RealDB(), c.rows), before);
    }
}

}  // namespace
}  // namespace taxdecl::test
