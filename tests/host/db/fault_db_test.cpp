// The fault-injecting wrapper fails exactly the chosen call and passes
// everything else through.
#include <gtest/gtest.h>

#include "tests/host/db/db_fixture.h"
#include "host/db/f_FaultDB.h"

namespace taxdecl::host::testing {
namespace {

// Sends commands, queries and transactions through the wrapper, while the plain db_ underneath
// prepares tables and shows what really reached the file. The test and the wrapper share plan_ by
// address: the test sets which call is to fail, counting from 1, and afterwards reads the counters
// the wrapper has kept there.
class FaultDBTest : public DBTest {
protected:
    void SetUp() override {
        DBTest::SetUp();
        Exec("CREATE TABLE T (N INTEGER)");
        faulty_ = MakeFaultDB(db_, &plan_);
        ASSERT_TRUE(faulty_);
    }
    // Declared before faulty_, so it is destroyed after the wrapper that holds its address.
    TFaultPlan plan_;
    ComPtr<IDBMechanism> faulty_;
};

TEST_F(FaultDBTest, FailsOnlyTheNthExecuteOverAllCommands) {
    for (int n = 1; n <= 4; ++n) {
        // Overwriting the plan in place clears the old fault and the counters together; the
        // wrapper sees it at once through its pointer.
        plan_ = TFaultPlan{};
        plan_.failExecuteAt = n;
        // Goes through db_, so it is not counted as an execute of the plan.
        Exec("DELETE FROM T");
        // Two commands show that the count belongs to the plan, not to a command: with n = 3 it is
        // the second run of a that fails.
        auto a = faulty_->NewCommand("INSERT INTO T VALUES (:N)");
        auto b = faulty_->NewCommand("INSERT INTO T VALUES (:N + 100)");
        std::string failed;
        for (int call = 1; call <= 4; ++call) {
            ICommand* c = call % 2 ? a.get() : b.get();
            c->SetParamInteger("N", call);
            bool ok = c->Execute();
            EXPECT_EQ(ok, call != n) << "n=" << n << " call=" << call;
            if (!ok) {
                EXPECT_EQ(c->LastError(), "injected fault");
                EXPECT_FALSE(c->Success());
                failed = std::to_string(call);
            }
        }
        EXPECT_EQ(failed, std::to_string(n));
        // The refused call is counted as well: four calls, one injected, three rows.
        EXPECT_EQ(plan_.executes, 4);
        EXPECT_EQ(plan_.injected, 1);
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM T"), "3");  // the failed one never reached the file
    }
}

TEST_F(FaultDBTest, FailsTheNthOpenAndRecovers) {
    Exec("INSERT INTO T VALUES (1)");
    plan_.failOpenAt = 2;
    auto q = faulty_->NewQuery("SELECT N FROM T");
    ASSERT_TRUE(q->Open());
    EXPECT_EQ(q->AsInteger(0), 1);
    // The failed Open must also give up the row the first Open stood on, hence Eof below.
    EXPECT_FALSE(q->Open());
    EXPECT_TRUE(q->Eof());
    EXPECT_FALSE(q->Success());
    EXPECT_EQ(q->LastError(), "injected fault");
    ASSERT_TRUE(q->Open());
    EXPECT_FALSE(q->Eof());
    EXPECT_EQ(q->LastError(), "");
}

TEST_F(FaultDBTest, FailsTransactionCallsWithoutReachingTheDatabase) {
    // Starts and commits have counters of their own, so the first of each fails although other
    // calls lie between them.
    plan_.failStartAt = 1;
    plan_.failCommitAt = 1;
    EXPECT_EQ(faulty_->StartTransaction(), -1);
    EXPECT_EQ(faulty_->LastError(), "injected fault");
    // A refused start leaves no level behind that would need a rollback.
    EXPECT_EQ(faulty_->TransactionDepth(), 0);
    ASSERT_EQ(faulty_->StartTransaction(), 0);
    auto c = faulty_->NewCommand("INSERT INTO T VALUES (1)");
    ASSERT_TRUE(c->Execute());
    EXPECT_EQ(faulty_->Commit(), -1);  // the level stays open for the rollback
    EXPECT_EQ(faulty_->TransactionDepth(), 1);
    ASSERT_EQ(faulty_->Rollback(), 0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM T"), "0");
    EXPECT_EQ(plan_.starts, 2);
    EXPECT_EQ(plan_.commits, 1);
}

TEST_F(FaultDBTest, AnyCallCountsEveryKindAndPersistentKeepsFailing) {
    // One counter runs over starts, executes, opens and commits; creating the command and the
    // query below does not advance it. With persistent set, calls 3, 4 and 5 all fail, which makes
    // three injected faults.
    plan_.failAnyCallAt = 3;
    plan_.persistent = true;
    auto c = faulty_->NewCommand("INSERT INTO T VALUES (1)");
    auto q = faulty_->NewQuery("SELECT COUNT(*) FROM T");
    EXPECT_EQ(faulty_->StartTransaction(), 0);  // call 1
    EXPECT_TRUE(c->Execute());                  // call 2
    EXPECT_FALSE(q->Open());                    // call 3
    EXPECT_FALSE(c->Execute());                 // call 4: still broken
    EXPECT_EQ(faulty_->Commit(), -1);           // call 5
    EXPECT_EQ(plan_.calls, 5);
    EXPECT_EQ(plan_.injected, 3);
    // Closes the level opened by call 1, which the failed commit left open.
    EXPECT_EQ(faulty_->Rollback(), 0);  // never injected
    EXPECT_EQ(faulty_->DBKind(), "SQLITE");
    EXPECT_TRUE(faulty_->HasColumn("T", "N"));
}

}  // namespace
}  // namespace taxdecl::host::testing
