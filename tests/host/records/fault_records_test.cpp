// The fault-injecting record store fails the chosen store, delete or
// creation without reaching the database; reads pass and are not counted.
#include <functional>

#include "tests/host/records/declare_fixture.h"
#include "tests/support/fault_scope.h"
#include "tests/support/sql_helpers.h"

namespace taxdecl::host::testing {
namespace {

TEST_F(DeclareTest, TheRecordStoreFailsTheChosenWriteAndChangesNoRow) {
    struct TCase {
        const char* name;
        int64_t TDeclareInfoFaultPlan::*failAt;
        int64_t TDeclareInfoFaultPlan::*count;
        // The write on the month's record; true when it worked.
        std::function<bool(IDeclareInfoService*, IDeclareInfo*)> write;
    } cases[] = {
        {"create", &TDeclareInfoFaultPlan::failCreateAt, &TDeclareInfoFaultPlan::creates,
         [](IDeclareInfoService* s, IDeclareInfo*) { return bool(s->GetOrCreateDeclareInfo("202612", "SB0603")); }},
        {"store", &TDeclareInfoFaultPlan::failStoreAt, &TDeclareInfoFaultPlan::stores,
         [](IDeclareInfoService* s, IDeclareInfo* info) {
             info->SetSBBZ(1);
             return s->StoreDeclareInfo(info, false, 0) == 0;
         }},
        {"delete", &TDeclareInfoFaultPlan::failDeleteAt, &TDeclareInfoFaultPlan::deletes,
         [](IDeclareInfoService* s, IDeclareInfo* info) { return s->DeleteDeclareInfo(info, false, 0) == 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Exec("DELETE FROM SBZB");
        AddRecord("202611", "SB0603", 0, 0, 0, 0, 0);
        test::TFaultScope faults(host_->Host());
        faults.records.*c.failAt = 1;
        auto records = Global()->GetDeclareInfoService();
        ASSERT_EQ(records->ReloadDeclareInfoList(), 0);  // the rows changed behind the service's back
        auto info = records->FindDeclareInfo("202611", "SB0603", 0);
        ASSERT_TRUE(info);
        ASSERT_EQ(records->GetDeclareInfoList(0)->Count(), 1);
        const auto before = test::DumpTables(faults.RealDB(), {"SBZB"});
        const int64_t reads = faults.db.calls;

        EXPECT_FALSE(c.write(records.get(), info.get()));
        EXPECT_EQ(records->GetErrorInfo()->GetErrorCode(), 1);
        EXPECT_EQ(records->GetErrorInfo()->GetErrorMsg(), "injected fault");
        EXPECT_EQ(test::DumpTables(faults.RealDB(), {"SBZB"}), before);
        EXPECT_EQ(faults.db.calls, reads);  // the database was not reached

        EXPECT_TRUE(c.write(records.get(), info.get())) << Error();
        EXPECT_NE(test::DumpTables(faults.RealDB(), {"SBZB"}), before);
        EXPECT_EQ(faults.records.*c.count, 2);
        EXPECT_EQ(faults.records.calls, 2);  // the reads are not counted
        EXPECT_EQ(faults.records.injected, 1);
    }
}

}  // namespace
}  // namespace taxdecl::host::testing
