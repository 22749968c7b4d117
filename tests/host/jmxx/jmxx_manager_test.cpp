/*
 * Runs the reduction manager against a seeded database and checks its lists, its summaries and its
 * monthly check. The fixture opens a fresh host and inserts two agents with their taxpayers,
 * reductions, treaty rows and report tax; a test then makes a manager, loads a month and asks for
 * lists of one category in that month. The load has to come first, because lists of a month not
 * loaded are refused. Results are flattened into strings, so one comparison covers fields, amounts
 * and order. The last test leaves the fixture aside and checks a sample database that the command
 * line program has filled.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/f_HostAccess.h"
#include "frame/f_Registry.h"
#include "host/core/f_Host.h"
#include "host/jmxx/f_JMXXManager.h"
#include "tests/support/run_process.h"
#include "tests/support/test_host.h"

namespace taxdecl::test {
namespace {

// The framework builds a new fixture for each test, so rows changed by one test are gone in the
// next. ASSERT failures inside SetUp or the helpers return only from that function, but a fatal
// failure during SetUp also keeps the test body from running.
class JmxxManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Taxpayer numbers are counted per agent: NSRID 1 exists under both agents and means two
        // people, so lookups need KJYWRID and NSRID together.
        Exec("INSERT INTO KJYWRXX (KJYWRID, KJYWRMC, NSRSBH) VALUES (1, '总公司', '91330100MA2XXXXX1A'), "
             "(2, '分公司', '91330100MA2YYYYY2B')");
        Exec("INSERT INTO NSRJCXXZB (KJYWRID, NSRID, XM, ZZLX, ZZHM, NSRSBH, GJ) VALUES "
             "(1, 1, '张三', '201', '330106199001011234', 'S1', '156'), (1, 2, 'John Smith', '208', 'P1', '', '840'),"
             "(2, 1, '赵六', '201', '330106197703033333', '', '156')");
        // For agent 1 the SB0603 rows of 202611 are 100 and 20.5, which gives the 120.50 of the
        // summary; agent 2 adds 7 for 127.50. The SB0611 row of 3 and the 202610 row of 9 would
        // show up in those sums if category or month were ignored.
        Exec("INSERT INTO JMSXMXB (KJYWRID, SDYF, BBLB, NSRID, JMSXDM, JMXZDM, JMSE) VALUES "
             "(1, '202611', 'SB0603', 1, '0001', '0005013601', 100),"
             "(1, '202611', 'SB0603', 2, '0001', '0005013601', 20.5),"
             "(1, '202611', 'SB0611', 1, '0099', '0005129999', 3),"
             "(1, '202610', 'SB0603', 1, '0001', '0005013601', 9),"
             "(2, '202611', 'SB0603', 1, '0001', '0005013601', 7)");
        // This treaty amount of 50 belongs to taxpayer 2 and counts in the monthly check on top of
        // the plain reduction of 20.5.
        Exec("INSERT INTO SSXDMXB (KJYWRID, SDYF, BBLB, NSRID, SDLXDM, XDGJDQDM, SSXDDM, SSXDTK, SSXDMCJTK, JMSXDM, "
             "JMXZDM, JMSE) VALUES (1, '202611', 'SB0603', 2, '01', '840', '0840', '第十五条', '中美税收协定第十五条', "
             "'0099', '0005129999', 50)");
        // The tax of taxpayer 1 is split over two SDXM rows, 80 + 40 = 120. The reduction of 100
        // fits only if the check adds them up, since neither row covers it alone. Taxpayer 2 has
        // 70.5, exactly the sum of 20.5 and 50.
        Exec("INSERT INTO KJSDSBGB (KJYWRID, NSRID, SDYF, SDXM, YNSE) VALUES (1, 1, '202611', '0101', 80), "
             "(1, 1, '202611', '0103', 40), (1, 2, '202611', '0101', 70.5), (2, 1, '202611', '0101', 7)");
    }

    void Exec(const std::string& sql) {
        auto cmd = host_.Host().DB()->NewCommand(sql);
        ASSERT_TRUE(cmd->Execute()) << sql << ": " << cmd->LastError();
    }
    // A new manager has no month loaded, so callers must run LoadMonth before asking for lists.
    // The temporary from MakeCom lives to the end of the full expression, so the object is still
    // held while the interface pointer is built.
    ComPtr<IJMXXManager> Manager() {
        return ComPtr<IJMXXManager>(MakeCom<host::TJMXXManager>(host_.Host().Global()).get());
    }
    // Each entry becomes its fields, every one followed by a bar, and then the amount with two
    // decimals. An empty field shows as two bars in a row, as in P1||0001 for a taxpayer without
    // NSRSBH. The amount is appended here and must not be listed in fields.
    static std::vector<std::string> Entries(IJMXXEntryList* list, const std::vector<const char*>& fields) {
        std::vector<std::string> out;
        for (int32_t i = 0; i < list->Count(); ++i) {
            auto e = list->Item(i);
            std::string line;
            for (const char* f : fields) line += e->GetValue(f) + "|";
            out.push_back(line + e->GetJMSE().ToFixed(2));
        }
        return out;
    }
    static std::vector<std::string> Texts(IStringList* list) {
        std::vector<std::string> out;
        for (int32_t i = 0; i < list->Count(); ++i) out.push_back(list->Get(i));
        return out;
    }
    ComPtr<IStringList> NewStrings() { return RootFactory()->GetListService()->NewStringList(); }

    ScopedHost host_;
};

// Empty parameters give the rows of agent 1 alone, AllCompany=1 those of both agents. JMRS rises
// from 2 to 3 although the added row has NSRID 1 again; counting distinct NSRID values without the
// agent would still give 2.
TEST_F(JmxxManagerTest, ListsTheLoadedMonthOfTheAgentOrOfEveryAgent) {
    struct TCase {
        const char* params;
        std::vector<std::string> reductions;
        std::vector<std::string> summary;
    };
    const std::vector<TCase> cases = {
        {"", {"1|1|张三|201|330106199001011234|S1|0001|0005013601|100.00",
              "1|2|John Smith|208|P1||0001|0005013601|20.50"},
         {"JMSXDM=0001;JMXZDM=0005013601;JMRS=2;JMSE=120.50"}},
        {"AllCompany=1;", {"1|1|张三|201|330106199001011234|S1|0001|0005013601|100.00",
                           "1|2|John Smith|208|P1||0001|0005013601|20.50",
                           "2|1|赵六|201|330106197703033333||0001|0005013601|7.00"},
         {"JMSXDM=0001;JMXZDM=0005013601;JMRS=3;JMSE=127.50"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params);
        auto m = Manager();
        ASSERT_TRUE(m);
        ASSERT_EQ(m->LoadMonth("202611", c.params), 0) << m->GetErrorInfo()->GetErrorMsg();
        auto list = m->NewEntryList();
        ASSERT_EQ(m->GetJMMXList("SB0603", "202611", list.get()), 0);
        EXPECT_EQ(Entries(list.get(), {"KJYWRID", "NSRID", "XM", "ZZLX", "ZZHM", "NSRSBH", "JMSXDM", "JMXZDM"}),
                  c.reductions);
        auto summary = NewStrings();
        ASSERT_EQ(m->GetJMHZList("SB0603", "202611", summary.get()), 0);
        EXPECT_EQ(Texts(summary.get()), c.summary);
    }
}

// The cast to the concrete class fails if the accessor returns some other implementation of the
// interface.
TEST_F(JmxxManagerTest, TheHostHandsOutTheManager) {
    auto m = JMXXManager();
    ASSERT_TRUE(m);
    EXPECT_NE(dynamic_cast<host::TJMXXManager*>(m.get()), nullptr);
}

// The old form describes the treaty by XDGJDQDM and SSXDMCJTK, the new one by SSXDDM and SSXDTK
// and adds the reduction codes. Both come from the same single row, so both show one person and
// 50.00.
TEST_F(JmxxManagerTest, TreatySummariesInBothForms) {
    auto m = Manager();
    ASSERT_EQ(m->LoadMonth("202611", ""), 0);
    auto list = m->NewEntryList();
    ASSERT_EQ(m->GetSSXDMXList("SB0603", "202611", list.get()), 0);
    EXPECT_EQ(Entries(list.get(), {"XM", "SDLXDM", "XDGJDQDM", "SSXDMCJTK", "SSXDDM", "SSXDTK", "JMSXDM", "JMXZDM"}),
              std::vector<std::string>{"John Smith|01|840|中美税收协定第十五条|0840|第十五条|0099|0005129999|50.00"});
    auto old = NewStrings(), now = NewStrings();
    ASSERT_EQ(m->GetSSXDHZList("SB0603", "202611", old.get()), 0);
    ASSERT_EQ(m->GetSSXDHZListNew("SB0603", "202611", now.get()), 0);
    EXPECT_EQ(Texts(old.get()),
              std::vector<std::string>{"SDLXDM=01;XDGJDQDM=840;SSXDMCJTK=中美税收协定第十五条;JMRS=1;JMSE=50.00"});
    EXPECT_EQ(Texts(now.get()), std::vector<std::string>{
                                    "SDLXDM=01;SSXDDM=0840;SSXDTK=第十五条;JMSXDM=0099;JMXZDM=0005129999;JMRS=1;JMSE=50.00"});
    // Another category has its own rows.
    auto industry = NewStrings();
    // No second load is needed: the one LoadMonth above also serves SB0611, whose only row is the
    // 3 of taxpayer 1.
    ASSERT_EQ(m->GetJMHZList("SB0611", "202611", industry.get()), 0);
    EXPECT_EQ(Texts(industry.get()), std::vector<std::string>{"JMSXDM=0099;JMXZDM=0005129999;JMRS=1;JMSE=3.00"});
}

TEST_F(JmxxManagerTest, ListsOfAMonthNotLoadedAreRefused) {
    auto m = Manager();
    auto list = m->NewEntryList();
    EXPECT_EQ(m->GetJMMXList("SB0603", "202611", list.get()), -1);
    EXPECT_EQ(m->GetErrorInfo()->GetErrorMsg(), "没有装载202611的减免信息。");
    // Loading another month does not open 202611: its list is still refused and its check fails,
    // while 202610 answers with its single row of 9.
    ASSERT_EQ(m->LoadMonth("202610", ""), 0);
    EXPECT_EQ(m->GetJMMXList("SB0603", "202611", list.get()), -1);
    EXPECT_FALSE(m->CheckMonth("202611", "SB0603"));
    ASSERT_EQ(m->GetJMMXList("SB0603", "202610", list.get()), 0);
    EXPECT_EQ(list->Count(), 1);
}

TEST_F(JmxxManagerTest, CheckMonthHoldsReductionsToTheTaxOfTheReport) {
    struct TCase {
        // SQL run on the seeded rows before the load; SELECT 1 leaves them as they are. With the
        // tax of taxpayer 2 cut to 70, the reductions of 70.50 exceed it, while the unchanged 70.5
        // passes, so equality is allowed. Deleted tax rows give a message of their own rather than
        // a comparison with zero, and a taxpayer whose record is gone is named by number.
        const char* change;
        bool passes;
        const char* message;
    };
    // Taxpayer 1: reductions 100 of tax 120; taxpayer 2: 20.5 + 50 of 70.5.
    const std::vector<TCase> cases = {
        {"SELECT 1", true, ""},
        {"UPDATE KJSDSBGB SET YNSE = 70 WHERE KJYWRID = 1 AND NSRID = 2", false,
         "纳税人[John Smith]的减免税额合计70.50超过扣缴报告表中的应纳税额70.00。"},
        {"DELETE FROM KJSDSBGB WHERE KJYWRID = 1 AND NSRID = 1", false,
         "纳税人[张三]在202611的扣缴报告表中没有数据，不能申报减免信息。"},
        {"DELETE FROM NSRJCXXZB WHERE KJYWRID = 1 AND NSRID = 2", false, "减免信息中的纳税人（编号2）不存在，请检查。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        // The savepoint lets each case start from the seeded rows. ROLLBACK TO undoes the change
        // but leaves the savepoint open, so RELEASE must follow or the next case would nest inside
        // it.
        Exec("SAVEPOINT checkcase");
        Exec(c.change);
        // Made and loaded after the change, so nothing held from the previous case can influence
        // the result.
        auto m = Manager();
        ASSERT_EQ(m->LoadMonth("202611", ""), 0);
        EXPECT_EQ(m->CheckMonth("202611", "SB0603"), c.passes);
        EXPECT_EQ(m->GetErrorInfo()->GetErrorMsg(), c.message);
        Exec("ROLLBACK TO checkcase");
        Exec("RELEASE checkcase");
    }
}

TEST(JmxxSampleTest, SampleReductionsPassTheCheckAfterGeneration) {
    // Declared first and therefore destroyed last, after the host that has the database in this
    // folder open.
    TTempDir dir;
    const std::string db = dir.Path() + "taxdecl.db";
    // Takes the arguments by value because it puts the program path and the database option in
    // front of them, giving the order program, --db, path, subcommand.
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {TAXDECL_CLI_PATH, "--db", db});
        return RunProcess(args, {{"TAXDECL_HOME", dir.Path()}, {"TAXDECL_FIXED_CLOCK", "2026-11-15 10:00:00.000"}});
    };
    auto init = run({"init", "--sample", "60", "--month", "202610"});
    ASSERT_EQ(init.exitCode, 0) << init.err;
    // The check fails for a taxpayer who has reductions but no report rows, so the report is
    // generated before the month is checked.
    auto generate = run({"generate", "--month", "202610"});
    ASSERT_EQ(generate.exitCode, 0) << generate.err;

    std::string error;
    host::THostOptions options;
    options.dbPath = db;
    options.dataDir = dir.Path();
    options.publish = false;
    auto h = host::THost::Open(options, error);
    ASSERT_TRUE(h) << error;
    // Declared after the host, so the manager is released before the host it works on.
    auto manager = MakeCom<host::TJMXXManager>(h->Global());
    auto& m = *manager;
    ASSERT_EQ(m.LoadMonth("202610", ""), 0) << m.GetErrorInfo()->GetErrorMsg();
    auto reductions = m.NewEntryList(), treaties = m.NewEntryList();
    ASSERT_EQ(m.GetJMMXList("SB0603", "202610", reductions.get()), 0);
    ASSERT_EQ(m.GetSSXDMXList("SB0603", "202610", treaties.get()), 0);
    EXPECT_EQ(reductions->Count(), 3);
    EXPECT_EQ(treaties->Count(), 1);
    EXPECT_TRUE(m.CheckMonth("202610", "SB0603")) << m.GetErrorInfo()->GetErrorMsg();
    // Registration values of the sample.
    auto q = h->DB()->NewQuery(
        "SELECT COUNT(*), SUM(ZZLX = '208'), SUM(EMAIL <> '') FROM NSRJCXXZB WHERE DJBZ = 1");
    ASSERT_TRUE(q->Open());
    // The comparisons in the query yield 1 or 0, so each SUM counts the matching rows. These are
    // lower bounds, unlike the exact counts of reductions and treaties above.
    EXPECT_GE(q->AsInteger(0), 12);
    EXPECT_GE(q->AsInteger(1), 1);
    EXPECT_GE(q->AsInteger(2), 2);
}

}  // namespace
}  // namespace taxdecl::test
