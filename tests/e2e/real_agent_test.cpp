// An agent of one's own (init --name, no sample data) made ready to declare
// with the commands alone, declared to the simulated tax authority.
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/cli/cli_fixture.h"
#include "tests/e2e/authority_fixture.h"

namespace taxdecl {
namespace {

// Builds an agent from nothing but CLI commands and declares for it, over the network and as a
// media package. SetUp follows the order the data depends on: the agent, its registration values,
// the taxpayers, their income, and then generate. The authority starts last and is reached through
// authority.url. Tests judge the outcome by the CLI's JSON, by the tables, or by the verdict file
// that the authority leaves in its store.
class RealAgentTest : public test::CliDataTest {
protected:
    void SetUp() override {
        auto r = Run({"init", "--name", "测试贸易有限公司", "--nsrsbh", "91330100MA2YYYYY2C"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // One column name is in lower case on purpose of coverage: the network test reads the
        // value back as SWJGDM, so names are matched without regard to case.
        r = Run({"agent", "set", "DJXH=10113301000099998888", "swjgdm=13301060000", "SWJGMC=示例区税务局"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = Run({"import", "--taxpayers", WriteFile("p.csv", "XM,ZZLX,ZZHM\n张三,208,E1234567\n李四,208,E7654321\n")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The rows refer to NSRID 1 and 2, the numbers the two taxpayers got from the import
        // before; swapping the imports would leave them pointing at nobody.
        r = Run({"import", "--month", "202610", "--item", "0101",
                 WriteFile("i.csv", "NSRID,SRE,YLBX\n1,12000,960\n2,8000,640\n")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = Run({"generate", "--month", "202610"});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        ASSERT_TRUE(authority.Start(dir.Path() + "store", dir.Path() + "authority.port"));
        r = Run({"config", "set", "authority.url", authority.Url()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // Searches the whole store, as the file lies in a directory named by the declaration. The
    // first one found will do, since the calling test declares once. No file gives null and a
    // broken one a discarded value, and both fail the caller's is_object check.
    nlohmann::json Verdict() {
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Path() + "store"))
            if (e.path().filename() == "verdict.json") {
                std::ifstream in(e.path());
                return nlohmann::json::parse(in, nullptr, false);
            }
        return nlohmann::json();
    }
    test::TAuthorityProcess authority;
};

TEST_F(RealAgentTest, TheNetworkDeclarationIsAccepted) {
    auto agent = nlohmann::json::parse(Run({"--json", "agent"}).out, nullptr, false);
    EXPECT_EQ(agent["DJXH"], "10113301000099998888");
    EXPECT_EQ(agent["SWJGDM"], "13301060000");

    auto declared = Run({"declare", "--month", "202610"});
    ASSERT_EQ(declared.exitCode, 0) << declared.out << declared.err;
    auto verdict = Verdict();
    ASSERT_TRUE(verdict.is_object());
    EXPECT_EQ(verdict["verdict"], "accepted") << verdict.dump();
    EXPECT_EQ(verdict["nsrsbh"], "91330100MA2YYYYY2C");
    EXPECT_EQ(verdict["month"], "202610");
}

// A media package carries the bureau's initialisation items: without them
// declare names the table and the command that fills it.
TEST_F(RealAgentTest, AMediaDeclarationNamesTheMissingItemsThenWorksOnceTheyAreImported) {
    auto r = Run({"--json", "declare", "--month", "202610", "--media"});
    EXPECT_EQ(r.exitCode, 1);
    auto doc = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << r.out;
    EXPECT_EQ(doc["missing"], nlohmann::json::array({"DKDJCSHXX"}));
    EXPECT_NE(doc["message"].get<std::string>().find("taxdecl import --revenue FILE"), std::string::npos);
    // The refusal must come without locking the record, or the declare at the end of this test
    // could not succeed.
    EXPECT_EQ(doc["records"][0]["ZTZT"], 3) << "the record stays generated and undeclared";

    auto imported = Run({"--json", "import", "--revenue",
                         WriteFile("r.csv",
                                   "LXID,MD5BM\nNSRXX,9F86D081884C7D659A2FEAA0C55AD015\n"
                                   "KJYWRXX,2C26B46B68FFC68FF99B453C1D304134\n")});
    ASSERT_EQ(imported.exitCode, 0) << imported.out << imported.err;
    auto result = nlohmann::json::parse(imported.out);
    EXPECT_EQ(result["table"], "DKDJCSHXX");
    EXPECT_EQ(result["added"], 2);
    EXPECT_EQ(result["replaced"], 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DKDJCSHXX WHERE KJYWRID = 1"), 2);
    // The file replaces the list as a whole.
    imported = Run(
        {"--json", "import", "--revenue", WriteFile("r2.csv", "lxid,md5bm\nNSRXX,9F86D081884C7D659A2FEAA0C55AD015\n")});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    // The new file has one row, yet replaced is 2: it counts the old rows removed, not the rows
    // that took their place. The lower-case header is accepted as well.
    EXPECT_EQ(nlohmann::json::parse(imported.out)["replaced"], 2);
    EXPECT_EQ(Dump("SELECT LXID FROM DKDJCSHXX WHERE KJYWRID = 1"), "NSRXX\n");

    // The same command as at the start now succeeds, with a single row in the table.
    auto declared = Run({"declare", "--month", "202610", "--media"});
    EXPECT_EQ(declared.exitCode, 0) << declared.out << declared.err;
}

TEST_F(RealAgentTest, BadValuesAreRefusedAndChangeNothing) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string text;
    };
    // Exit code 2 goes with a wrong command line and 1 with a file whose content is refused. The
    // last file has no data rows either but gives 2, so the clash of options is found first. All
    // files are written while this array is built, before a command runs, so each needs its own
    // name.
    const Case cases[] = {
        {{"agent", "set", "KJYWRID=7"}, 2, "没有可设置的列[KJYWRID]"},
        {{"agent", "set", "PASSWORD=x"}, 2, "没有可设置的列[PASSWORD]"},
        {{"agent", "set", "DJXH"}, 2, "COLUMN=VALUE"},
        {{"agent", "set", "NSRSBH="}, 2, "NSRSBH不能为空"},
        {{"import", "--revenue", WriteFile("r1.csv", "LXID\nNSRXX\n")}, 1, "缺少列[MD5BM]"},
        {{"import", "--revenue", WriteFile("r2.csv", "LXID,MD5BM\nNSRXX,xyz\n")}, 1, "第2行: 校验码[MD5BM]应为32位"},
        {{"import", "--revenue", WriteFile("r3.csv", "LXID,MD5BM\n")}, 1, "没有局端初始化信息的数据行"},
        {{"import", "--revenue", "--month", "202610", WriteFile("r4.csv", "LXID,MD5BM\n")}, 2, "excludes"},
    };
    // Compared once after all the cases, so a change made by any one of them shows.
    std::string agentBefore = Dump("SELECT * FROM KJYWRXX");
    for (const auto& c : cases) {
        auto r = Run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[1] << r.err;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    }
    EXPECT_EQ(Dump("SELECT * FROM KJYWRXX"), agentBefore);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM DKDJCSHXX"), 0);
}

}  // namespace
}  // namespace taxdecl
