// Nested transactions of the database service: savepoints inside the
// outermost transaction, durability only at the outermost commit.
#include <gtest/gtest.h>

#include "tests/host/db/db_fixture.h"

namespace taxdecl::host::testing {
namespace {

class TransactionTest : public DBTest {
protected:
    void SetUp() override {
        DBTest::SetUp();
        Exec("CREATE TABLE T (S TEXT)");
    }
    void Insert(const std::string& s) {
        auto c = db_->NewCommand("INSERT INTO T (S) VALUES (:S)");
        c->SetParamText("S", s);
        ASSERT_TRUE(c->Execute()) << c->LastError();
    }
    // The rows as a second connection to the file sees them: only what
    // was committed.
    std::string Committed() {
        auto other = Open();
        auto q = other->NewQuery("SELECT group_concat(S, ',') FROM (SELECT S FROM T ORDER BY S)");
        EXPECT_TRUE(q->Open()) << q->LastError();
        return q->AsString(0);
    }
};

TEST_F(TransactionTest, InnerRollbackKeepsTheOuterWork) {
    ASSERT_EQ(db_->StartTransaction(), 0);
    Insert("a");
    ASSERT_EQ(db_->StartTransaction(), 0);
    EXPECT_EQ(db_->TransactionDepth(), 2);
    Insert("b");
    ASSERT_EQ(db_->Rollback(), 0) << db_->LastError();
    EXPECT_EQ(db_->TransactionDepth(), 1);
    Insert("c");
    EXPECT_EQ(Committed(), "");  // nothing durable before the outermost commit
    ASSERT_EQ(db_->Commit(), 0) << db_->LastError();
    EXPECT_EQ(db_->TransactionDepth(), 0);
    EXPECT_EQ(Committed(), "a,c");
}

TEST_F(TransactionTest, OuterRollbackUndoesCommittedInnerLevels) {
    ASSERT_EQ(db_->StartTransaction(), 0);
    Insert("a");
    ASSERT_EQ(db_->StartTransaction(), 0);
    Insert("b");
    ASSERT_EQ(db_->StartTransaction(), 0);
    Insert("c");
    EXPECT_EQ(db_->TransactionDepth(), 3);
    ASSERT_EQ(db_->Commit(), 0);  // level 3 into level 2
    ASSERT_EQ(db_->Rollback(), 0);  // level 2 with what level 3 gave it
    EXPECT_EQ(Scalar("SELECT group_concat(S, ',') FROM T"), "a");
    ASSERT_EQ(db_->StartTransaction(), 0);  // a new level 2 after the rollback
    Insert("d");
    ASSERT_EQ(db_->Commit(), 0);
    ASSERT_EQ(db_->Rollback(), 0);
    EXPECT_EQ(db_->TransactionDepth(), 0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM T"), "0");
    EXPECT_EQ(Committed(), "");
}

TEST_F(TransactionTest, UnbalancedCommitAndRollbackFail) {
    EXPECT_EQ(db_->Commit(), -1);
    EXPECT_EQ(db_->LastError(), "commit without an open transaction");
    EXPECT_EQ(db_->Rollback(), -1);
    EXPECT_EQ(db_->LastError(), "rollback without an open transaction");
    ASSERT_EQ(db_->StartTransaction(), 0);
    EXPECT_EQ(db_->LastError(), "");
    ASSERT_EQ(db_->Commit(), 0);
    EXPECT_EQ(db_->Commit(), -1);
    EXPECT_EQ(db_->TransactionDepth(), 0);
}

TEST_F(TransactionTest, FailedStatementInsideKeepsTheTransactionUsable) {
    Exec("CREATE TABLE K (S TEXT PRIMARY KEY)");
    ASSERT_EQ(db_->StartTransaction(), 0);
    Insert("a");
    auto c = db_->NewCommand("INSERT INTO K VALUES ('x')");
    ASSERT_TRUE(c->Execute());
    EXPECT_FALSE(c->Execute());  // duplicate key: this statement only
    EXPECT_EQ(db_->TransactionDepth(), 1);
    ASSERT_EQ(db_->Commit(), 0) << db_->LastError();
    EXPECT_EQ(Committed(), "a");
}

}  // namespace
}  // namespace taxdecl::host::testing
