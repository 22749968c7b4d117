// Whole-system withdrawal of media declarations: taxdecl against the
// simulated tax authority.
#include <filesystem>
#include <nlohmann/json.hpp>

#include "tests/cli/cli_fixture.h"
#include "tests/e2e/authority_fixture.h"

namespace taxdecl {
namespace {

namespace fs = std::filesystem;

class WithdrawTest : public test::CliDataTest {
protected:
    void SetUp() override {
        for (const char* month : {"202610", "202609"}) {
            auto r = Run({"init", "--sample", "6", "--month", month, "--seed", "5"});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            r = Run({"generate", "--month", month});
            ASSERT_EQ(r.exitCode, 0) << r.err;
        }
    }
    void StartAuthority() {
        ASSERT_TRUE(authority.Start(dir.Path() + "store", dir.Path() + "authority.port"));
        ASSERT_EQ(Run({"config", "set", "authority.url", authority.Url()}).exitCode, 0);
    }
    std::string ExportOnce(const std::string& folder) {
        fs::create_directories(folder);
        auto r = Run({"declare", "--export", folder, "--month", "202610"});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().extension() == ".zip") return e.path().string();
        return {};
    }
    test::TAuthorityProcess authority;
};

TEST_F(WithdrawTest, ANetworkDeclarationOrAnUndeclaredMonthIsRefusedWithTheReason) {
    StartAuthority();
    ASSERT_EQ(Run({"declare", "--month", "202610"}).exitCode, 0);
    const std::string before = Dump("SELECT * FROM SBZB ORDER BY ID");
    auto r = Run({"withdraw", "--month", "202610"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("网络申报不能撤销"), std::string::npos) << r.err;
    r = Run({"withdraw", "--month", "202609"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("只有已介质申报、尚无反馈的申报可以撤销"), std::string::npos) << r.err;
    r = Run({"withdraw", "--month", "202608"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("没有申报信息"), std::string::npos) << r.err;
    ASSERT_EQ(Run({"config", "set", "BIMSMode", "1"}).exitCode, 0);
    r = Run({"withdraw", "--month", "202610"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("BIMS"), std::string::npos) << r.err;
    EXPECT_EQ(Dump("SELECT * FROM SBZB ORDER BY ID"), before);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SBCXRZB"), 0);
}

}  // namespace
}  // namespace taxdecl
