// taxdecl check builds a month's packages and checks them as the authority
// would, sending nothing and changing nothing; a package the authority
// would refuse is not sent by declare either.
#include <filesystem>

#include "tests/cli/cli_fixture.h"
#include "tests/e2e/authority_fixture.h"

namespace taxdecl {
namespace {

namespace fs = std::filesystem;

// Runs the check command on a generated sample month and proves that it reports what the authority
// would refuse while leaving the database as it was. Everything takes a snapshot of all tables
// before and after a run, and SpoilFirstRow plants one bad amount behind the program's back. The
// last test sends the same spoilt month through declare, with a real authority process listening,
// to show that the refusal happens before anything leaves the machine.
class CheckCommandTest : public test::CliDataTest {
protected:
    void SetUp() override {
        auto r = Run({"init", "--sample", "12", "--month", "202610", "--seed", "5"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = Run({"generate", "--month", "202610"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // Every table's rows, to tell that a run changed nothing.
    std::string Everything() {
        // Tables are read in name order, so two snapshots of an unchanged database are equal
        // strings.
        std::string all;
        std::string tables = Dump("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
        for (size_t start = 0, end; (end = tables.find('\n', start)) != std::string::npos; start = end + 1) {
            std::string table = tables.substr(start, end - start);
            // The name is quoted so that one which is also an SQL keyword still works.
            all += table + ":\n" + Dump("SELECT * FROM \"" + table + "\"");
        }
        return all;
    }
    // A value of the first report row that no amount parser takes.
    void SpoilFirstRow() {
        std::string error;
        auto conn = host::OpenSqliteDatabase(DbPath(), error);
        ASSERT_TRUE(conn) << error;
        // Appending a letter turns an amount such as 5000 into 5000x. SQLite stores such text even
        // in a numeric column, so the bad value survives until the package is built.
        auto cmd = conn->NewCommand("UPDATE KJSDSBGB SET SRE = SRE || 'x' WHERE ID = (SELECT MIN(ID) FROM KJSDSBGB)");
        ASSERT_TRUE(cmd->Execute()) << cmd->LastError();
    }
};

TEST_F(CheckCommandTest, AGoodMonthPassesAndNothingChanges) {
    const std::string before = Everything();
    auto r = Run({"check", "--month", "202610"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("（SB0603，唯一申报号"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("申报包可以被税务机关接收。"), std::string::npos) << r.out;
    EXPECT_EQ(Everything(), before);
    // No package is left in the work folder.
    for (const auto& e : fs::recursive_directory_iterator(dir.Path() + "work"))
        EXPECT_FALSE(e.is_regular_file()) << e.path();
}

TEST_F(CheckCommandTest, ASpoiltRowIsNamedWithItsFileAndLine) {
    // Spoiling comes before the snapshot, so the later comparison covers the check run alone.
    SpoilFirstRow();
    const std::string before = Everything();
    auto r = Run({"--json", "check", "--month", "202610", "--category", "SB0603"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    auto doc = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << r.out;
    EXPECT_EQ(doc["ok"], false);
    ASSERT_EQ(doc["records"].size(), 1u);
    EXPECT_EQ(doc["records"][0]["accepted"], false);
    // One spoilt value must give exactly one reason, without follow-on errors.
    ASSERT_EQ(doc["records"][0]["reasons"].size(), 1u);
    const std::string reason = doc["records"][0]["reasons"][0];
    // The line number itself is not compared, since it depends on the layout of the generated
    // file.
    EXPECT_EQ(reason.rfind("业务报文[TaxMLBd_BDA0610135.xml]第", 0), 0u) << reason;
    EXPECT_NE(reason.find("行：第1条明细的sre不是金额："), std::string::npos) << reason;
    EXPECT_EQ(Everything(), before);
}

TEST_F(CheckCommandTest, AMonthWithoutRecordsOrAnotherCategoryIsRefusedClearly) {
    struct TCase {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"check", "--month", "202609"}, "所得月份202609没有可检查的申报表"},
        {{"check", "--month", "202610", "--category", "SB0636"}, "所得月份202610没有可检查的申报表"},
    };
    // The first case has no record in the month at all; the second has one, but of another
    // category. Both end in the same message.
    for (const auto& c : cases) {
        auto r = Run(c.args);
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST_F(CheckCommandTest, DeclareSendsNothingTheAuthorityWouldRefuse) {
    SpoilFirstRow();
    test::TAuthorityProcess authority;
    ASSERT_TRUE(authority.Start(dir.Path() + "store", dir.Path() + "authority.port"));
    ASSERT_EQ(Run({"config", "set", "authority.url", authority.Url()}).exitCode, 0);
    auto r = Run({"declare", "--month", "202610"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("申报包未通过税务机关的检查，未发送："), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("业务报文[TaxMLBd_BDA0610135.xml]第"), std::string::npos) << r.err;
    // The process creates this folder when a declaration arrives, so its absence shows that none
    // was sent.
    EXPECT_FALSE(fs::exists(dir.Path() + "store/6012")) << "the authority received a declaration";
    auto rec = Record("202610");
    // The record is still generated and unsent, so it can be declared once the row is corrected.
    EXPECT_EQ(rec["SBBZ"], 1) << rec.dump();
    EXPECT_EQ(rec["ZTZT"], 3) << rec.dump();
}

}  // namespace
}  // namespace taxdecl
