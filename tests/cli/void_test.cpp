// taxdecl void request and void apply, and what records shows of voids.
// No authority listens here: a request that cannot be delivered is the
// case a terminal run can show on its own.
#include <nlohmann/json.hpp>

#include "tests/cli/cli_fixture.h"

namespace taxdecl {
namespace {

// Drives the void commands end to end on one generated month and checks exit codes, messages and
// the rows left in SBZB and SBZFXX. SetUp() builds the declaration through the command line, then
// Accept() and TwoAmendments() move it by plain SQL into states that would otherwise need an
// answer from the authority. Month() gives the rows as text, so a test can compare the whole month
// before and after a command.
class VoidCommandTest : public test::CliDataTest {
protected:
    void SetUp() override {
        auto r = Run({"init", "--sample", "6", "--month", "202610", "--seed", "5"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The SQL helpers below update or copy rows of SBZB, so the month's declaration has to
        // exist before they run.
        r = Run({"generate", "--month", "202610"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Port 1 of this machine: nobody answers.
        r = Run({"config", "set", "authority.url", "http://127.0.0.1:1"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // Opens its own connection for the one statement. A failed ASSERT here returns from this
    // helper alone: the test is marked failed but its next lines still run.
    void Exec(const std::string& sql) {
        std::string error;
        auto conn = host::OpenSqliteDatabase(DbPath(), error);
        ASSERT_TRUE(conn) << error;
        auto cmd = conn->NewCommand(sql);
        ASSERT_TRUE(cmd->Execute()) << sql << ": " << cmd->LastError();
    }
    // Also puts SBZT and JKZT back to their accepted, unpaid values, which lets the refusal cases
    // call it between runs to undo the change of the case before.
    void Accept() { Exec("UPDATE SBZB SET SBBZ = 2, SBZT = 3, SBCS = 1, JKZT = 0 WHERE SDYF = '202610'"); }
    // Declaration 1 and two amendments, each accepted.
    void TwoAmendments() {
        // Accept() comes first because it sets JKZT to 0, which would wipe out the 3 written on
        // the next line.
        Accept();
        Exec("UPDATE SBZB SET WYSBH = 'W0', KKFKXX = 'k0', JKZT = 3 WHERE SDYF = '202610'");
        // Pass 1 adds XZCS 1, SBCS 2, JKZT 1, k1 and W1; pass 2 adds XZCS 2, SBCS 3, JKZT 0, k2
        // and W2. Both copy from the row with XZCS 0, so the second pass does not duplicate the
        // first amendment.
        for (int x : {1, 2})
            Exec(
                "INSERT INTO SBZB (KJYWRID, SDYF, BBLB, BBMC, XZCS, SBCS, SBLX, SBBZ, SBZT, JKZT, KKFKXX, WYSBH) "
                "SELECT KJYWRID, SDYF, BBLB, BBMC, " +
                std::to_string(x) + ", " + std::to_string(x + 1) + ", 1, 2, 3, " + std::to_string(x == 1 ? 1 : 0) +
                ", 'k" + std::to_string(x) + "', 'W" + std::to_string(x) +
                "' FROM SBZB WHERE SDYF = '202610' AND XZCS = 0");
    }
    std::string Month() {
        // Ordered by ID and not by XZCS, so the rows that an apply adds show up after the ones it
        // changed.
        return Dump("SELECT XZCS, SBLX, SBBZ, SBZT, JKZT, KKFKXX, WYSBH FROM SBZB WHERE SDYF = '202610' ORDER BY ID");
    }
};

TEST_F(VoidCommandTest, ARequestThatCannotBeDeliveredIsLeftNotSentAndMayBeMadeAgain) {
    Accept();
    auto r = Run({"void", "request", "--month", "202610"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.err.find("无法连接税务机关"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("作废申请状态：0"), std::string::npos) << r.err;
    // The failed request stays stored with state 0 instead of being removed.
    EXPECT_EQ(Dump("SELECT ZT FROM SBZFXX"), "0\n");
    // Not sent: a new request is allowed (and fails the same way).
    r = Run({"--json", "void", "request", "--month", "202610"});
    EXPECT_EQ(r.exitCode, 1);
    auto doc = nlohmann::json::parse(r.out, nullptr, false);
    EXPECT_EQ(doc["request"]["state"], 0) << r.out;
    // The second try adds a row of its own and leaves the first one as it was.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SBZFXX WHERE ZT = 0"), 2);

    // records shows the current request and its state.
    r = Run({"records", "--month", "202610"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("作废申请"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("0 未发送"), std::string::npos) << r.out;
}

TEST_F(VoidCommandTest, ARequestIsRefusedWithItsReason) {
    // A case is set up by sql, by a config command, or by one of them with the other left empty;
    // reason is the part of the error text that tells the refusals apart.
    struct TCase {
        const char* name;
        const char* sql;
        std::vector<std::string> config;
        const char* reason;
    } cases[] = {
        {"not accepted", "UPDATE SBZB SET SBZT = 5", {}, "只有申报成功的申报表可以申请作废"},
        {"paid", "UPDATE SBZB SET JKZT = 1", {}, "已缴款的申报不能申请作废"},
        {"switched off", "", {"config", "set", "VoidDeclareAllowed", "0"}, "VoidDeclareAllowed"},
        {"agent not allowed", "UPDATE KJYWRXX SET ZFBZ = 0", {}, "ZFBZ"},
        {"a request awaits", "INSERT INTO SBZFXX (SBZBID, ZT) SELECT ID, 2 FROM SBZB", {}, "等待税务机关答复"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one database, so the declaration, the requests, the agent's ZFBZ and the
        // switch go back to values that permit a request. Otherwise the refusal of an earlier case
        // could hide the one under test.
        Accept();
        Exec("DELETE FROM SBZFXX");
        Exec("UPDATE KJYWRXX SET ZFBZ = 1");
        ASSERT_EQ(Run({"config", "set", "VoidDeclareAllowed", "1"}).exitCode, 0);
        if (*c.sql) Exec(c.sql);
        if (!c.config.empty()) {
            ASSERT_EQ(Run(c.config).exitCode, 0);
        }
        // Counted after the case's own SQL, since the last case inserts a request itself. An equal
        // count afterwards shows that the refused command stored nothing.
        const int64_t requests = Count("SELECT COUNT(*) FROM SBZFXX");
        auto r = Run({"void", "request", "--month", "202610"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(Count("SELECT COUNT(*) FROM SBZFXX"), requests);
    }
}

TEST_F(VoidCommandTest, ApplyVoidsAsTheAuthoritySaysOrNothingWhenTheNumberIsOutOfRange) {
    TwoAmendments();
    const std::string before = Month();
    // Number 2 is out of range while the month holds a declaration and two amendments. The command
    // still exits with 0 and reports the outcome in its output.
    auto r = Run({"--json", "void", "apply", "--month", "202610", "--number", "2", "--amended"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out)["applied"], false);
    EXPECT_EQ(Month(), before);
    r = Run({"void", "apply", "--month", "202610", "--number", "2", "--amended"});
    EXPECT_NE(r.out.find("nothing applied"), std::string::npos) << r.out;

    r = Run({"void", "apply", "--month", "202610", "--number", "3", "--amended"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Number 3 voids the second amendment: its SBBZ goes from 2 to 3. A new row keeps XZCS 2 but
    // carries JKZT 1, k1 and W1 from the first amendment, which is the month's valid state again.
    EXPECT_EQ(Month(), "0|0|2|3|3|k0|W0\n1|1|2|3|1|k1|W1\n2|1|3|3|0|k2|W2\n2|1|2|3|1|k1|W1\n");

    r = Run({"void", "apply", "--month", "202610", "--number", "1", "--amended"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Number 1 voids the four rows there are and adds a fifth with XZCS 0, SBBZ 1, an empty KKFKXX
    // and the W0 of the first declaration.
    EXPECT_EQ(Month(), "0|0|3|3|3|k0|W0\n1|1|3|3|1|k1|W1\n2|1|3|3|0|k2|W2\n2|1|3|3|1|k1|W1\n0|0|1|6|0||W0\n");

    // records leaves the voided rows out unless asked for them.
    r = Run({"--json", "records", "--month", "202610"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto shown = nlohmann::json::parse(r.out);
    // Four of the five rows now have SBBZ 3, which leaves the new one.
    ASSERT_EQ(shown.size(), 1u) << r.out;
    EXPECT_EQ(shown[0]["SBBZ"], 1);
    EXPECT_EQ(shown[0]["ZTZTMC"], "已生成未申报");
    r = Run({"--json", "records", "--all", "--month", "202610"});
    EXPECT_EQ(nlohmann::json::parse(r.out).size(), 5u) << r.out;

    // Declared again, the month's data are locked: the voided rows of a
    // higher amendment count do not unlock it.
    Exec("UPDATE SBZB SET SBBZ = 2 WHERE SDYF = '202610' AND SBBZ = 1");
    r = Run({"import", "--month", "202610", "--item", "0101", WriteFile("wages.csv", "NSRID,SRE\n1,23456\n")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("已申报，不能导入"), std::string::npos) << r.err;
}

TEST_F(VoidCommandTest, ApplyToANormalDeclarationAsAnAmendmentIsAConflict) {
    Accept();
    const std::string before = Month();
    // The declaration has SBLX 0, so --amended contradicts it. The command must fail before it
    // changes a row, which the comparison with the earlier month shows.
    auto r = Run({"void", "apply", "--month", "202610", "--number", "1", "--amended"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("获取反馈的申报类型为正常申报，局端反馈的申报类型为更正，数据冲突，请联系服务商。"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(Month(), before);
}

}  // namespace
}  // namespace taxdecl
