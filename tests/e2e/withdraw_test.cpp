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
        // Every test gets two generated months, so one can be declared on media while the other is
        // sent over the network, left undeclared or withdrawn along with it.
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
    // Returns the first zip it meets, and directory order is unspecified, so the folder should
    // hold one package. An empty string means none was written; callers check for it.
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

TEST_F(WithdrawTest, AWithdrawnMediaDeclarationGetsANewNumberAndItsOldPackageIsRefused) {
    std::string package = ExportOnce(dir.Path() + "usb1");
    ASSERT_FALSE(package.empty());
    // Read before the withdrawal, which replaces the number in the record at once and not at the
    // next declaration.
    const std::string old = Record("202610")["WYSBH"];
    auto r = Run({"withdraw", "--month", "202610"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    auto rec = Record("202610");
    EXPECT_EQ(rec["SBBZ"], 1);
    EXPECT_EQ(rec["SBZT"], 0);
    EXPECT_EQ(rec["ZTZT"], 3);
    const std::string fresh = rec["WYSBH"];
    EXPECT_NE(fresh, old);
    EXPECT_NE(r.out.find("已撤销"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(fresh), std::string::npos) << r.out;
    // The withdrawal is logged as one row that pairs the old number with the new one.
    EXPECT_EQ(Dump("SELECT SDYF, CXQWYSBH, CXHWYSBH FROM SBCXRZB"), "202610|" + old + "|" + fresh + "\n");

    // Declared again into a folder: the user is told to take the newest package.
    fs::create_directories(dir.Path() + "usb2");
    r = Run({"declare", "--export", dir.Path() + "usb2", "--month", "202610"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("请使用最新介质包进行申报"), std::string::npos) << r.out;

    // The tax office's feedback made from the withdrawn package is refused.
    std::string out = dir.Path() + "fk";
    fs::create_directories(out);
    // Builds the answer from the first package. This command works on files and needs no running
    // authority, so the test starts none.
    auto made = test::RunProcess(
        {TAXDECL_AUTHD_PATH, "media-feedback", "--store", dir.Path() + "store", "--package", package, "--out", out},
        {});
    ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
    std::string feedbackPackage;
    for (const auto& e : fs::directory_iterator(out)) feedbackPackage = e.path().string();
    ASSERT_FALSE(feedbackPackage.empty());
    // A snapshot of the whole table, so any change made by the refused feedback would show.
    const std::string before = Dump("SELECT * FROM SBZB ORDER BY ID");
    r = Run({"feedback", "--media", feedbackPackage});
    // The text may be in either stream. Two misses add up to 2 x npos, which wraps to npos - 1; a
    // hit at position 10 and one miss wrap to 9, so the sums differ.
    EXPECT_NE(r.out.find("该介质包已经申报作废，您可以在局端作废后使用最新的介质包进行申报。") +
                  r.err.find("该介质包已经申报作废，您可以在局端作废后使用最新的介质包进行申报。"),
              2 * std::string::npos)
        << r.out << r.err;
    EXPECT_EQ(Dump("SELECT * FROM SBZB ORDER BY ID"), before);
}

TEST_F(WithdrawTest, SeveralMonthsInOneRunGetDistinctNumbers) {
    fs::create_directories(dir.Path() + "usb");
    ASSERT_EQ(Run({"declare", "--export", dir.Path() + "usb", "--month", "202610", "--month", "202609"}).exitCode, 0);
    auto r = Run({"withdraw", "--month", "202610", "--month", "202609"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // Both new numbers are made in one run, so the run alone cannot determine them; the two log
    // rows must hold two different ones.
    EXPECT_EQ(Count("SELECT COUNT(DISTINCT CXHWYSBH) FROM SBCXRZB"), 2);
    EXPECT_NE(Record("202610")["WYSBH"], Record("202609")["WYSBH"]);
}

TEST_F(WithdrawTest, EachRecordsOutcomeIsPrintedWhenOnlySomeCanBeWithdrawn) {
    StartAuthority();
    ASSERT_FALSE(ExportOnce(dir.Path() + "usb").empty());
    ASSERT_EQ(Run({"declare", "--month", "202609"}).exitCode, 0);
    const std::string network = Record("202609")["WYSBH"];
    auto r = Run({"withdraw", "--month", "202610", "--month", "202609"});
    // The run fails if one month fails, yet the other month's withdrawal is kept: 202610 is back
    // at SBBZ 1 with one log row.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("所得月份202610的扣缴所得税报告表（SB0603）已撤销"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("所得月份202609的扣缴所得税报告表（SB0603）未撤销：是网络申报"), std::string::npos) << r.out;
    EXPECT_EQ(Record("202610")["SBBZ"], 1);
    EXPECT_EQ(Record("202609")["WYSBH"], network);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SBCXRZB"), 1);
}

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
    // SetUp generated only 202610 and 202609, so this month has no record at all.
    r = Run({"withdraw", "--month", "202608"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("没有申报信息"), std::string::npos) << r.err;
    ASSERT_EQ(Run({"config", "set", "BIMSMode", "1"}).exitCode, 0);
    r = Run({"withdraw", "--month", "202610"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("BIMS"), std::string::npos) << r.err;
    // Four refusals have been made by now, and the table is unchanged since the network
    // declaration.
    EXPECT_EQ(Dump("SELECT * FROM SBZB ORDER BY ID"), before);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SBCXRZB"), 0);
}

}  // namespace
}  // namespace taxdecl
