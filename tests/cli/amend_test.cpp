// taxdecl amend start and amend revoke on an accepted month.
#include <nlohmann/json.hpp>

#include "tests/cli/cli_fixture.h"

namespace taxdecl {
namespace {

// Each test starts from a generated month 202610 that is not yet accepted; Accept then writes the
// accepted state straight into SBZB, so no authority is needed.
class AmendTest : public test::CliDataTest {
protected:
    void SetUp() override {
        // The fixed seed and month ask for the same sample in every run.
        auto r = Run({"init", "--sample", "8", "--month", "202610", "--seed", "3"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = Run({"generate", "--month", "202610"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // Opens a connection of its own for each statement, beside the processes that Run starts. A
    // failed ASSERT leaves only this helper; the calling test goes on with the failure recorded.
    void Exec(const std::string& sql) {
        std::string error;
        auto conn = host::OpenSqliteDatabase(DbPath(), error);
        ASSERT_TRUE(conn) << error;
        auto cmd = conn->NewCommand(sql);
        ASSERT_TRUE(cmd->Execute()) << sql << ": " << cmd->LastError();
    }
    // The month as the authority accepted it.
    void Accept() { Exec("UPDATE SBZB SET SBBZ = 2, SBZT = 3, SBCS = 1 WHERE SDYF = '202610'"); }
    // The current withholding-report record of the month (the highest
    // amendment count) as `records --json` shows it.
    nlohmann::json Current(const std::string& month) {
        auto r = Run({"--json", "records", "--month", month});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        nlohmann::json found;
        // The last match wins, so this relies on the list giving the higher XZCS later. The
        // fixture's Record returns the first match instead. With no match the result is null.
        for (const auto& e : nlohmann::json::parse(r.out, nullptr, false))
            if (e["BBLB"] == "SB0603") found = e;
        return found;
    }
    // Ordering by the first five columns makes two dumps comparable even when the rows were
    // deleted and written back in between.
    std::string Tables() {
        std::string out;
        for (const char* t : {"ZCGZXJMXB", "QNYCXSR", "NTBCB", "KJSDSBGB", "JMSXMXB", "SSXDMXB", "SYJKBXXX"})
            out += Dump(std::string("SELECT * FROM ") + t + " WHERE SDYF = '202610' ORDER BY 1, 2, 3, 4, 5");
        return out;
    }
};

TEST_F(AmendTest, StartEditGenerateAndRevokeGiveTheMonthBackAsItWas) {
    Accept();
    // Both snapshots are taken after Accept and before the amendment, so revoke is measured
    // against the accepted month.
    const std::string before = Tables();
    const std::string original = Dump("SELECT * FROM SBZB WHERE XZCS = 0");
    auto r = Run({"amend", "start", "--month", "202610"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("已开始"), std::string::npos) << r.out;
    auto rec = Current("202610");
    // Starting adds a second record with XZCS 1 beside the original, which keeps 0. SBBZ 0 turns
    // into 1 once the month is generated again.
    EXPECT_EQ(rec["XZCS"], 1);
    EXPECT_EQ(rec["SBLX"], 1);
    EXPECT_EQ(rec["SBBZ"], 0);
    // Every live row of the month must have a backup row under the amendment's XZCS.
    for (const char* t : {"ZCGZXJMXB", "KJSDSBGB"})
        EXPECT_EQ(Count(std::string("SELECT COUNT(*) FROM BK_") + t + " WHERE XZCS = 1"),
                  Count(std::string("SELECT COUNT(*) FROM ") + t + " WHERE SDYF = '202610'"))
            << t;
    // Without this, the equality above would also hold for two empty tables.
    EXPECT_GT(Count("SELECT COUNT(*) FROM BK_KJSDSBGB"), 0);
    // The highest ID is the row written last, so this looks at what the start just added.
    EXPECT_NE(Dump("SELECT NR FROM TZFSX ORDER BY ID DESC LIMIT 1").find("\"sbzt\":\"10\""), std::string::npos);

    // The amended month takes new wages and is generated again, with a
    // number of its own.
    std::string csv = "NSRID,SRE\n1,23456\n2,7000\n";
    r = Run({"import", "--month", "202610", "--item", "0101", WriteFile("wages.csv", csv)});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    r = Run({"generate", "--month", "202610"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    rec = Current("202610");
    EXPECT_EQ(rec["XZCS"], 1);
    EXPECT_EQ(rec["SBBZ"], 1);
    std::string wysbh = rec["WYSBH"];
    EXPECT_EQ(wysbh.substr(wysbh.size() - 5), "_1_02");
    // Shows that the edit really changed the tables; otherwise the equality after the revoke would
    // prove nothing.
    EXPECT_NE(Tables(), before);

    // Revoke has to undo all of it: the month's tables as before, the amendment's record gone, the
    // original record unchanged in every column, and both backup tables empty.
    r = Run({"amend", "revoke", "--month", "202610"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(Tables(), before);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SBZB WHERE SDYF = '202610'"), 1);
    EXPECT_EQ(Dump("SELECT * FROM SBZB WHERE XZCS = 0"), original);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM BK_ZCGZXJMXB") + Count("SELECT COUNT(*) FROM BK_KJSDSBGB"), 0);
}

TEST_F(AmendTest, EachCommandIsRefusedWithTheReasonUnlessItsCheckPasses) {
    const std::string sbzb = Dump("SELECT * FROM SBZB ORDER BY ID");
    struct Case {
        // The first two meet a month that is generated but not accepted, the third a month without
        // records. The reason text tells the three refusals apart.
        std::vector<std::string> args;
        std::string reason;
    } notAccepted[] = {
        {{"amend", "start", "--month", "202610"}, "只有申报成功的申报表可以更正申报"},
        {{"amend", "revoke", "--month", "202610"}, "错误[2003019]"},
        {{"amend", "start", "--month", "202609"}, "没有SB0603类别的申报信息"},
    };
    for (const auto& c : notAccepted) {
        SCOPED_TRACE(c.args[1] + " " + c.args[3]);
        auto r = Run(c.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
    // The whole table is compared, so a refused command may not leave even a partly written
    // record.
    EXPECT_EQ(Dump("SELECT * FROM SBZB ORDER BY ID"), sbzb);

    Accept();
    // The month is accepted by now, so this setting is the only thing left that can refuse the
    // start. It is set back to 1 for the steps below.
    ASSERT_EQ(Run({"config", "set", "AmendDeclareAllowed", "0"}).exitCode, 0);
    auto r = Run({"amend", "start", "--month", "202610"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("AmendDeclareAllowed"), std::string::npos) << r.err;
    ASSERT_EQ(Run({"config", "set", "AmendDeclareAllowed", "1"}).exitCode, 0);

    // An amendment already declared is the authority's: no revoke.
    ASSERT_EQ(Run({"amend", "start", "--month", "202610"}).exitCode, 0);
    // Only the amendment's record is changed, to the SBBZ 2 that Accept uses for an accepted
    // month.
    Exec("UPDATE SBZB SET SBBZ = 2, SBZT = 5 WHERE XZCS = 1");
    const std::string tables = Tables();
    r = Run({"amend", "revoke", "--month", "202610"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("不能撤销"), std::string::npos) << r.err;
    EXPECT_EQ(Tables(), tables);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SBZB WHERE XZCS = 1"), 1);
}

TEST_F(AmendTest, AnInstalledConfigurationWithAnUnknownBackupTableChangesNothing) {
    Accept();
    std::string plain = dir.Path() + "amend.xml";
    auto r = Run({"config-file", "export", "AmendDeclareConfig", plain});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::ifstream in(plain);
    std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Stops here if the name is absent, because replace would throw on npos. The 11 below is the
    // length of BK_KJSDSBGB.
    ASSERT_NE(xml.find("BKTABLE=\"BK_KJSDSBGB\""), std::string::npos) << xml;
    xml.replace(xml.find("BK_KJSDSBGB"), 11, "BK_MISSING");
    r = Run({"config-file", "install", "AmendDeclareConfig", WriteFile("bad.xml", xml)});
    // Installing succeeds; the unknown table comes to light only when the amendment starts.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string sbzb = Dump("SELECT * FROM SBZB ORDER BY ID");
    // Counts the backups of a different table, one whose configuration is still good. A start that
    // fails on KJSDSBGB must not leave copies there either.
    const std::string backups = Dump("SELECT COUNT(*) FROM BK_ZCGZXJMXB");
    r = Run({"amend", "start", "--month", "202610"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("错误[2003006]"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[KJSDSBGB]"), std::string::npos) << r.err;
    EXPECT_EQ(Dump("SELECT * FROM SBZB ORDER BY ID"), sbzb);
    EXPECT_EQ(Dump("SELECT COUNT(*) FROM BK_ZCGZXJMXB"), backups);
}

}  // namespace
}  // namespace taxdecl
