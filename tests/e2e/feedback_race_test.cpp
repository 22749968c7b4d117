// Two network feedback runs of one month at once against the simulated tax
// authority, which holds each answer long enough that both runs read the
// record before either applies its answer: one applies, the other is
// refused and leaves nothing of its own behind.
#include <filesystem>
#include <future>

#include "tests/cli/cli_fixture.h"
#include "tests/e2e/authority_fixture.h"
#include "tests/support/sanitizer.h"

namespace taxdecl {
namespace {

namespace fs = std::filesystem;

class FeedbackRaceTest : public test::CliDataTest {
protected:
    void SetUp() override {
        if (test::kSanitizedBuild) GTEST_SKIP() << "two processes timed against the authority's stall";
        auto r = Run({"init", "--sample", "300", "--month", "202610", "--seed", "5"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ASSERT_EQ(Run({"generate", "--month", "202610"}).exitCode, 0);
        ASSERT_TRUE(authority.Start(dir.Path() + "store", dir.Path() + "authority.port", {"--stall-ms", "6022:800"}));
        ASSERT_EQ(Run({"config", "set", "authority.url", authority.Url()}).exitCode, 0);
        r = Run({"declare", "--month", "202610"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // Every row of every table, in table and row order.
    std::string Everything(const std::string& db) {
        std::string out;
        std::string tables = Dump("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name", db);
        for (size_t at = 0, end; (end = tables.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string table = tables.substr(at, end - at);
            out += "== " + table + "\n" + Dump("SELECT * FROM \"" + table + "\" ORDER BY rowid", db);
        }
        return out;
    }

    test::TAuthorityProcess authority;
};

TEST_F(FeedbackRaceTest, OneRunAppliesTheAnswerAndTheOtherIsRefused) {
    const std::string control = dir.Path() + "control.db";
    fs::copy_file(DbPath(), control);

    const std::vector<std::string> args = {"feedback", "--month", "202610"};
    auto a = std::async(std::launch::async, [&] { return Run(args); });
    auto b = std::async(std::launch::async, [&] { return Run(args); });
    const test::TProcessResult ra = a.get(), rb = b.get();
    ASSERT_EQ(ra.exitCode + rb.exitCode, 1) << ra.out << ra.err << "\n----\n" << rb.out << rb.err;
    const auto& applied = ra.exitCode == 0 ? ra : rb;
    const auto& refused = ra.exitCode == 0 ? rb : ra;
    EXPECT_NE(applied.out.find("申报成功"), std::string::npos) << applied.out;
    EXPECT_NE(refused.err.find("已被另一次运行改变"), std::string::npos) << refused.err;
    EXPECT_EQ(Record("202610")["ZTZT"], 7);

    // The database holds exactly what one feedback run alone leaves.
    auto r = Run(args, control);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string raced = Everything(DbPath());
    EXPECT_NE(raced.find("== SBZB\n1|"), std::string::npos) << raced.substr(0, 200);
    EXPECT_EQ(raced, Everything(control));
    EXPECT_EQ(Dump("PRAGMA integrity_check"), "ok\n");
}

}  // namespace
}  // namespace taxdecl
