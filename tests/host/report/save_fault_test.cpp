// An item manager's save with every database call failing in turn: the
// rows are those of an undisturbed save, or as they were with an error.
#include "frame/f_HostAccess.h"
#include "host/report/f_Item.h"
#include "tests/host/report/report_fixture.h"
#include "tests/support/fault_scope.h"
#include "tests/support/sql_helpers.h"

namespace taxdecl::test {
namespace {

TEST_F(ReportTest, EveryFailingCallOfASaveEndsWithTheRightRowsOrNoChange) {
    AddTaxNsr(1, "张三", "201", "330102199001011234");
    auto m = ReportManagement()->GetQNYCManager();
    // Three rows of the month; the save works on every item of the load.
    auto rows = [&] { return DumpTables(db_.get(), {"QNYCXSR"}); };
    auto reset = [&] {
        Exec("DELETE FROM QNYCXSR");
        Exec("DELETE FROM sqlite_sequence");  // the row ids start again
        for (double sre : {0.0, 1200.0, -5.0}) AddRow("QNYCXSR", 1, "0103", "202611", sre);
    };
    struct TCase {
        const char* params;
        bool raiseYnse;  // change the held amounts before an update
    } cases[] = {{"SAVETYPE=DELETE;", false}, {"SAVETYPE=UPDATE;", true}, {"", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params);
        ComPtr<IItemList> items;
        auto load = [&] {
            reset();
            items = m->NewItemList();
            ASSERT_EQ(m->LoadItems(items.get(), true, nullptr, nullptr, 0, 0), 0);
            for (int32_t i = 0; c.raiseYnse && i < items->Count(); ++i) {
                auto* item = dynamic_cast<host::TItem*>(items->Item(i).get());
                ASSERT_NE(item, nullptr);
                host::TItemAmounts a = item->Amounts();
                a.YNSE = *Currency::Parse(std::to_string(100 + i));
                item->SetAmounts(a);
            }
        };
        TFaultScope faults(host_.Host());
        load();
        const auto before = rows();
        ASSERT_EQ(m->SaveItems(items.get(), c.params, nullptr), 0) << m->GetErrorInfo()->GetErrorMsg();
        const auto after = rows();
        ASSERT_NE(after, before);

        int32_t result = 0;
        auto save = [&](int64_t) { result = m->SaveItems(items.get(), c.params, nullptr); };
        auto check = [&](int64_t n) {
            SCOPED_TRACE("failing call " + std::to_string(n));
            EXPECT_EQ(result, -1);
            EXPECT_EQ(rows(), before);
            EXPECT_EQ(db_->TransactionDepth(), 0);
            EXPECT_NE(m->GetErrorInfo()->GetErrorMsg().find("injected fault"), std::string::npos);
        };
        const int64_t calls = FailEachCallInTurn(faults.db, {.prepare = load, .run = save, .check = check});
        EXPECT_GE(calls, 5);  // start, three rows, commit
        EXPECT_EQ(result, 0);
        EXPECT_EQ(rows(), after);
    }
}

}  // namespace
}  // namespace taxdecl::test

namespace taxdecl::test {
namespace {

// The declaration number of the registered taxpayers of a package, with
// every database call failing in turn: all of them get it, or none.
TEST_F(ReportTest, EveryFailingCallOfTakingTheDeclareNumberChangesNoTaxpayer) {
    for (int id : {1, 2, 3, 4}) AddTaxNsr(id, "员工" + std::to_string(id), "201", "Z" + std::to_string(id));
    Exec("UPDATE NSRJCXXZB SET DJBZ = 1 WHERE NSRID <> 3");
    auto taxNsrs = TaxNsrManager();
    auto rows = [&] { return DumpTables(db_.get(), {"NSRJCXXZB"}); };
    TFaultScope faults(host_.Host());
    const auto before = rows();
    int32_t result = 0;
    auto take = [&](int64_t) { result = taxNsrs->TakeDeclareNumberOf("SB0603_X_1", {"1", "2", "3"}); };
    auto restore = [&] { Exec("UPDATE NSRJCXXZB SET DJWYSBH = ''"); };
    auto check = [&](int64_t n) {
        SCOPED_TRACE("failing call " + std::to_string(n));
        EXPECT_EQ(result, -1);
        EXPECT_EQ(rows(), before);
        EXPECT_EQ(db_->TransactionDepth(), 0);
        EXPECT_NE(taxNsrs->GetErrorInfo()->GetErrorMsg().find("injected fault"), std::string::npos);
    };
    const int64_t calls = FailEachCallInTurn(faults.db, {.prepare = restore, .run = take, .check = check});
    EXPECT_GE(calls, 5);  // start, three taxpayers, commit
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM NSRJCXXZB WHERE DJWYSBH = 'SB0603_X_1'"), 2);  // 1 and 2
    EXPECT_EQ(Count("SELECT COUNT(*) FROM NSRJCXXZB WHERE NSRID = 4 AND DJWYSBH = ''"), 1);
}

}  // namespace
}  // namespace taxdecl::test
