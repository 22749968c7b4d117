// An annual batch the authority would refuse is not sent: `annual declare`
// fails with the reason, the authority never sees the batch, and the
// reports stay as they were, ready to be declared once the value is right.
#include <filesystem>
#include <nlohmann/json.hpp>

#include "tests/cli/cli_fixture.h"
#include "tests/e2e/authority_fixture.h"

namespace taxdecl {
namespace {

namespace fs = std::filesystem;

class AnnualGateTest : public test::CliDataTest {
protected:
    void SetUp() override {
        auto r = Run({"init", "--sample", "60", "--year", "2025", "--seed", "3"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        for (int m = 1; m <= 12; ++m) {
            r = Run({"generate", "--month", "2025" + std::string(m < 10 ? "0" : "") + std::to_string(m)});
            ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        }
        r = Run({"annual", "prepare", "--year", "2025"});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        ASSERT_TRUE(authority.Start(dir.Path() + "store", dir.Path() + "authority.port"));
        ASSERT_EQ(Run({"config", "set", "authority.url", authority.Url()}).exitCode, 0);
    }
    // NSRID -> the report as `annual list --json` shows it.
    std::map<int, nlohmann::json> Reports() {
        auto r = Run({"--json", "annual", "list", "--year", "2025"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::map<int, nlohmann::json> out;
        const auto doc = nlohmann::json::parse(r.out, nullptr, false);
        for (const auto& e : doc["reports"]) out[e["NSRID"].get<int>()] = e;
        return out;
    }
    test::TProcessResult Declare(const std::vector<int>& ids) {
        std::vector<std::string> args = {"annual", "declare", "--year", "2025"};
        for (int id : ids) args.insert(args.end(), {"--taxpayer", std::to_string(id)});
        return Run(args);
    }
    std::string Verdict(const std::string& number) {
        std::ifstream in(fs::path(dir.Path()) / "store" / "6012" / number / "verdict.json");
        auto v = nlohmann::json::parse(in, nullptr, false);
        return v.is_object() ? v["verdict"].get<std::string>() : std::string("(none)");
    }

    test::TAuthorityProcess authority;
};

TEST_F(AnnualGateTest, ASpoiltTotalNeverReachesTheAuthorityAndTheCorrectedBatchIsAccepted) {
    auto before = Reports();
    ASSERT_GE(before.size(), 2u);
    const int good = before.begin()->first, spoilt = std::next(before.begin())->first;
    const std::string spoiltNumber = before[spoilt]["WYSBH"];
    // His tax payable total no longer equals the sum of his items.
    ASSERT_EQ(Dump("UPDATE GRSDS12WSBB SET YNSE = YNSE + 1 WHERE NSRID = " + std::to_string(spoilt)), "");
    const auto tampered = Reports();

    auto r = Declare({good, spoilt});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("申报包未通过税务机关的检查，未发送："), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("纳税人申报[" + spoiltNumber + "]：业务报文[TaxMLBd_BDA0610009_"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("行：合计ynsehj为"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(fs::path(dir.Path()) / "store" / "6012")) << "the batch reached the authority";
    // Nothing changed: both still to be declared, the same numbers.
    EXPECT_EQ(Reports(), tampered);

    ASSERT_EQ(Dump("UPDATE GRSDS12WSBB SET YNSE = YNSE - 1 WHERE NSRID = " + std::to_string(spoilt)), "");
    r = Declare({good, spoilt});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    auto after = Reports();
    for (int id : {good, spoilt}) {
        EXPECT_EQ(after[id]["SBZT"], 1) << id;
        EXPECT_EQ(Verdict(after[id]["WYSBH"]), "accepted") << id;
    }
}

}  // namespace
}  // namespace taxdecl
