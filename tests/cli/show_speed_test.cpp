// show of a month of 100,000 taxpayers answers within 2 seconds: the
// taxpayers are streamed and only the first 1,000 are listed.
#include <chrono>

#include "tests/cli/cli_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#define TAXDECL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAXDECL_SANITIZED 1
#endif
#endif

namespace taxdecl {
namespace {

TEST(ShowSpeedTest, AMonthOfAHundredThousandTaxpayersShowsWithinTwoSeconds) {
#ifdef TAXDECL_SANITIZED
    GTEST_SKIP() << "timed in the plain build only";
#endif
    test::TTempDir dir;
    auto run = [&](std::vector<std::string> args, int timeout) {
        args.insert(args.begin(), {TAXDECL_CLI_PATH, "--db", dir.Path() + "taxdecl.db"});
        return test::RunProcess(args, {{"TAXDECL_HOME", dir.Path()}, {"TAXDECL_FIXED_CLOCK", test::FixedClock}},
                                timeout);
    };
    auto r = run({"init", "--sample", "100000", "--month", "202610"}, 280);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = run({"generate", "--month", "202610"}, 120);
    ASSERT_EQ(r.exitCode, 0) << r.err;

    auto start = std::chrono::steady_clock::now();
    r = run({"show", "--month", "202610"}, 60);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_LE(seconds, 2.0);
    EXPECT_NE(r.out.find("  ……另有99000名纳税人未列出（--all 列出全部）\n"), std::string::npos);
    EXPECT_NE(r.out.find("100000人"), std::string::npos);
    RecordProperty("seconds", std::to_string(seconds));
    std::printf("show --month of 100000 taxpayers: %.2f s\n", seconds);
}

}  // namespace
}  // namespace taxdecl
