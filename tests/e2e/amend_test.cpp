// Whole-system amendment: an accepted month amended, declared again and
// accepted, and a later amendment revoked, against the simulated tax
// authority.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "host/db/f_SqliteDB.h"
#include "tests/cli/cli_fixture.h"
#include "tests/e2e/authority_fixture.h"

namespace taxdecl {
namespace {

namespace fs = std::filesystem;

// The tables the shipped configuration names for SB0603.
const char* const kTables[] = {"ZCGZXJMXB", "QNYCXSR", "NTBCB", "KJSDSBGB", "JMSXMXB", "SSXDMXB", "SYJKBXXX"};

// Runs the command line program step by step against a separate authority process and judges it by
// exit codes, database dumps and the authority's stored verdicts. SetUp brings 202610 to accepted
// (SBZT 3, XZCS 0), the state an amendment has to start from. From there the order is amend start,
// import, generate, declare, feedback. Starting an amendment copies the month's rows into the BK_
// tables under the new XZCS, and revoking one has to bring the live tables back to their earlier
// contents.
class AmendTest : public test::CliDataTest {
protected:
    void SetUp() override {
        // The seed is constant, so every run works on the same sample data.
        auto r = Run({"init", "--sample", "6", "--month", "202610", "--seed", "5"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ASSERT_EQ(Run({"generate", "--month", "202610"}).exitCode, 0);
        ASSERT_TRUE(authority.Start(dir.Path() + "store", dir.Path() + "authority.port"));
        // Url() is asked for only after Start, once the process is running.
        ASSERT_EQ(Run({"config", "set", "authority.url", authority.Url()}).exitCode, 0);
        DeclareAndAccept();
    }
    // Returns void because ASSERT needs that. It is used both for the first declaration and for an
    // amendment, as both end at SBZT 3.
    void DeclareAndAccept() {
        auto r = Run({"declare", "--month", "202610"});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        r = Run({"feedback", "--month", "202610"});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        ASSERT_EQ(Current()["SBZT"], 3) << Current().dump();
    }
    // The month's current record (the highest amendment count).
    nlohmann::json Current() {
        auto r = Run({"--json", "records", "--month", "202610"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        nlohmann::json found;
        // XZCS is not compared: the last SB0603 entry wins, so this relies on the listing putting
        // the highest amendment last. With no match the result stays null, and its fields equal
        // none of the expected numbers.
        for (const auto& e : nlohmann::json::parse(r.out, nullptr, false))
            if (e["BBLB"] == "SB0603") found = e;
        return found;
    }
    // A text snapshot for comparing before and after. Each table's name precedes its rows, and the
    // sort keeps the result independent of where restored rows are physically stored.
    std::string Tables() {
        std::string out;
        for (const char* t : kTables)
            out += std::string(t) + "\n" +
                   Dump(std::string("SELECT * FROM ") + t + " WHERE SDYF = '202610' ORDER BY 1, 2, 3, 4, 5");
        return out;
    }
    // The month's normal wages imported again, with the income of the
    // first taxpayer without a tax reduction raised by raise yuan (the
    // other values as they are, so the month still passes its checks).
    void ImportWages(int raise) {
        const std::string columns = "NSRID,QSRQ,ZZRQ,SRE,FYKCBZ,YNSSDE,SL,SSKCS,YNSE,JMSE,YSBSE,SJYNSE";
        std::string select = columns;
        // Turns the column list into one concatenated expression, so that a row comes out as a CSV
        // line. "NSRID,QSRQ" becomes "NSRID||','||QSRQ". The replacement is 7 characters long and
        // contains a comma itself; stepping 7 from position 5 to 12 passes it, where a smaller
        // step would find it again and never finish.
        for (size_t at = 0; (at = select.find(',', at)) != std::string::npos; at += 7) select.replace(at, 1, "||','||");
        // In SQLite, joining with NULL gives NULL, so this needs a value in every listed column.
        std::string rows = Dump("SELECT " + select + " FROM ZCGZXJMXB WHERE SDYF = '202610' ORDER BY NSRID");
        // The lowest NSRID that has wages but no row in JMSXMXB or SSXDMXB, so raising the income
        // leaves no reduction row out of step.
        const std::string free = Dump(
            "SELECT MIN(NSRID) FROM ZCGZXJMXB WHERE SDYF = '202610' AND NSRID NOT IN (SELECT NSRID FROM JMSXMXB) "
            "AND NSRID NOT IN (SELECT NSRID FROM SSXDMXB)");
        ASSERT_FALSE(free.empty());
        std::string csv = columns + "\n";
        std::istringstream lines(rows);
        for (std::string line; std::getline(lines, line);) {
            // Dump ends the row with a newline, so one is added here. Comparing the entire first
            // field keeps taxpayer 1 from matching 10.
            if (line.substr(0, line.find(',')) + "\n" == free) {
                size_t a = 0;
                // Skips three commas to reach SRE, the fourth column. In
                // "7,20261001,20261031,8000,0" a goes 2, 11, 20 and b is 24, which cuts out
                // "8000".
                for (int i = 0; i < 3; ++i) a = line.find(',', a) + 1;
                size_t b = line.find(',', a);
                // The raise is added to the income now in the table, not to the original sample.
                // 8000 raised by 3000 is written as "11000.000000", since to_string prints six
                // decimals.
                line.replace(a, b - a, std::to_string(std::stod(line.substr(a, b - a)) + raise));
            }
            csv += line + "\n";
        }
        auto r = Run({"import", "--month", "202610", "--item", "0101", WriteFile("wages.csv", csv)});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err << csv;
    }
    nlohmann::json Verdict(const std::string& wysbh) {
        std::ifstream in(fs::path(dir.Path()) / "store" / "6012" / wysbh / "verdict.json");
        // Parsing does not throw: an absent or broken verdict gives a discarded value, so callers
        // test is_object() before reading fields.
        return nlohmann::json::parse(in, nullptr, false);
    }

    test::TAuthorityProcess authority;
};

TEST_F(AmendTest, AnAmendmentIsDeclaredWithItsOwnNumberAndAcceptedWhileTheOriginalStays) {
    // The complete row is kept as text and compared again at the end, so a change to any column of
    // the original declaration is noticed.
    const std::string original = Dump("SELECT * FROM SBZB WHERE XZCS = 0");
    const std::string originalNumber = Current()["WYSBH"];
    const int count = Current()["SBCS"];
    auto r = Run({"amend", "start", "--month", "202610"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    auto rec = Current();
    EXPECT_EQ(rec["XZCS"], 1);
    EXPECT_EQ(rec["SBLX"], 1);
    EXPECT_EQ(rec["SBBZ"], 0);
    for (const char* t : kTables)
        EXPECT_EQ(Count(std::string("SELECT COUNT(*) FROM BK_") + t + " WHERE XZCS = 1"),
                  Count(std::string("SELECT COUNT(*) FROM ") + t + " WHERE SDYF = '202610'"))
            << t;
    // Without this, the equal counts above would also hold if both sides were empty.
    EXPECT_GT(Count("SELECT COUNT(*) FROM BK_ZCGZXJMXB WHERE XZCS = 1"), 0);
    // Looks at the newest row only, so it has to run before a later command can add another.
    std::string outbox = Dump("SELECT NR FROM TZFSX ORDER BY ID DESC LIMIT 1");
    EXPECT_NE(outbox.find("\"sbzt\":\"10\""), std::string::npos) << outbox;

    ImportWages(3000);
    ASSERT_EQ(Run({"generate", "--month", "202610"}).exitCode, 0);
    r = Run({"declare", "--month", "202610"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string amendedNumber = Current()["WYSBH"];
    EXPECT_NE(amendedNumber, originalNumber);
    // Type 1, the declaration count one higher.
    char suffix[16];
    // With a count of 1 this gives "_1_02", five characters, which is why the last five of the
    // number are compared.
    std::snprintf(suffix, sizeof suffix, "_1_%02d", count + 1);
    EXPECT_EQ(amendedNumber.substr(amendedNumber.size() - 5), suffix);
    // The verdict already exists after declare; the feedback command below only brings the result
    // back into the record.
    auto verdict = Verdict(amendedNumber);
    ASSERT_TRUE(verdict.is_object()) << amendedNumber;
    EXPECT_EQ(verdict["declaration_type"], 1) << verdict.dump();
    EXPECT_EQ(verdict["verdict"], "accepted") << verdict.dump();

    r = Run({"feedback", "--month", "202610"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    rec = Current();
    EXPECT_EQ(rec["XZCS"], 1);
    EXPECT_EQ(rec["SBZT"], 3);
    EXPECT_EQ(Dump("SELECT * FROM SBZB WHERE XZCS = 0"), original);

    // Accepted, it can no longer be revoked.
    r = Run({"amend", "revoke", "--month", "202610"});
    EXPECT_EQ(r.exitCode, 1);
    // The text shows that the command failed because revoking is refused, and not for some other
    // reason that also exits with 1.
    EXPECT_NE(r.err.find("不能撤销"), std::string::npos) << r.err;
}

TEST_F(AmendTest, ASecondAmendmentRevokedBeforeDeclaringGivesTheRowsBack) {
    // The first amendment goes all the way to accepted, so that backups of generation 1 exist
    // while the second is started and revoked.
    ASSERT_EQ(Run({"amend", "start", "--month", "202610"}).exitCode, 0);
    ImportWages(3000);
    ASSERT_EQ(Run({"generate", "--month", "202610"}).exitCode, 0);
    DeclareAndAccept();
    const std::string firstBackups = Dump("SELECT * FROM BK_ZCGZXJMXB WHERE XZCS = 1 ORDER BY ID") +
                                     Dump("SELECT * FROM BK_KJSDSBGB WHERE XZCS = 1 ORDER BY ID");
    // Taken between the two amendments, so it holds the wages already raised by 3000; the revoke
    // must return to these and not to the original sample.
    const std::string before = Tables();
    const std::string records = Dump("SELECT * FROM SBZB ORDER BY ID");

    auto r = Run({"amend", "start", "--month", "202610"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(Current()["XZCS"], 2);
    ImportWages(4500);
    ASSERT_EQ(Run({"generate", "--month", "202610"}).exitCode, 0);
    // Proves that the second import really changed the tables; otherwise the equality after the
    // revoke would say nothing.
    EXPECT_NE(Tables(), before);

    r = Run({"amend", "revoke", "--month", "202610"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(Tables(), before);
    // The comparison covers all of SBZB: the record with XZCS 2 must be gone and the earlier ones
    // unchanged.
    EXPECT_EQ(Dump("SELECT * FROM SBZB ORDER BY ID"), records);
    EXPECT_EQ(Current()["XZCS"], 1);
    // Counts cannot be negative, so a sum of 0 means that both tables dropped generation 2.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM BK_ZCGZXJMXB WHERE XZCS = 2") +
                  Count("SELECT COUNT(*) FROM BK_KJSDSBGB WHERE XZCS = 2"),
              0);
    EXPECT_EQ(Dump("SELECT * FROM BK_ZCGZXJMXB WHERE XZCS = 1 ORDER BY ID") +
                  Dump("SELECT * FROM BK_KJSDSBGB WHERE XZCS = 1 ORDER BY ID"),
              firstBackups);
}

TEST_F(AmendTest, AMonthNotAcceptedCannotBeAmended) {
    ASSERT_EQ(Run({"init", "--sample", "6", "--month", "202609", "--seed", "5"}).exitCode, 0);
    // The month is only generated, never declared, so it has no acceptance to amend.
    ASSERT_EQ(Run({"generate", "--month", "202609"}).exitCode, 0);
    auto r = Run({"amend", "start", "--month", "202609"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("只有申报成功的申报表可以更正申报"), std::string::npos) << r.err;
    // Still one row: the refusal must come before an amendment record is added.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SBZB WHERE SDYF = '202609'"), 1);
}

}  // namespace
}  // namespace taxdecl
