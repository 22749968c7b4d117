// Every counted host call of an amendment start and revoke failing in
// turn, through the host's fault-injecting wrappers: the database's calls,
// and the record store's stores and deletes. Each run ends with the
// database as it was and a reason recorded, or (where only the change log
// or the app notification failed) with the amendment complete.
#include <gtest/gtest.h>

#include "tests/amend/amend_fixture.h"
#include "tests/support/fault_scope.h"

namespace taxdecl::test {
namespace {

enum class TOp { Start, Revoke };
enum class TPlanKind { Database, Records };

struct TFaultCase {
    TOp op;
    TPlanKind plan;
    const char* name;
};

class AmendFaultTest : public ::testing::TestWithParam<TFaultCase> {
protected:
    // Keeps the rows of every table the operation may touch, and puts them
    // back before each run.
    void Snapshot() {
        for (const char* t : kTables) h.Exec(std::string("CREATE TABLE SNAP_") + t + " AS SELECT * FROM " + t);
    }
    void Restore(IDBMechanism* db) {
        // SBZB last: the detail tables' triggers mark it.
        for (const char* t : kTables) {
            RunSql(db, std::string("DELETE FROM ") + t);
            RunSql(db, std::string("INSERT INTO ") + t + " SELECT * FROM SNAP_" + t);
        }
        h.DeclareInfos()->ReloadDeclareInfoList();
    }
    static void RunSql(IDBMechanism* db, const std::string& sql) {
        auto cmd = db->NewCommand(sql);
        ASSERT_TRUE(cmd->Execute()) << sql << ": " << cmd->LastError();
    }
    int32_t Operate(TOp op) {
        auto info = h.DeclareInfos()->GetCurDeclareInfo(kMonth, "SB0603");
        return op == TOp::Start ? amend->StartAmendDeclare(info.get(), nullptr)
                                : amend->RevokedAmendDeclare(info.get(), nullptr);
    }

    static constexpr const char* kTables[] = {"ZCGZXJMXB", "TSTFB", "BK_ZCGZXJMXB", "BK_TSTFB", "SBZB"};
    AmendHost h;
    ComPtr<TTestAmendDeclare> amend = NewAmend();
};

TEST_P(AmendFaultTest, EachFailingCallLeavesTheDatabaseAsItWasOrCompletes) {
    const TFaultCase c = GetParam();
    h.AcceptedMonth();
    ASSERT_EQ(amend->Init(), 0) << ErrorText(amend.get());
    if (c.op == TOp::Revoke) {
        ASSERT_EQ(Operate(TOp::Start), 0) << ErrorText(amend.get());
        h.Exec("UPDATE ZCGZXJMXB SET SRE = 1");
        h.Exec("DELETE FROM TSTFB WHERE MC = 'c'");
    }
    Snapshot();
    const auto before = h.Dump();
    ASSERT_EQ(Operate(c.op), 0) << ErrorText(amend.get());
    const auto after = h.Dump();
    ASSERT_NE(after, before);

    TFaultScope faults(h.Host());
    IDBMechanism* real = faults.RealDB();
    int32_t result = 0;
    int completed = 0, refused = 0;
    TFaultRun run{.prepare = [&] { Restore(real); },
                  .run = [&](int64_t) { result = Operate(c.op); },
                  .check =
                      [&](int64_t n) {
                          SCOPED_TRACE("failing call " + std::to_string(n));
                          EXPECT_EQ(real->TransactionDepth(), 0);
                          if (result == 0) {
                              ++completed;
                              EXPECT_EQ(h.Dump(), after);
                          } else {
                              ++refused;
                              EXPECT_EQ(h.Dump(), before);
                              EXPECT_NE(amend->GetErrorInfo()->GetErrorCode(), 0);
                              EXPECT_NE(amend->GetErrorInfo()->GetErrorMsg(), "");
                          }
                      }};
    const int64_t calls =
        c.plan == TPlanKind::Database ? FailEachCallInTurn(faults.db, run) : FailEachCallInTurn(faults.records, run);
    EXPECT_EQ(result, 0) << ErrorText(amend.get());
    EXPECT_EQ(h.Dump(), after);
    EXPECT_GT(refused, 0);
    if (c.plan == TPlanKind::Database) {
        EXPECT_GT(calls, 10);
        // The change log's and the app's calls only: the amendment completes.
        EXPECT_GT(completed, 0);
    } else {
        EXPECT_EQ(calls, 1);  // the one store, or the one delete
        EXPECT_EQ(amend->GetErrorInfo()->GetErrorCode(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, AmendFaultTest,
                         ::testing::Values(TFaultCase{TOp::Start, TPlanKind::Database, "StartDatabase"},
                                           TFaultCase{TOp::Start, TPlanKind::Records, "StartRecordStore"},
                                           TFaultCase{TOp::Revoke, TPlanKind::Database, "RevokeDatabase"},
                                           TFaultCase{TOp::Revoke, TPlanKind::Records, "RevokeRecordStore"}),
                         [](const ::testing::TestParamInfo<TFaultCase>& info) { return info.param.name; });

}  // namespace
}  // namespace taxdecl::test
