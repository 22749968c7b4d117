/*
 * Checks that taxpayers read in blocks match the manager's whole lists in content and order, and
 * that a declare number reaches all the taxpayers taken or none. WholeList builds the reference
 * through the list getters and ReadAll drains a reader into the same text form, so the two compare
 * directly. Numbering runs from BeginDeclareNumber through Take calls to Commit, and Numbers reads
 * from the table what stayed. Some tests swap in a database that fails at a chosen step and swap
 * the plain one back before the local plan ends.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/f_HostAccess.h"
#include "frame/f_TaxNsrBlockIntf.h"
#include "host/db/f_FaultDB.h"
#include "tests/support/sql_helpers.h"
#include "tests/support/test_host.h"

namespace taxdecl::test {
namespace {

// Two agents (1 current). Agent 1: taxpayers 1-7, those needing
// registration 1, 3, 4, 6, 7, stored out of id order; agent 2: 3 and 9,
// both needing it.
class TaxNsrBlocksTest : public ::testing::Test {
protected:
    void SetUp() override {
        db_ = host_.Host().DB();
        Exec(
            "INSERT INTO KJYWRXX (KJYWRID, KJYWRMC, NSRSBH) VALUES (1, '测试单位', '91330000000000001X'),"
            " (2, '其他单位', '91330000000000002X')");
        // Id 3 exists under both agents, so a taxpayer is known only by agent and id together. The
        // blanks around the telephone number of 6 and the sex code -1 of 3 are there to show
        // whether both ways of reading treat odd values alike.
        Exec(
            "INSERT INTO NSRJCXXZB (KJYWRID, NSRID, XM, ZZLX, ZZHM, GJ, DJBZ, XBDM, GDDHHM, LHSJ, RQBZ, JNZW) VALUES "
            "(1, 6, '六', '201', 'H6', '156', 1, 2, ' 0571-6 ', '2025-06-01', 1, 3),"
            "(1, 1, '一', '201', 'H1', '156', 1, 1, '0571-1', '2025-01-01', 1, 1),"
            "(1, 2, '二', '201', 'H2', '156', 0, 1, '', '', 0, 0),"
            "(1, 3, '三', '208', 'P3', '840', 1, -1, '', '', 0, 2),"
            "(1, 4, '四', '201', 'H4', '156', 1, 2, '', '', 0, 0),"
            "(1, 5, '五', '201', 'H5', '156', 0, 1, '', '', 0, 0),"
            "(1, 7, '七', '233', 'F7', '392', 1, 1, 'x@y', '', 0, 0),"
            "(2, 9, '九', '201', 'H9', '156', 1, 1, '', '', 0, 0),"
            "(2, 3, '另三', '201', 'H23', '156', 1, 2, '', '', 0, 0)");
    }

    void Exec(const std::string& sql) { ExecSql(db_.get(), sql); }

    // What the registration files take of a taxpayer.
    static std::string Describe(ITaxNsr* t) {
        // The agent comes first because ids repeat between agents. The brackets make blanks around
        // the telephone number visible, and the date is formatted only when RQBZ is set, since the
        // other rows store it as empty text.
        return t->GetValue("KJYWRID") + "/" + t->GetNSRID() + " " + t->GetXM() + " " + t->GetZZHM() +
               " djbz=" + std::to_string(t->GetDJBZ()) + " xb=" + std::to_string(t->GetXBDM()) + " tel=[" +
               t->GetRegText("gddhhm") + "] lhsj=" + (t->GetRQBZ() ? t->GetLHSJ().Format("yyyymmdd") : "-") +
               " jnzw=" + std::to_string(t->GetRegInteger("jnzw"));
    }
    std::vector<std::string> WholeList(bool allAgents, bool registrationsOnly) {
        auto manager = TaxNsrManager();
        auto list = allAgents ? manager->GetAllCompanyTaxNsr() : manager->GetAllTaxNsr();
        std::vector<std::string> out;
        // The filter on DJBZ is applied here, to the whole list, so the reference does not depend
        // on the reader's own selection of registrations.
        for (int32_t i = 0; i < list->Count(); ++i)
            if (!registrationsOnly || list->Item(i)->GetDJBZ() == 1) out.push_back(Describe(list->Item(i).get()));
        return out;
    }
    // The taxpayers of the reader, and the size of each block.
    std::vector<std::string> ReadAll(ITaxNsrBlockReader* reader, int32_t max, std::vector<int32_t>& sizes) {
        std::vector<std::string> out;
        auto list = TaxNsrManager()->NewTaxNsrList();
        // ReadBlock returns the number read, 0 at the end and a negative value on failure.
        // EXPECT_GT does not stop the loop, so the break is needed: a reader that kept failing
        // would otherwise never let it end.
        for (int32_t n; (n = reader->ReadBlock(list.get(), max)) != 0;) {
            EXPECT_GT(n, 0) << reader->GetErrorInfo()->GetErrorMsg();
            if (n < 0) break;
            // The list holds just the latest block: ReadBlock replaces the content and does not
            // append.
            EXPECT_EQ(list->Count(), n);
            sizes.push_back(n);
            for (int32_t i = 0; i < n; ++i) out.push_back(Describe(list->Item(i).get()));
        }
        EXPECT_EQ(reader->ReadBlock(list.get(), max), 0) << "the end stays the end";
        EXPECT_EQ(list->Count(), 0);
        return out;
    }
    std::vector<std::string> Numbers() {
        std::vector<std::string> out;
        // NULL and empty text both count as having no number. Agent and id are joined so that the
        // same id under two agents stays distinct.
        auto q =
            db_->NewQuery("SELECT KJYWRID || '/' || NSRID FROM NSRJCXXZB WHERE COALESCE(DJWYSBH, '') <> '' ORDER BY 1");
        EXPECT_TRUE(q->Open());
        for (; !q->Eof(); q->Next()) out.push_back(q->AsString(0));
        return out;
    }

    ScopedHost host_;
    ComPtr<IDBMechanism> db_;
};

TEST_F(TaxNsrBlocksTest, BlocksGiveTheWholeListsTaxpayersInTheirOrder) {
    auto blocks = TaxNsrManager().As<ITaxNsrBlocks>();
    ASSERT_TRUE(blocks);
    struct TCase {
        bool allAgents, registrationsOnly;
        int32_t max;
        std::vector<int32_t> sizes;
    };
    // Agent 1 has five registrations, so a maximum of 2 gives 2, 2, 1. With both agents there are
    // seven, and a maximum of 4 gives 4, 3, where the second block holds 1/7, 2/3 and 2/9 and so
    // runs across the agents. A maximum of 0 is treated as 1, giving nine blocks for all nine
    // taxpayers.
    for (const TCase& c :
         {TCase{false, true, 2, {2, 2, 1}}, TCase{false, true, 1000, {5}}, TCase{true, true, 2, {2, 2, 2, 1}},
          TCase{true, true, 4, {4, 3}}, TCase{false, false, 3, {3, 3, 1}},
          TCase{true, false, 1, {1, 1, 1, 1, 1, 1, 1, 1, 1}}, TCase{true, false, 0, {1, 1, 1, 1, 1, 1, 1, 1, 1}}}) {
        SCOPED_TRACE(std::to_string(c.allAgents) + std::to_string(c.registrationsOnly) + " max " +
                     std::to_string(c.max));
        auto reader = c.registrationsOnly ? blocks->OpenRegistrations(c.allAgents) : blocks->OpenTaxNsrs(c.allAgents);
        ASSERT_TRUE(reader);
        std::vector<int32_t> sizes;
        std::vector<std::string> read = ReadAll(reader.get(), c.max, sizes);
        EXPECT_EQ(read, WholeList(c.allAgents, c.registrationsOnly));
        EXPECT_EQ(sizes, c.sizes);
    }
    // Spot check of what was compared.
    auto reader = blocks->OpenRegistrations(false);
    std::vector<int32_t> sizes;
    // The comparison above would also hold if both sides were empty or wrong in the same way, so
    // one line is checked against literal values.
    EXPECT_EQ(ReadAll(reader.get(), 10, sizes).front(), "1/1 一 H1 djbz=1 xb=1 tel=[0571-1] lhsj=20250101 jnzw=1");
}

TEST_F(TaxNsrBlocksTest, ReadsOfSomeDocumentTypesKeepTheOrder) {
    auto blocks = TaxNsrManager().As<ITaxNsrBlocks>();
    struct TCase {
        bool allAgents;
        std::vector<std::string> types;
        std::vector<std::string> expected;  // agent/id
    };
    // An empty list of types selects nobody, not everybody. Type 201 leaves out 1/2 and 1/5, which
    // need no registration, and a type containing quotes is matched as plain text and finds
    // nothing.
    for (const TCase& c :
         {TCase{false, {"208", "233"}, {"1/3", "1/7"}}, TCase{true, {"201"}, {"1/1", "1/4", "1/6", "2/3", "2/9"}},
          TCase{false, {"210", "' OR 1 = 1 --"}, {}}, TCase{true, {}, {}}}) {
        auto reader = blocks->OpenRegistrationsOfTypes(c.allAgents, c.types);
        ASSERT_TRUE(reader) << TaxNsrManager()->GetErrorInfo()->GetErrorMsg();
        std::vector<int32_t> sizes;
        std::vector<std::string> ids;
        for (const auto& d : ReadAll(reader.get(), 2, sizes)) ids.push_back(d.substr(0, d.find(' ')));
        EXPECT_EQ(ids, c.expected) << c.types.size();
    }
}

TEST_F(TaxNsrBlocksTest, ATakenBlockKeepsItsTaxpayersAfterTheReaderMovesOn) {
    auto reader = TaxNsrManager().As<ITaxNsrBlocks>()->OpenRegistrations(false);
    auto list = TaxNsrManager()->NewTaxNsrList();
    ASSERT_EQ(reader->ReadBlock(list.get(), 2), 2);
    // The first block is 1 and 3, so index 1 is taxpayer 3. The next read, the release of the
    // reader and the clearing of the list must all leave this object's values intact.
    ComPtr<ITaxNsr> kept = list->Item(1);
    ASSERT_EQ(reader->ReadBlock(list.get(), 2), 2);
    reader.reset();
    list->Clear();
    EXPECT_EQ(kept->GetNSRID(), "3");
    EXPECT_EQ(kept->GetXBDM(), -1);
    EXPECT_EQ(kept->GetRegInteger("jnzw"), 2);
}

TEST_F(TaxNsrBlocksTest, TheNumberStaysOnlyWhenCommitted) {
    auto blocks = TaxNsrManager().As<ITaxNsrBlocks>();
    {
        auto numbering = blocks->BeginDeclareNumber("N1");
        ASSERT_TRUE(numbering);
        ASSERT_EQ(numbering->Take({"1", "2", "3"}), 0);
        // Released without Commit.
    }
    EXPECT_TRUE(Numbers().empty());
    // Releasing the numbering must also close its transaction; an open one would take in whatever
    // the connection does next.
    EXPECT_EQ(db_->TransactionDepth(), 0);

    auto numbering = blocks->BeginDeclareNumber("N2");
    // Take may be called several times before Commit, and an empty block is accepted. Ids that
    // match no registration of the current agent are passed over without an error, as 2 and 9 are
    // here.
    ASSERT_EQ(numbering->Take({"1", "2"}), 0);
    ASSERT_EQ(numbering->Take({}), 0);
    ASSERT_EQ(numbering->Take({"3", "9"}), 0);
    ASSERT_EQ(numbering->Commit(), 0) << numbering->GetErrorInfo()->GetErrorMsg();
    // 2 needs no registration; 9 is another agent's, and agent 2's 3 too.
    EXPECT_EQ(Numbers(), (std::vector<std::string>{"1/1", "1/3"}));
    // The value is checked as well, because Numbers shows only who has a number; N1 from the
    // released numbering must not be the one stored.
    EXPECT_EQ(QueryText(db_.get(), "SELECT DJWYSBH FROM NSRJCXXZB WHERE KJYWRID = 1 AND NSRID = 3"), "N2");
    EXPECT_EQ(numbering->Take({"4"}), -1) << "a committed numbering takes no more";
    EXPECT_EQ(Numbers(), (std::vector<std::string>{"1/1", "1/3"}));
}

TEST_F(TaxNsrBlocksTest, AFailurePartWayGivesNobodyTheNumber) {
    auto blocks = TaxNsrManager().As<ITaxNsrBlocks>();
    host::TFaultPlan plan;
    // The third statement run through the wrapper fails. That falls in the second Take, after 1
    // and 3 have already been given the number.
    plan.failExecuteAt = 3;
    host_.Host().ReplaceDB(host::MakeFaultDB(db_, &plan));
    auto numbering = blocks->BeginDeclareNumber("N1");
    ASSERT_TRUE(numbering);
    EXPECT_EQ(numbering->Take({"1", "3"}), 0);
    EXPECT_EQ(numbering->Take({"4", "6"}), -1);
    EXPECT_NE(numbering->GetErrorInfo()->GetErrorMsg().find("injected fault"), std::string::npos)
        << numbering->GetErrorInfo()->GetErrorMsg();
    // After a failed Take the numbering can no longer be committed, so 1 and 3 lose the number too
    // and no partial result is kept.
    EXPECT_EQ(numbering->Commit(), -1);
    host_.Host().ReplaceDB(db_);
    EXPECT_EQ(plan.injected, 1);
    EXPECT_TRUE(Numbers().empty());
    EXPECT_EQ(db_->TransactionDepth(), 0);
}

TEST_F(TaxNsrBlocksTest, FailuresToStartAreRecordedByTheManager) {
    auto manager = TaxNsrManager();
    auto blocks = manager.As<ITaxNsrBlocks>();
    struct TCase {
        const char* what;
        // A pointer to a member of the plan, so each case chooses which step fails: opening the
        // query or starting the transaction.
        int64_t host::TFaultPlan::*at;
    };
    for (const TCase& c :
         {TCase{"read", &host::TFaultPlan::failOpenAt}, TCase{"number", &host::TFaultPlan::failStartAt}}) {
        host::TFaultPlan plan;
        plan.*c.at = 1;
        host_.Host().ReplaceDB(host::MakeFaultDB(db_, &plan));
        // A failed start returns null, so there is no reader or numbering to ask for the error;
        // the reason has to be in the manager's own record.
        const bool started = std::string(c.what) == "read" ? static_cast<bool>(blocks->OpenRegistrations(false))
                                                           : static_cast<bool>(blocks->BeginDeclareNumber("N"));
        host_.Host().ReplaceDB(db_);
        EXPECT_FALSE(started) << c.what;
        // Confirms that the planned fault really occurred, so a null result with some other cause
        // does not pass for it.
        EXPECT_EQ(plan.injected, 1) << c.what;
        EXPECT_NE(manager->GetErrorInfo()->GetErrorMsg().find("injected fault"), std::string::npos)
            << c.what << ": " << manager->GetErrorInfo()->GetErrorMsg();
    }
    EXPECT_EQ(db_->TransactionDepth(), 0);
}

}  // namespace
}  // namespace taxdecl::test
