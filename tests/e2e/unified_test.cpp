// Whole-system unified payment: a paying unit declares one package for the
// three agents of its database to the simulated tax authority on an
// ephemeral loopback port, and fetches its feedback.
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/cli/cli_fixture.h"
#include "tests/e2e/authority_fixture.h"

namespace taxdecl {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMonth = "202610";
constexpr const char* kMediaText = "财政统发暂时不支持介质申报。";

// Each test starts with three agents in one database, set up for unified payment. No authority
// runs unless a test starts it, so refusals on the client's side are checked without one.
class UnifiedTest : public test::CliDataTest {
protected:
    void SetUp() override {
        auto r = Run({"init", "--sample", "60", "--month", kMonth, "--agents", "3", "--unified", "--seed", "5"});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    }
    void StartAuthority() {
        ASSERT_TRUE(authority.Start(Store(), dir.Path() + "authority.port"));
        ASSERT_EQ(Run({"config", "set", "authority.url", authority.Url()}).exitCode, 0);
    }
    std::string Store() const { return dir.Path() + "store"; }
    // Returns a value, so it has to use EXPECT: ASSERT compiles only in functions returning void.
    // Output that is not JSON gives a discarded value rather than an exception.
    nlohmann::json Json(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"--json"};
        all.insert(all.end(), args.begin(), args.end());
        auto r = Run(all);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        return nlohmann::json::parse(r.out, nullptr, false);
    }
    test::TAuthorityProcess authority;
};

TEST_F(UnifiedTest, ThePayingUnitDeclaresOnePackageOfEveryAgentAndGetsItsFeedback) {
    auto agents = Json({"agent", "list"});
    ASSERT_EQ(agents.size(), 3u) << agents.dump();
    for (const auto& a : agents) EXPECT_TRUE(a["unified"].get<bool>()) << a.dump();
    EXPECT_TRUE(agents[0]["current"].get<bool>());
    // The first agent listed is the current one, so the declaration below is made in its name and
    // it becomes the paying unit.
    const std::string payer = agents[0]["DJXH"];

    auto r = Run({"generate", "--month", kMonth});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    StartAuthority();
    r = Run({"declare", "--unified", "--month", kMonth});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;

    auto rec = Record(kMonth);
    EXPECT_EQ(rec["SBBZ"], 2);
    EXPECT_EQ(rec["SBZT"], 5);
    EXPECT_EQ(rec["ZTZT"], 5);
    EXPECT_TRUE(rec["unified"].get<bool>());
    const std::string wysbh = rec["WYSBH"];

    // One package, holding the rows of all three agents under their own
    // serials: as many rows and the same tax as each agent's report rows.
    std::vector<std::string> declared;
    for (const auto& e : fs::directory_iterator(fs::path(Store()) / "6012")) declared.push_back(e.path().filename());
    // Comparing the whole list shows that one package was stored and not one for each agent.
    ASSERT_EQ(declared, std::vector<std::string>{wysbh});
    std::ifstream in(fs::path(Store()) / "6012" / wysbh / "verdict.json");
    auto verdict = nlohmann::json::parse(in, nullptr, false);
    ASSERT_EQ(verdict["verdict"], "accepted") << verdict.dump();
    EXPECT_EQ(verdict["unified"]["paying_unit"], payer);
    ASSERT_EQ(verdict["unified"]["agents"].size(), 3u) << verdict.dump();
    for (const auto& a : agents) {
        const std::string id = a["KJYWRID"];
        const std::string rows = Dump("SELECT COUNT(*) FROM KJSDSBGB WHERE SDYF = '202610' AND KJYWRID = " + id);
        // TOTAL gives 0.0 where SUM would give NULL for an agent without rows, and two fixed
        // decimals let the amounts be compared as text.
        const std::string tax =
            Dump("SELECT printf('%.2f', TOTAL(SJYNSE)) FROM KJSDSBGB WHERE SDYF = '202610' AND KJYWRID = " + id);
        // The verdict lists agents by DJXH while the report rows are keyed by KJYWRID, so both ids
        // come from the same agent entry. Dump's closing newline is added to the verdict's side.
        const auto& seen = verdict["unified"]["agents"][a["DJXH"].get<std::string>()];
        EXPECT_EQ(std::to_string(seen["rows"].get<long>()) + "\n", rows) << a.dump();
        EXPECT_EQ(seen["tax_due"].get<std::string>() + "\n", tax) << a.dump();
    }

    // Fed back like any other declaration.
    r = Run({"feedback", "--month", kMonth});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    rec = Record(kMonth);
    // Feedback moves SBZT from 5 to 3 and ZTZT from 5 to 7; the unified mark stays.
    EXPECT_EQ(rec["SBZT"], 3) << rec.dump();
    EXPECT_EQ(rec["ZTZT"], 7) << rec.dump();
    EXPECT_TRUE(rec["unified"].get<bool>());

    // A paid unit's month went with the package: it is not declared again.
    ASSERT_EQ(Run({"agent", "use", "2"}).exitCode, 0);
    auto paid = Record(kMonth);
    // Agent 2 keeps a record of its own with ZTZT 3, the value generate leaves. The link to the
    // payer's package is unifiedBy, and the refusal below quotes that number.
    EXPECT_EQ(paid["unifiedBy"], wysbh) << paid.dump();
    EXPECT_EQ(paid["ZTZT"], 3);
    r = Run({"declare", "--month", kMonth});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("已由统发单位财政统发申报（唯一申报号" + wysbh + "），不能再次申报。"), std::string::npos) << r.err;
    // A refused attempt must not lock the record, so SBBZ is still 1.
    EXPECT_EQ(Record(kMonth)["SBBZ"], 1);
}

TEST_F(UnifiedTest, AUnifiedPaymentTaxAboveTheWithheldTaxStopsGenerating) {
    const std::string csv = WriteFile("unified.csv", "KJYWRID,DYYNSE,DYYKJSE\n1,99999999.00,99999999.00\n");
    auto r = Run({"import", "--month", kMonth, "--unified", csv});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // Import takes the figure as it is; the comparison with the withheld tax happens in generate,
    // so the failure below belongs to that step.
    EXPECT_EQ(Dump("SELECT printf('%.2f', DYYNSE) FROM TYFFXX WHERE KJYWRID = 1 AND SDYF = '202610'"), "99999999.00\n");

    r = Run({"generate", "--month", kMonth});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("错误[2003008]"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[202610]月份的财政统发的当月应纳税额不能大于正常工资薪金明细表、\n全年一次性奖金明细表的应扣缴税额之和！"),
              std::string::npos)
        << r.err;
    // A stopped generate must leave no record behind, so agent 1 has none for the month.
    EXPECT_EQ(Dump("SELECT COUNT(*) FROM SBZB WHERE KJYWRID = 1 AND SDYF = '202610'"), "0\n");
}

TEST_F(UnifiedTest, UnifiedPaymentOnMediaIsRefusedAndLocksNothing) {
    ASSERT_EQ(Run({"generate", "--month", kMonth}).exitCode, 0);
    for (const auto& media : std::vector<std::vector<std::string>>{
             {"--media"}, {"--export", dir.Path() + "out"}}) {
        std::vector<std::string> args = {"declare", "--unified", "--month", kMonth};
        args.insert(args.end(), media.begin(), media.end());
        auto r = Run(args);
        EXPECT_EQ(r.exitCode, 1) << media[0];
        // The whole error output is compared, so both forms must stop at the same refusal with
        // nothing else printed there.
        EXPECT_EQ(r.err, std::string("错误[1]: ") + kMediaText + "\n") << media[0];
    }
    auto rec = Record(kMonth);
    EXPECT_EQ(rec["SBBZ"], 1);
    EXPECT_EQ(rec["ZTZT"], 3);
    EXPECT_EQ(rec["SBSJ"], "");
    EXPECT_FALSE(rec["unified"].get<bool>());
    // The export folder is not created either, so the refusal comes before any output is written.
    EXPECT_FALSE(fs::exists(dir.Path() + "out"));
}

TEST_F(UnifiedTest, AgentUseChangesTheCurrentAgentAndRefusesAnUnknownOne) {
    auto r = Run({"agent", "use", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Json({"agent"})["KJYWRID"], "2");
    // 9 names none of the three agents. The refused call must leave the earlier choice of 2 in
    // place.
    r = Run({"agent", "use", "9"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("没有扣缴义务人[9]"), std::string::npos) << r.err;
    EXPECT_EQ(Json({"agent"})["KJYWRID"], "2");
}

}  // namespace
}  // namespace taxdecl
