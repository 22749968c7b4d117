// show of a month of 100,000 taxpayers answers within 2 seconds: the
// taxpayers are streamed and only the first 1,000 are listed. The bound is
// on the command's own CPU time, so a loaded machine does not fail it.
#include <sys/resource.h>

#include <chrono>

#include "tests/cli/cli_fixture.h"

#include "tests/support/sanitizer.h"

namespace taxdecl {
namespace {

TEST(ShowSpeedTest, AMonthOfAHundredThousandTaxpayersShowsWithinTwoSeconds) {
    if (test::kSanitizedBuild) GTEST_SKIP() << "timed in the plain build only";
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

    auto cpuOfChildren = [] {
        rusage u {};
        ::getrusage(RUSAGE_CHILDREN, &u);
        return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    double cpuBefore = cpuOfChildren();
    auto start = std::chrono::steady_clock::now();
    r = run({"show", "--month", "202610"}, 60);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double cpu = cpuOfChildren() - cpuBefore;
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_LE(cpu, 2.0) << "wall " << seconds << " s";
    EXPECT_NE(r.out.find("  ……另有99000名纳税人未列出（--all 列出全部）\n"), std::string::npos);
    EXPECT_NE(r.out.find("100000人"), std::string::npos);
    RecordProperty("seconds", std::to_string(seconds));
    std::printf("show --month of 100000 taxpayers: %.2f s (%.2f s CPU)\n", seconds, cpu);
}

}  // namespace
}  // namespace taxdecl
