// Amending, revoking and voiding annual declarations against the reference
// host's annual tables.
#include <algorithm>

#include "frame/f_Gbk.h"
#include "host/annual/f_12WReportManager.h"
#include "tests/annual/annual_fixture.h"
#include "tests/support/fault_scope.h"
#include "tests/support/sql_helpers.h"

namespace taxdecl::test {
namespace {

// Drives the amend, revoke and void operations of the feedback service against real report rows
// and checks both the tables and the caller's report objects afterwards. A test seeds two
// taxpayers, loads the first one's report into a list, runs an operation on that list and compares
// table dumps taken before and after. An amendment copies the rows to the backup tables with XZCS
// set to the current count, then raises the count, so later steps depend on how many amendments
// came first. Reports are loaded anew after each direct SQL update, because objects already loaded
// do not see it.
constexpr const char* kNumber = "SB0627_91330100MA00000001_20270301090000001_0_01";

class AnnualAmendTest : public AnnualTest {
protected:
    // The base set-up must run first: it adds the agent and registers the in-memory manager, which
    // UseRealManager then replaces.
    void SetUp() override {
        AnnualTest::SetUp();
        UseRealManager();
    }
    // Registers a manager that works on the host's database and then creates the service again,
    // since the existing one was made while another manager was registered. The fault test calls
    // it more than once, to rebuild both around a changed host.
    void UseRealManager() {
        real_ = MakeCom<host::T12WDLReportManager>(static_cast<host::THostGlobalAccess*>(host_.Host().Global().get()));
        host_.Host().Factory()->RegisterService(I12WDLReportManager::IID, static_cast<I12WDLReportManager*>(real_.get()));
        service_ = CreateBusinessObject<T12WDeclareFeedMgr>();
    }
    IDBMechanism* DB() { return host_.Host().DB().get(); }
    // One taxpayer with two income items; a second taxpayer whose rows no
    // operation on the first may touch.
    void Seed(IDBMechanism* db, int64_t sbzt, int64_t sbcs, const std::string& wysbh = kNumber) {
        // Taxpayer 1 gets the identity number ending in 0011 (10 + 1), which the error text of the
        // failed revoke quotes. Only taxpayer 1 takes the number passed in; taxpayer 2 keeps a
        // fixed one, whatever count is seeded.
        for (int64_t nsrid : {int64_t(1), int64_t(2)}) {
            InsertRow(db, "GRSDS12WSBB",
                      {{"KJYWRID", int64_t(agentId_)},
                       {"SDNF", std::string("2026")},
                       {"NSRID", nsrid},
                       {"XM", "纳税人" + std::to_string(nsrid)},
                       {"ZZLX", std::string("201")},
                       {"ZZHM", "1101011990010100" + std::to_string(10 + nsrid)},
                       {"SDEHJ", 130000.0},
                       {"SBZT", sbzt},
                       {"SBCS", sbcs},
                       {"WYSBH", nsrid == 1 ? wysbh : std::string("SB0627_X_2_0_01")}});
            // Two items of 65000 add up to the 130000 in the report row. Later updates change
            // JNSDE alone, so JNSDE is the column that tells the generations apart.
            for (const char* item : {"01", "02"})
                InsertRow(db, "GRSDS12WSBMXB",
                          {{"KJYWRID", int64_t(agentId_)},
                           {"SDNF", std::string("2026")},
                           {"NSRID", nsrid},
                           {"NDSDXM", std::string(item)},
                           {"JNSDE", 65000.0},
                           {"SDEHJ", 65000.0}});
        }
    }
    ComPtr<I12WReportList> First() {
        auto all = real_->GetReports("2026");
        auto list = real_->NewReportList();
        for (int32_t i = 0; i < all->Count(); ++i)
            if (all->Item(i)->GetNSRID() == 1) list->Add(all->Item(i).get());
        // This has to be an EXPECT: a fatal assertion returns without a value and does not compile
        // in a function that returns a list. After a miss the caller goes on with the wrong number
        // of reports.
        EXPECT_EQ(list->Count(), 1);
        return list;
    }
    // A restore inserts anew, so the rows are compared in value order.
    std::vector<std::string> Data(IDBMechanism* db) {
        auto rows = DumpTables(db, {"GRSDS12WSBB", "GRSDS12WSBMXB"});
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // Reads the backup tables too, so they must exist: callers run Prepare first. Use this instead
    // of Data where an operation has to leave no trace at all.
    std::vector<std::string> All(IDBMechanism* db) {
        auto rows = DumpTables(db, {"GRSDS12WSBB", "GRSDS12WSBMXB", "GRSDS12WSBB_BAK", "GRSDS12WSBMXB_BAK"});
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // The columns go into the statement as they stand, so a caller can pass an SQL expression,
    // such as several columns joined with '|', and compare them all as one text.
    std::string Report(const std::string& columns) {
        return QueryText(DB(), "SELECT " + columns + " FROM GRSDS12WSBB WHERE NSRID=1");
    }
    // Counts the first taxpayer's rows only. Conditions normally name XZCS, the count the report
    // had when the amendment saved it.
    int64_t Backups(const char* table, const std::string& condition) {
        return QueryInteger(DB(), std::string("SELECT COUNT(*) FROM ") + table + " WHERE NSRID=1 AND " + condition);
    }
    // An amendment, then a change of amounts, then the authority's
    // acceptance: the state a further amendment starts from.
    void AmendAndAccept(double amount) {
        // With count 1 and amounts of 65000, a call with 70000 leaves generation 1 holding 65000
        // and the live rows at count 2 with 70000. A second call with 80000 leaves generation 2
        // holding 70000 and the live rows at count 3.
        auto list = First();
        // A failure here ends only this helper; the calling test carries on.
        ASSERT_EQ(service_->AmendObjects(list.get(), 0, nullptr), 0) << service_->GetErrorInfo()->GetErrorMsg();
        ExecSql(DB(), "UPDATE GRSDS12WSBMXB SET JNSDE=" + std::to_string(amount) + " WHERE NSRID=1");
        // Only the state is set, so the report keeps the amendment type and the raised count.
        ExecSql(DB(), "UPDATE GRSDS12WSBB SET SBZT=2 WHERE NSRID=1");
    }

    ComPtr<host::T12WDLReportManager> real_;
};

TEST_F(AnnualAmendTest, AmendBacksUpUnderTheCountAndOpensTheAmendment) {
    Seed(DB(), 2, 1);
    const auto before = Data(DB());
    auto list = First();
    ASSERT_EQ(service_->AmendObjects(list.get(), 0, nullptr), 0) << service_->GetErrorInfo()->GetErrorMsg();
    auto r = list->Item(0);
    EXPECT_EQ(r->GetSBLX(), 1);
    EXPECT_EQ(r->GetSBZT(), 0);
    EXPECT_EQ(r->GetSBCS(), 2);
    EXPECT_EQ(r->GetWYSBH(), "SB0627_91330100MA00000001_20270301090000001_1_02");
    // The end of the number follows the type and the count: _0_01 becomes _1_02, while the part
    // before it stays the same. The row is checked as well as the object, since either could be
    // updated without the other.
    EXPECT_EQ(Report("SBZT||'|'||SBLX||'|'||SBCS||'|'||WYSBH"),
              "0|1|2|SB0627_91330100MA00000001_20270301090000001_1_02");
    // The backup holds the report as it was before the amendment, with state 2 and count 1, and is
    // filed under that old count.
    EXPECT_EQ(Backups("GRSDS12WSBB_BAK", "XZCS=1 AND SBCS=1 AND SBZT=2"), 1);
    EXPECT_EQ(Backups("GRSDS12WSBMXB_BAK", "XZCS=1"), 2);
    EXPECT_EQ(QueryInteger(DB(), "SELECT COUNT(*) FROM GRSDS12WSBB_BAK WHERE NSRID<>1"), 0);
    // Only the first taxpayer's report row changed.
    auto after = Data(DB());
    ASSERT_EQ(after.size(), before.size());
    int changed = 0;
    // Rows are compared by position, so one change counts as one only while the changed row keeps
    // its place in the sorted dump.
    for (size_t i = 0; i < after.size(); ++i) changed += after[i] != before[i];
    EXPECT_EQ(changed, 1);
}

TEST_F(AnnualAmendTest, RevokeGivesBackTheEarlierDataAndDropsOnlyItsGeneration) {
    Seed(DB(), 2, 1);
    AmendAndAccept(70000.0);  // generation 1 backed up, now count 2 accepted
    const auto before = Data(DB());
    auto list = First();
    ASSERT_EQ(service_->AmendObjects(list.get(), 0, nullptr), 0);
    // Spoils the open amendment in two ways, one amount overwritten and one item removed, so the
    // revoke has to put back missing rows as well as old values.
    ExecSql(DB(), "UPDATE GRSDS12WSBMXB SET JNSDE=1.0 WHERE NSRID=1");
    ExecSql(DB(), "DELETE FROM GRSDS12WSBMXB WHERE NSRID=1 AND NDSDXM='02'");
    ASSERT_TRUE(service_->RevokeAmendObjectsEnable(list->Item(0).get()));
    ASSERT_EQ(service_->RevokeAmendObjects(list.get(), 0, nullptr), 0) << service_->GetErrorInfo()->GetErrorMsg();
    EXPECT_EQ(Data(DB()), before);
    EXPECT_EQ(Backups("GRSDS12WSBB_BAK", "XZCS=2"), 0);
    EXPECT_EQ(Backups("GRSDS12WSBMXB_BAK", "XZCS=2"), 0);
    // Generation 1 belongs to the earlier amendment and must outlive the revoke, or a later void
    // could no longer reach the first declaration.
    EXPECT_EQ(Backups("GRSDS12WSBB_BAK", "XZCS=1"), 1);
    EXPECT_EQ(Backups("GRSDS12WSBMXB_BAK", "XZCS=1"), 2);
    // The caller's object is the restored row.
    EXPECT_EQ(list->Item(0)->GetSBCS(), 2);
    EXPECT_EQ(list->Item(0)->GetSBZT(), 2);
    EXPECT_EQ(list->Item(0)->GetWYSBH(), "SB0627_91330100MA00000001_20270301090000001_1_02");
}

TEST_F(AnnualAmendTest, RevokeWithoutTheGenerationDeletesNothing) {
    // State 0, type 1 and count 2 look like an open amendment, but no amendment was run, so the
    // generation it would go back to, XZCS=1, has no rows.
    Seed(DB(), 0, 2, "SB0627_91330100MA00000001_20270301090000001_1_02");
    ExecSql(DB(), "UPDATE GRSDS12WSBB SET SBLX=1");
    ASSERT_TRUE(real_->Prepare() == 0);
    const auto before = All(DB());
    auto list = First();
    EXPECT_EQ(service_->RevokeAmendObjects(list.get(), 0, nullptr), -1);
    // The text names the taxpayer, the identity number, the table and the year, so it also shows
    // that the report table is the one found missing.
    EXPECT_EQ(service_->GetErrorInfo()->GetErrorMsg(), "恢复纳税人1[110101199001010011]的[GRSDS12WSBB]表[2026]年份数据出错，请联系服务商。");
    EXPECT_EQ(All(DB()), before);
}

// sbzt/sbcs seeded, amendments made (each followed by an acceptance with
// new amounts), the count to restore, and the amount the first taxpayer's
// items must hold afterwards.
struct TVoidCase {
    const char* name;
    int64_t sbcs;
    // One AmendAndAccept call per amount; an empty list leaves the backup tables without rows.
    std::vector<double> amendments;
    int32_t restore;
    double expected;
};

TEST_F(AnnualAmendTest, VoidRestoresTheRightGeneration) {
    // In the third case the count starts at 2, so the amendment saves 65000 as generation 2 and
    // the live items become 70000. Asking for 1 must still give 65000, which then exists only in
    // generation 2. The last two cases have no backup at all, so the live items are expected to
    // keep their amounts.
    const std::vector<TVoidCase> cases = {
        {"two amendments, restore 1", 1, {70000.0, 80000.0}, 1, 65000.0},
        {"two amendments, restore 2", 1, {70000.0, 80000.0}, 2, 70000.0},
        {"refused, accepted, amended", 2, {70000.0}, 1, 65000.0},
        {"refused, never amended", 2, {}, 1, 65000.0},
        {"never amended", 1, {}, 1, 65000.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one host, so rows left by the case before would be seeded twice or
        // counted as backups.
        ExecSql(DB(), "DELETE FROM GRSDS12WSBB");
        ExecSql(DB(), "DELETE FROM GRSDS12WSBMXB");
        // The first case can get here before the backup tables have been prepared, and a DELETE on
        // a missing table would fail.
        if (real_->IsReady()) {
            ExecSql(DB(), "DELETE FROM GRSDS12WSBB_BAK");
            ExecSql(DB(), "DELETE FROM GRSDS12WSBMXB_BAK");
        }
        Seed(DB(), 2, c.sbcs, c.sbcs == 1 ? kNumber : "SB0627_91330100MA00000001_20270301090000001_0_02");
        for (double amount : c.amendments) AmendAndAccept(amount);
        // Cases without amendments need this too, since the backup counts further down query those
        // tables.
        ASSERT_EQ(real_->Prepare(), 0);
        const auto other = QueryRows(DB(), "SELECT * FROM GRSDS12WSBMXB WHERE NSRID=2 ORDER BY rowid");
        auto list = First();
        ASSERT_EQ(service_->InvalidAmendObjects(list.get(), c.restore, 0, nullptr), 0)
            << service_->GetErrorInfo()->GetErrorMsg();
        EXPECT_EQ(Report("SBZT||'|'||SBLX||'|'||SBCS||'|'||FKXX"), "0|0|1|申报已作废");
        // Only the two ends of the number are compared. The first seven characters end with an
        // underscore and the last five begin with one, hence the double underscore.
        EXPECT_EQ(Report("substr(WYSBH, 1, 7)||substr(WYSBH, -5)"), "SB0627__0_01");
        EXPECT_EQ(QueryRows(DB(), "SELECT NDSDXM, CAST(JNSDE AS INTEGER) FROM GRSDS12WSBMXB WHERE NSRID=1 ORDER BY NDSDXM"),
                  (std::vector<std::string>{"01|" + std::to_string(static_cast<int64_t>(c.expected)), "02|" + std::to_string(static_cast<int64_t>(c.expected))}));
        // The restored generation and every later one must be gone. Restoring 2 therefore leaves
        // generation 1 in place, while restoring 1 clears them all.
        EXPECT_EQ(Backups("GRSDS12WSBB_BAK", "XZCS>=" + std::to_string(c.restore)), 0);
        EXPECT_EQ(Backups("GRSDS12WSBMXB_BAK", "XZCS>=" + std::to_string(c.restore)), 0);
        EXPECT_EQ(QueryRows(DB(), "SELECT * FROM GRSDS12WSBMXB WHERE NSRID=2 ORDER BY rowid"), other);
        // The reload refreshed the caller's object: storing it keeps the void.
        auto r = list->Item(0);
        EXPECT_EQ(r->GetSBCS(), 1);
        EXPECT_EQ(r->GetSBLX(), 0);
        EXPECT_EQ(r->GetSBZT(), 0);
        EXPECT_EQ(r->GetWYSBH(), Report("WYSBH"));
        ASSERT_EQ(real_->GetReportDBManager()->StoreReport(r.get(), false), 0);
        EXPECT_EQ(Report("SBZT||'|'||SBLX||'|'||SBCS||'|'||FKXX"), "0|0|1|申报已作废");
    }
}

TEST_F(AnnualAmendTest, EnableTestsFollowStateAndType) {
    struct TCase {
        int32_t sbzt, sblx;
        bool amend, revoke, invalid;
    };
    // Amending follows state 2 for either type, revoking needs state 0 with type 1, and voiding is
    // expected for type 1 in states 0, 1 and 2. These tests need only the report object, so the
    // in-memory one is enough.
    for (const TCase& c : std::vector<TCase>{{2, 0, true, false, false},
                                             {0, 1, false, true, true},
                                             {1, 1, false, false, true},
                                             {3, 0, false, false, false},
                                             {2, 1, true, false, true}}) {
        auto r = MakeCom<TMemReport>();
        r->sbzt = c.sbzt;
        r->sblx = c.sblx;
        EXPECT_EQ(service_->AmendObjectsEnable(r.get()), c.amend) << c.sbzt << "/" << c.sblx;
        EXPECT_EQ(service_->RevokeAmendObjectsEnable(r.get()), c.revoke) << c.sbzt << "/" << c.sblx;
        EXPECT_EQ(service_->InvalidAmendObjectsEnable(r.get()), c.invalid) << c.sbzt << "/" << c.sblx;
    }
}

TEST_F(AnnualAmendTest, EmptyListsAreRefusedWithTheirTexts) {
    auto empty = real_->NewReportList();
    EXPECT_EQ(service_->AmendObjects(empty.get(), 0, nullptr), -1);
    EXPECT_EQ(service_->GetErrorInfo()->GetErrorMsg(), "没有可处理的数据。");
    EXPECT_EQ(service_->RevokeAmendObjects(empty.get(), 0, nullptr), -1);
    // Revoke ends its text with an exclamation mark where the other two use a full stop; the texts
    // are compared exactly.
    EXPECT_EQ(service_->GetErrorInfo()->GetErrorMsg(), "没有可处理的数据！");
    EXPECT_EQ(service_->InvalidAmendObjects(empty.get(), 1, 0, nullptr), -1);
    EXPECT_EQ(service_->GetErrorInfo()->GetErrorMsg(), "没有可处理的数据。");
}

TEST_F(AnnualAmendTest, InsideTheCallersTransactionNothingIsCommitted) {
    Seed(DB(), 2, 1);
    // Prepared before the transaction starts, so that the dump can read the backup tables and
    // their set-up is not part of what is rolled back.
    ASSERT_EQ(real_->Prepare(), 0);
    const auto before = All(DB());
    ASSERT_EQ(DB()->StartTransaction(), 0);
    auto list = First();
    ASSERT_EQ(service_->AmendObjects(list.get(), 0, nullptr), 0);
    // The amendment must close any level it opened itself and leave the caller's open; a depth of
    // 0 would mean that the rollback below has nothing left to undo.
    EXPECT_EQ(DB()->TransactionDepth(), 1);
    ASSERT_EQ(DB()->Rollback(), 0);
    EXPECT_EQ(All(DB()), before);
}

TEST_F(AnnualAmendTest, AuthorityVoidInTheFeedbackRestoresTheFirstDeclaration) {
    Seed(DB(), 2, 1);
    AmendAndAccept(70000.0);
    // Moves the accepted amendment to state 1 before the feedback is fetched. Generation 1 still
    // holds the 65000 that the void has to bring back.
    ExecSql(DB(), "UPDATE GRSDS12WSBB SET SBZT=1 WHERE NSRID=1");
    auto list = First();
    const std::string number = list->Item(0)->GetWYSBH();
    std::string doc = "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<taxML>\r\n  <sbfkbody>\r\n    <sbfkmx>\r\n"
                      "      <jywysbh>" +
                      number + "</jywysbh>\r\n      <sfcg>6</sfcg>\r\n      <fkxx>已作废</fkxx>\r\n    </sbfkmx>\r\n"
                      "  </sbfkbody>\r\n</taxML>\r\n";
    const std::string dir = host_.Dir() + "fk6/";
    std::filesystem::create_directories(dir);
    // The bytes must be GBK to match the encoding the document declares. The stream is a
    // temporary, so it is closed at the end of this statement, before the file is compressed.
    std::ofstream(dir + "sbfk.xml", std::ios::binary) << *Utf8ToGbk(doc);
    ASSERT_TRUE(HostBaseFuncs()->CompressFiles(dir + "sbfk.xml\r\n", dir + "FK_" + number + ".zip"));
    net_->responseFiles = {dir + "FK_" + number + ".zip"};
    ASSERT_EQ(service_->Feedback(Condition(0).get(), list.get(), nullptr), 0)
        << service_->GetErrorInfo()->GetErrorMsg();
    // The remark is the one the void operation writes, not the 已作废 sent in the feedback.
    EXPECT_EQ(Report("SBZT||'|'||SBLX||'|'||SBCS||'|'||FKXX"), "0|0|1|申报已作废");
    EXPECT_NE(Report("WYSBH"), number);
    EXPECT_EQ(QueryRows(DB(), "SELECT CAST(JNSDE AS INTEGER) FROM GRSDS12WSBMXB WHERE NSRID=1"),
              (std::vector<std::string>{"65000", "65000"}));
    EXPECT_EQ(list->Item(0)->GetSBCS(), 1);
    EXPECT_EQ(list->Item(0)->GetWYSBH(), Report("WYSBH"));
}

// Which operation a fault run drives, from which seeded state.
enum class TOp { Amend, Revoke, Void };

TEST_F(AnnualAmendTest, AFailureAtAnyDatabaseCallLeavesTheTablesUnchanged) {
    for (TOp op : {TOp::Amend, TOp::Revoke, TOp::Void}) {
        SCOPED_TRACE(static_cast<int>(op));
        // The manager of the run before went with its fault scope.
        UseRealManager();
        ExecSql(DB(), "DELETE FROM GRSDS12WSBB");
        ExecSql(DB(), "DELETE FROM GRSDS12WSBMXB");
        if (real_->IsReady()) {
            ExecSql(DB(), "DELETE FROM GRSDS12WSBB_BAK");
            ExecSql(DB(), "DELETE FROM GRSDS12WSBMXB_BAK");
        }
        Seed(DB(), 2, 1);
        // Revoke and void start from two generations: 1 with 65000 and 2 with 70000, under an open
        // amendment whose items hold 1. Either result thus differs from the starting amounts,
        // which the last check of the loop relies on.
        if (op != TOp::Amend) {
            AmendAndAccept(70000.0);
            auto list = First();
            ASSERT_EQ(service_->AmendObjects(list.get(), 0, nullptr), 0);
            ExecSql(DB(), "UPDATE GRSDS12WSBMXB SET JNSDE=1.0 WHERE NSRID=1");
        }
        ASSERT_EQ(real_->Prepare(), 0);
        const auto before = All(DB());

        TFaultScope faults(host_.Host());
        // Rebuilt inside the fault scope so that the manager and the service are made while the
        // scope is in force.
        UseRealManager();
        ComPtr<I12WReportList> list;
        int32_t result = -1;
        int64_t calls = FailEachCallInTurn(
            faults.db,
            {.prepare = [&] { list = First(); },
             .run =
                 [&](int64_t) {
                     result = op == TOp::Amend    ? service_->AmendObjects(list.get(), 0, nullptr)
                              : op == TOp::Revoke ? service_->RevokeAmendObjects(list.get(), 0, nullptr)
                                                  : service_->InvalidAmendObjects(list.get(), 1, 0, nullptr);
                 },
             .check =
                 [&](int64_t n) {
                     EXPECT_EQ(result, -1) << "n=" << n;
                     // Read through the real database, so that the check itself does not go
                     // through the failing one.
                     EXPECT_EQ(All(faults.RealDB()), before) << "n=" << n;
                 }});
        // Guards against an empty pass: if the operation's calls did not go through the fault
        // database, there would be few or none to fail and the checks would prove little.
        EXPECT_GT(calls, 6);
        // The last run has to go through without a failure, and the tables must then differ, which
        // shows that the failed runs stopped an operation that really does something.
        EXPECT_EQ(result, 0) << service_->GetErrorInfo()->GetErrorMsg();
        EXPECT_NE(All(faults.RealDB()), before);
    }
}

}  // namespace
}  // namespace taxdecl::test
