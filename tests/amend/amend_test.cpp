// Starting and revoking an amendment against the reference host.
#include <gtest/gtest.h>

#include "frame/f_DeclareCodes.h"
#include "frame/f_SettingKeys.h"
#include "tests/amend/amend_fixture.h"

namespace taxdecl::test {
namespace {

// Joins a reference host with an initialised amendment object. The host is declared first because
// its constructor installs the configuration that Init needs; members are destroyed in reverse, so
// the amendment object is released while the host still exists.
class AmendTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests may take a
    // successful Init for granted.
    void SetUp() override { ASSERT_EQ(amend->Init(), 0) << ErrorText(amend.get()); }
    AmendHost h;
    ComPtr<TTestAmendDeclare> amend = NewAmend();
};

// Follows one start from the accepted month to its results: the copies in the backup tables, the
// new current record, the untouched original and the message to the app.
TEST_F(AmendTest, StartBacksUpTheMonthAndCreatesTheAmendedRecord) {
    auto info = h.AcceptedMonth();
    const std::string wysbh = info->GetWYSBH();
    // Guards the comparison of numbers further down, which two empty strings would also pass.
    ASSERT_FALSE(wysbh.empty());
    ASSERT_EQ(amend->StartAmendDeclare(info.get(), nullptr), 0) << ErrorText(amend.get());

    // The partitioned table only for the partition in force, the other one
    // whole; another month never.
    EXPECT_EQ(h.Rows("SELECT NSRID, SRE, xzcs FROM BK_ZCGZXJMXB ORDER BY NSRID"),
              (std::vector<std::string>{"1|10000|1", "2|8000|1"}));
    // Both side rows are copied, as the configuration marks this table CBBZ="false" and no
    // partition is applied. The quote in a'b must survive the copying.
    EXPECT_EQ(h.Rows("SELECT MC, JE, xzcs FROM BK_TSTFB ORDER BY ID"),
              (std::vector<std::string>{"a'b|1.5|1", "c|2|1"}));

    // The current record is now the amendment: XZCS goes from 0 to 1 and SBCS from 1 to 2, SBBZ
    // and SBZT start again at 0, and the amount of 150 is carried over.
    auto amended = h.DeclareInfos()->GetCurDeclareInfo(kMonth, "SB0603");
    ASSERT_TRUE(amended);
    EXPECT_EQ(amended->GetXZCS(), 1);
    EXPECT_EQ(amended->GetSBLX(), 1);
    EXPECT_EQ(amended->GetSBCS(), 2);
    EXPECT_EQ(amended->GetSBBZ(), 0);
    EXPECT_EQ(amended->GetSBZT(), 0);
    EXPECT_EQ(amended->GetYKKJE(), Currency::FromYuan(150));
    EXPECT_EQ(amended->GetSBYF(), h.DeclareInfos()->GetCurSBYF());
    // Until it is generated it carries the original's number.
    EXPECT_EQ(amended->GetWYSBH(), wysbh);
    // The last argument selects the record by its XZCS, here 0 for the original, which keeps its
    // accepted state.
    auto original = h.DeclareInfos()->FindDeclareInfo(kMonth, "SB0603", 0);
    EXPECT_EQ(original->GetSBZT(), 3);
    EXPECT_EQ(original->GetSBBZ(), 2);

    // The app is told an amendment began (state "10").
    auto sent = h.Rows("SELECT NR FROM TZFSX");
    // Fatal, because the next checks index the first row. Exactly one message also shows that
    // preparing the month sent none.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("\"sbzldm\":\"SB0603\""), std::string::npos) << sent[0];
    EXPECT_NE(sent[0].find("\"sbzt\":\"10\""), std::string::npos) << sent[0];
    // Each table and its backup got a change record.
    EXPECT_GE(h.Count("SELECT COUNT(*) FROM TBBGRZ WHERE BM = 'BK_ZCGZXJMXB'"), 1);
}

// A started amendment shares the original's number until it is stored with SBBZ 1. The new number
// then appears in the very object that was passed to StoreDeclareInfo, so it is read without
// fetching the record again.
TEST_F(AmendTest, GeneratingTheAmendmentGivesItItsOwnNumber) {
    auto info = h.AcceptedMonth();
    ASSERT_EQ(amend->StartAmendDeclare(info.get(), nullptr), 0) << ErrorText(amend.get());
    auto amended = h.DeclareInfos()->GetCurDeclareInfo(kMonth, "SB0603");
    amended->SetSBBZ(1);
    ASSERT_EQ(h.DeclareInfos()->StoreDeclareInfo(amended.get(), false, 0), 0);
    auto parts = ParseWysbh(amended->GetWYSBH());
    ASSERT_TRUE(parts);
    EXPECT_NE(amended->GetWYSBH(), info->GetWYSBH());
    // The parts mirror the record: SBLX 1 gives "1" and SBCS 2 gives "02", padded to two digits.
    EXPECT_EQ(parts->Sblx, "1");
    EXPECT_EQ(parts->Sbcs, "02");
    EXPECT_EQ(h.DeclareInfos()->FindDeclareInfo(kMonth, "SB0603", 0)->GetWYSBH(), info->GetWYSBH());
}

// Revokes the second of two amendments, so the test can tell removing the latest one from removing
// them all.
TEST_F(AmendTest, RevokePutsTheMonthBackRowForRow) {
    auto info = h.AcceptedMonth();
    // Whole rows with their ids, including the other partition and the other month, so that a
    // restore touching too much is noticed as well.
    const auto before = h.Rows("SELECT * FROM ZCGZXJMXB ORDER BY ID");
    const auto sideBefore = h.Rows("SELECT * FROM TSTFB ORDER BY ID");
    ASSERT_EQ(amend->StartAmendDeclare(info.get(), nullptr), 0) << ErrorText(amend.get());
    auto first = h.DeclareInfos()->GetCurDeclareInfo(kMonth, "SB0603");
    // Amendment 1 is accepted in turn, then amendment 2 starts.
    first->SetSBBZ(2);
    first->SetSBZT(3);
    ASSERT_EQ(h.DeclareInfos()->StoreDeclareInfo(first.get(), false, 0), 0);
    ASSERT_EQ(amend->StartAmendDeclare(first.get(), nullptr), 0) << ErrorText(amend.get());
    const auto beforeSecond = h.Rows("SELECT * FROM ZCGZXJMXB ORDER BY ID");
    // Starting an amendment copies the live rows and leaves them as they are.
    EXPECT_EQ(beforeSecond, before);

    // The user edits the month: a row changed, one deleted, one added.
    h.Exec("UPDATE ZCGZXJMXB SET SRE = 12000 WHERE NSRID = 1 AND SDYF = '202401'");
    // Keeps to CBBZ 0, the partition the backup holds. A deleted row of the other partition would
    // have no copy to come back from.
    h.Exec("DELETE FROM ZCGZXJMXB WHERE NSRID = 2 AND CBBZ = 0 AND SDYF = '202401'");
    h.AddDetail({.nsrid = 3, .sre = "7000"});
    h.Exec("DELETE FROM TSTFB WHERE MC = 'c'");

    auto second = h.DeclareInfos()->GetCurDeclareInfo(kMonth, "SB0603");
    ASSERT_EQ(second->GetXZCS(), 2);
    ASSERT_TRUE(amend->RevokedAmendDeclareEnable(second.get()));
    ASSERT_EQ(amend->RevokedAmendDeclare(second.get(), nullptr), 0) << ErrorText(amend.get());

    EXPECT_EQ(h.Rows("SELECT * FROM ZCGZXJMXB ORDER BY ID"), before);
    EXPECT_EQ(h.Rows("SELECT * FROM TSTFB ORDER BY ID"), sideBefore);
    // The copies of count 2 are used up by the revoke, while the two wage rows saved under count 1
    // stay for a later revoke of the first amendment.
    EXPECT_EQ(h.Count("SELECT COUNT(*) FROM BK_ZCGZXJMXB WHERE xzcs = 2"), 0);
    EXPECT_EQ(h.Count("SELECT COUNT(*) FROM BK_TSTFB WHERE xzcs = 2"), 0);
    EXPECT_EQ(h.Count("SELECT COUNT(*) FROM BK_ZCGZXJMXB WHERE xzcs = 1"), 2);
    EXPECT_EQ(h.Count("SELECT COUNT(*) FROM SBZB WHERE XZCS = 2"), 0);
    EXPECT_EQ(h.DeclareInfos()->GetCurDeclareInfo(kMonth, "SB0603")->GetXZCS(), 1);
    // The app learns the state of the record that is current again.
    auto sent = h.Rows("SELECT NR FROM TZFSX ORDER BY ID");
    // Two starts and one revoke make three messages; the last one is the revoke's.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_NE(sent[2].find("\"sbzt\":\"4\""), std::string::npos) << sent[2];
}

// Runs the revoke inside a transaction the caller has already opened and lets it fail after the
// first table's turn. The caller's own work must survive and the revoke's must vanish.
TEST_F(AmendTest, AFailingRevokeInsideTheCallersTransactionTakesBackOnlyItsOwnChanges) {
    auto info = h.AcceptedMonth();
    ASSERT_EQ(amend->StartAmendDeclare(info.get(), nullptr), 0) << ErrorText(amend.get());
    // Makes the live rows differ from their copies, so a first table left restored would show up
    // in the dump.
    h.Exec("UPDATE ZCGZXJMXB SET SRE = 1");
    const auto dump = h.Dump();
    // The second table's restore fails.
    h.Exec("CREATE TRIGGER NO_RESTORE BEFORE INSERT ON TSTFB BEGIN SELECT RAISE(ABORT, 'refused'); END");
    ASSERT_EQ(h.DB()->StartTransaction(), 0);
    // A row of the caller's, not yet committed; it shows whether the failing revoke rolls back
    // more than its own part.
    h.Exec("INSERT INTO SBCXRZB (KJYWRID, SDYF) VALUES (1, 'mine')");
    auto amended = h.DeclareInfos()->GetCurDeclareInfo(kMonth, "SB0603");
    EXPECT_EQ(amend->RevokedAmendDeclare(amended.get(), nullptr), -1);
    EXPECT_EQ(amend->GetErrorInfo()->GetErrorCode(), ErrRestoreTableData);
    // Depth 1 means the caller's transaction is still open and no inner level of the revoke is
    // left over.
    EXPECT_EQ(h.DB()->TransactionDepth(), 1);
    EXPECT_EQ(h.Count("SELECT COUNT(*) FROM SBCXRZB WHERE SDYF = 'mine'"), 1);
    EXPECT_EQ(h.Dump(), dump);
    ASSERT_EQ(h.DB()->Commit(), 0);
    // Compared again after the commit, since a half-done restore must not become permanent with
    // the caller's changes.
    EXPECT_EQ(h.Dump(), dump);
}

TEST_F(AmendTest, StartReplacesLeftOverCopiesOfTheSameCount) {
    auto info = h.AcceptedMonth();
    // Two stale copies: one under count 1, which the coming amendment will use, and one under
    // count 2, which it must not touch.
    h.Exec("INSERT INTO BK_TSTFB (ID, KJYWRID, SDYF, MC, JE, xzcs) VALUES (99, " + std::to_string(h.Kjywrid()) +
           ", '202401', 'old', 9, 1), (98, " + std::to_string(h.Kjywrid()) + ", '202401', 'kept', 9, 2)");
    ASSERT_EQ(amend->StartAmendDeclare(info.get(), nullptr), 0) << ErrorText(amend.get());
    // The row 'old' has given way to the month's two rows. Without that clearing, a later revoke
    // would bring 'old' into the live table.
    EXPECT_EQ(h.Rows("SELECT MC, xzcs FROM BK_TSTFB ORDER BY xzcs, ID"),
              (std::vector<std::string>{"a'b|1", "c|1", "kept|2"}));
}

// A refusal has two separate reasons with their own codes: the record is no amendment, or it is
// one that has already gone to the authority.
TEST_F(AmendTest, RevokeIsRefusedUnlessItsCheckPasses) {
    auto info = h.AcceptedMonth();
    // Not an amendment at all.
    EXPECT_EQ(amend->RevokedAmendDeclare(info.get(), nullptr), -1);
    EXPECT_EQ(amend->GetErrorInfo()->GetErrorCode(), ErrRevokeNotAmended);
    EXPECT_EQ(amend->GetErrorInfo()->GetErrorMsg(), "当前所得月份[202401]的申报信息申报类型不是更正申报，不能撤销。");

    ASSERT_EQ(amend->StartAmendDeclare(info.get(), nullptr), 0) << ErrorText(amend.get());
    auto amended = h.DeclareInfos()->GetCurDeclareInfo(kMonth, "SB0603");
    // Declared (locked) and then accepted: the authority holds it.
    for (int32_t sbbz : {2, 3}) {
        SCOPED_TRACE(sbbz);
        amended->SetSBBZ(sbbz);
        amended->SetSBZT(3);
        ASSERT_EQ(h.DeclareInfos()->StoreDeclareInfo(amended.get(), false, 0), 0);
        // Moves the live rows away from their backup, so that a restore carried out despite the
        // refusal would change the dump.
        h.Exec("UPDATE ZCGZXJMXB SET SRE = 1 WHERE SDYF = '202401'");
        const auto dump = h.Dump();
        // The enable check and the revoke itself must agree; the revoke is called anyway to show
        // that it repeats the check.
        EXPECT_FALSE(amend->RevokedAmendDeclareEnable(amended.get()));
        EXPECT_EQ(amend->RevokedAmendDeclare(amended.get(), nullptr), -1);
        EXPECT_EQ(amend->GetErrorInfo()->GetErrorCode(), ErrUserAction);
        EXPECT_EQ(amend->GetErrorInfo()->GetErrorMsg(), "当前所得月份[202401]的更正申报已申报或正在申报，不能撤销。");
        EXPECT_EQ(h.Dump(), dump);
    }
}

// Changes one condition at a time and sets it back before the next, so each refusal has a single
// cause.
TEST_F(AmendTest, EnableChecks) {
    auto info = h.AcceptedMonth();
    EXPECT_TRUE(amend->StartAmendDeclareEnable(info.get()));
    EXPECT_FALSE(amend->RevokedAmendDeclareEnable(info.get()));

    h.Set(setting::AmendSwitch, "0");
    EXPECT_FALSE(amend->StartAmendDeclareEnable(info.get()));
    h.Set(setting::AmendSwitch, "1");

    // Changed in memory and not stored: the check goes by the record it is given.
    info->SetSBZT(5);
    EXPECT_FALSE(amend->StartAmendDeclareEnable(info.get()));
    info->SetSBZT(3);

    // A void request awaiting the authority blocks it; an answered one not.
    auto insertRequest = [&](int state) {
        // Takes the ids from the original's row, so the request belongs to that record; the state
        // given becomes ZT.
        h.Exec("INSERT INTO SBZFXX (SBZBID, KJYWRID, WYSBH, ZT) SELECT ID, KJYWRID, WYSBH, " + std::to_string(state) +
               " FROM SBZB WHERE XZCS = 0");
    };
    insertRequest(2);
    EXPECT_FALSE(amend->StartAmendDeclareEnable(h.DeclareInfos()->GetCurDeclareInfo(kMonth, "SB0603").get()));
    // The helper just inserts, so the request of state 2 is still in the table. The start is
    // allowed again because the newer request has been answered.
    insertRequest(0);
    EXPECT_TRUE(amend->StartAmendDeclareEnable(h.DeclareInfos()->GetCurDeclareInfo(kMonth, "SB0603").get()));

    // An amendment (SBLX 1) can be revoked while SBBZ is 0 or 1, not at 2 or 3. The pair 0/1
    // differs from 1/1 in SBLX alone and is refused.
    struct Case {
        int32_t sblx, sbbz;
        bool revocable;
    } cases[] = {{1, 0, true}, {1, 1, true}, {1, 2, false}, {0, 1, false}, {1, 3, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sblx) + "/" + std::to_string(c.sbbz));
        info->SetSBLX(c.sblx);
        info->SetSBBZ(c.sbbz);
        EXPECT_EQ(amend->RevokedAmendDeclareEnable(info.get()), c.revocable);
    }
    // A null record gives a plain false and an error record, not a crash.
    EXPECT_FALSE(amend->StartAmendDeclareEnable(nullptr));
    EXPECT_EQ(amend->GetErrorInfo()->GetErrorCode(), ErrCodeException);
}

// The missing backup table belongs to the second entry, after one that is in order, so the test
// also covers taking back what was done for the first.
TEST_F(AmendTest, ATableTheDatabaseLacksStopsTheStartWithNothingChanged) {
    auto info = h.AcceptedMonth();
    std::string config = kAmendConfig;
    config.replace(config.find("BK_TSTFB"), 8, "BK_NONE");
    h.InstallAmendConfig(config);
    // SetUp has already run Init with the fixture's configuration; it runs again to take up the
    // changed one.
    ASSERT_EQ(amend->Init(), 0);
    const auto dump = h.Dump();
    EXPECT_EQ(amend->StartAmendDeclare(info.get(), nullptr), -1);
    // The code is that of clearing old copies, the step that comes before copying. The message
    // names the live table, not the missing backup.
    EXPECT_EQ(amend->GetErrorInfo()->GetErrorCode(), ErrClearTableData);
    EXPECT_EQ(amend->GetErrorInfo()->GetErrorMsg(), "清空测试附表[TSTFB]的[202401]月份数据出错，请联系服务商。");
    EXPECT_EQ(h.Dump(), dump);
    EXPECT_EQ(h.DeclareInfos()->GetCurDeclareInfo(kMonth, "SB0603")->GetXZCS(), 0);
}

// The name comes from the configuration and would become part of an SQL statement, so it has to be
// a plain table name.
TEST_F(AmendTest, ATableNameThatIsNoNameIsRefusedBeforeAnyStatement) {
    auto info = h.AcceptedMonth();
    std::string config = kAmendConfig;
    config.replace(config.find("BK_TSTFB"), 8, "BK_TSTFB; DROP TABLE TSTFB");
    h.InstallAmendConfig(config);
    // Init accepts the configuration; the name is refused when the amendment starts.
    ASSERT_EQ(amend->Init(), 0);
    const auto dump = h.Dump();
    EXPECT_EQ(amend->StartAmendDeclare(info.get(), nullptr), -1);
    // Differs from the ErrClearTableData of a missing table, which shows that the refusal comes
    // before the clearing step.
    EXPECT_EQ(amend->GetErrorInfo()->GetErrorCode(), ErrCodeException);
    EXPECT_EQ(h.Dump(), dump);
}

// The lookup ignores case, as "SB0603" finds the entry "sb0603", and takes the first match. An
// entry without tables is a success with an empty list, unlike an unknown category.
TEST_F(AmendTest, ACategoryWithoutTablesIsFoundAndAnUnknownOneIsNot) {
    ComPtr<IXMLTablesType> tables;
    ASSERT_EQ(amend->DoGetAmendDeclareTables("SB0603", tables), 0);
    EXPECT_EQ(tables->GetTable(0)->GetNAME(), "ZCGZXJMXB");  // the first of two entries
    ASSERT_EQ(amend->DoGetAmendDeclareTables("sb0611", tables), 0);
    EXPECT_EQ(tables->Count(), 0);
    EXPECT_EQ(amend->DoGetAmendDeclareTables("SB0639", tables), -1);
    // The variable still held the list of the call before, so a failed lookup must reset it.
    EXPECT_FALSE(tables);
    EXPECT_EQ(amend->GetErrorInfo()->GetErrorCode(), ErrAmendCategoryMissing);
    EXPECT_EQ(amend->GetErrorInfo()->GetErrorMsg(), "未找到与报表类别[SB0639]对应的更正报表信息，请联系服务商。");
}

// With BIMSMode on, one call covers the month's categories of the configuration, whichever record
// it is given. The wages record is passed here and SB0636 follows along.
TEST_F(AmendTest, BimsAmendsEveryCategoryOfTheMonthAndRevokesOnlyAmendments) {
    auto wages = h.AcceptedMonth();
    h.Exec("INSERT INTO XSGZRSDB (KJYWRID, NSRID, SDYF, CBBZ, SDXM, SRE) VALUES (" + std::to_string(h.Kjywrid()) +
           ", 1, '202401', 0, '0601', 300)");
    auto shares = h.Accepted("SB0636");
    h.Set("BIMSMode", "1");
    // No SB0611 record: that category is skipped.
    ASSERT_EQ(amend->StartAmendDeclare(wages.get(), nullptr), 0) << ErrorText(amend.get());
    EXPECT_EQ(h.DeclareInfos()->GetCurDeclareInfo(kMonth, "SB0603")->GetXZCS(), 1);
    EXPECT_EQ(h.DeclareInfos()->GetCurDeclareInfo(kMonth, "SB0636")->GetXZCS(), 1);
    EXPECT_EQ(h.Count("SELECT COUNT(*) FROM BK_XSGZRSDB WHERE xzcs = 1"), 1);

    // SB0636's amendment is dropped by hand: its current record is the
    // original again, which a revoke must leave with its rows.
    h.Exec("DELETE FROM SBZB WHERE BBLB = 'SB0636' AND XZCS = 1");
    // 301 differs from the 300 in the backup, so a restore of SB0636 by mistake would be seen in
    // the last check.
    h.Exec("UPDATE XSGZRSDB SET SRE = 301");
    auto amended = h.DeclareInfos()->GetCurDeclareInfo(kMonth, "SB0603");
    ASSERT_EQ(amend->RevokedAmendDeclare(amended.get(), nullptr), 0) << ErrorText(amend.get());
    EXPECT_EQ(h.DeclareInfos()->GetCurDeclareInfo(kMonth, "SB0603")->GetXZCS(), 0);
    EXPECT_EQ(h.Rows("SELECT SRE FROM XSGZRSDB"), (std::vector<std::string>{"301"}));
}

// The flag chooses the state: false gives the fixed "10" of a start, true derives it from the
// record, where SBBZ 2 with SBZT 3 gives "4".
TEST_F(AmendTest, ContextStateIsTenOnStartAndDerivedOtherwise) {
    auto info = h.AcceptedMonth();
    std::string started, derived;
    ASSERT_EQ(amend->BuildSBInfoContext(info.get(), false, started), 0);
    ASSERT_EQ(amend->BuildSBInfoContext(info.get(), true, derived), 0);
    EXPECT_NE(started.find("\"sbse\":\"150\",\"sbzt\":\"10\",\"sbztmc\":\"申报成功\""), std::string::npos) << started;
    EXPECT_NE(derived.find("\"sbzt\":\"4\""), std::string::npos) << derived;
    // A null record fails and empties the output, which still held the text of the call before.
    EXPECT_EQ(amend->BuildSBInfoContext(nullptr, true, derived), -1);
    EXPECT_EQ(derived, "");
}

// The switch suppresses the message alone; the amendment itself still succeeds.
TEST_F(AmendTest, SyncOffSendsNothing) {
    auto info = h.AcceptedMonth();
    h.Set("SyncOff", "1");
    ASSERT_EQ(amend->StartAmendDeclare(info.get(), nullptr), 0) << ErrorText(amend.get());
    EXPECT_EQ(h.Count("SELECT COUNT(*) FROM TZFSX"), 0);
}

}  // namespace
}  // namespace taxdecl::test

namespace taxdecl::test {
namespace {

// The host's own configuration: every table of the category comes back as
// it was, the generated report rows and the tax reductions included.
TEST(ShippedAmendConfigTest, StartAndRevokeRestoreEveryTableOfTheCategory) {
    // The plain generation host, not AmendHost, so the fixture's small configuration isn't
    // installed over the host's own.
    GenerationHost h;
    h.AddTaxNsr(1, "张三");
    h.AddDetail({.nsrid = 1, .sre = "10000"});
    h.AddDetail({.table = "QNYCXSR", .nsrid = 1, .sdxm = "0103", .sre = "3000"});
    const std::string agent = std::to_string(h.Kjywrid());
    h.Exec("INSERT INTO KJSDSBGB (KJYWRID, NSRID, SDYF, SDXM, SRE) VALUES (" + agent + ", 1, '202401', '0101', 10000)");
    h.Exec("INSERT INTO JMSXMXB (KJYWRID, SDYF, BBLB, NSRID, JMSXDM, JMXZDM, JMSE) VALUES (" + agent +
           ", '202401', 'SB0603', 1, '0001', '0005013601', 12.5)");
    h.Exec("INSERT INTO SYJKBXXX (KJYWRID, SDYF, NSRID, XM, NDBF) VALUES (" + agent + ", '202401', 1, '张三', 2400)");
    auto info = h.Record();
    info->SetSBBZ(2);
    info->SetSBZT(3);
    ASSERT_EQ(h.DeclareInfos()->StoreDeclareInfo(info.get(), false, 0), 0);
    // Reads the five tables in a fixed order, sorted by their first columns, so that two dumps can
    // be compared as lists.
    auto dump = [&] {
        std::vector<std::string> out;
        for (const char* t : {"ZCGZXJMXB", "QNYCXSR", "KJSDSBGB", "JMSXMXB", "SYJKBXXX"})
            for (auto& r : h.Rows(std::string("SELECT * FROM ") + t + " ORDER BY 1, 2, 3, 4, 5"))
                out.push_back(std::string(t) + ":" + r);
        return out;
    };
    const auto before = dump();

    auto amend = NewAmend();
    ASSERT_EQ(amend->Init(), 0) << ErrorText(amend.get());
    ASSERT_EQ(amend->StartAmendDeclare(info.get(), nullptr), 0) << ErrorText(amend.get());
    // Each of the five tables was given one row above, so each backup must hold exactly one copy.
    for (const char* bk : {"BK_ZCGZXJMXB", "BK_QNYCXSR", "BK_KJSDSBGB", "BK_JMSXMXB", "BK_SYJKBXXX"})
        EXPECT_EQ(h.Integer(std::string("SELECT COUNT(*) FROM ") + bk + " WHERE XZCS = 1"), 1) << bk;

    // The edits cover rows deleted, changed and added, so the revoke has to clear the live tables
    // as well as fill them.
    h.Exec("DELETE FROM KJSDSBGB");
    h.Exec("UPDATE JMSXMXB SET JMSE = 99");
    h.Exec("DELETE FROM SYJKBXXX");
    h.Exec("DELETE FROM QNYCXSR");
    h.AddDetail({.nsrid = 1, .sre = "11000"});
    auto amended = h.DeclareInfos()->GetCurDeclareInfo(kMonth, "SB0603");
    ASSERT_EQ(amend->RevokedAmendDeclare(amended.get(), nullptr), 0) << ErrorText(amend.get());
    EXPECT_EQ(dump(), before);
    // The revoke of the sole amendment leaves no copy behind.
    EXPECT_EQ(h.Integer("SELECT COUNT(*) FROM BK_KJSDSBGB"), 0);
}

}  // namespace
}  // namespace taxdecl::test
