// Two runs of a flow that changes records, started at once: one applies,
// the other exits 1 and changes nothing; and a media declaration killed
// at any moment leaves its record either declared or free, never held.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/cli/cli_fixture.h"
#include "tests/e2e/authority_fixture.h"
#include "tests/support/sanitizer.h"

// Sets two child processes, or one child and a SIGKILL, against the same database and checks what
// is left behind. SetUp prepares one generated month and a media folder setting. Twice starts one
// command line on two threads, ExpectOneApplied judges the pair of exit codes, and the tests then
// read the tables to see that one run's effects are there once. The kill test cannot go through
// Run, because it needs the pid while the child is still working, so it builds the arguments and
// environment itself and passes them to posix_spawn.
extern char** environ;

namespace taxdecl {
namespace {

namespace fs = std::filesystem;

class ConcurrentFlowsTest : public test::CliDataTest {
protected:
    // A skip or a failed ASSERT here also keeps the test body from running, so the tests can rely
    // on a generated 202610.
    void SetUp() override {
        // Two processes at once, timed for the plain build.
        if (test::kSanitizedBuild) GTEST_SKIP() << "timed in the plain build only";
        auto r = Run({"init", "--sample", "300", "--month", "202610", "--seed", "5"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ASSERT_EQ(Run({"generate", "--month", "202610"}).exitCode, 0);
        ASSERT_EQ(Run({"config", "set", "media.dir", Media()}).exitCode, 0);
    }
    std::string Media() const { return dir.Path() + "media"; }
    void StartAuthority() {
        ASSERT_TRUE(authority.Start(dir.Path() + "store", dir.Path() + "authority.port"));
        ASSERT_EQ(Run({"config", "set", "authority.url", authority.Url()}).exitCode, 0);
    }
    // The two runs' results, in no particular order.
    std::pair<test::TProcessResult, test::TProcessResult> Twice(const std::vector<std::string>& args) {
        // The async policy forces a thread per run; a deferred one would not start until get() and
        // the runs would follow each other. args is captured by reference, which holds because
        // both results are collected before Twice returns.
        auto a = std::async(std::launch::async, [&] { return Run(args); });
        auto b = std::async(std::launch::async, [&] { return Run(args); });
        return {a.get(), b.get()};
    }
    // One run applied, the other was refused with a reason.
    void ExpectOneApplied(const test::TProcessResult& a, const test::TProcessResult& b) {
        ASSERT_EQ(a.exitCode + b.exitCode, 1) << a.out << a.err << "\n----\n" << b.out << b.err;
        // A sum of 1 could also come from codes such as 2 and -1. Requiring one of them to be 0
        // leaves exactly 0 and 1.
        ASSERT_TRUE(a.exitCode == 0 || b.exitCode == 0);
        const auto& refused = a.exitCode == 1 ? a : b;
        EXPECT_FALSE(refused.err.empty()) << refused.out;
    }
    size_t Zips() {
        size_t n = 0;
        std::error_code ec;
        // With the error code overload a missing media folder gives an empty iteration, so the
        // count is 0 instead of an exception.
        for (const auto& e : fs::directory_iterator(Media(), ec)) n += e.path().extension() == ".zip" ? 1 : 0;
        return n;
    }
    // Gives one line per SBZB row of the month. NULL and empty text read alike, so a single row
    // without a claim comes out as just "\n".
    std::string Markers() { return Dump("SELECT COALESCE(ZTRUN, '') FROM SBZB WHERE SDYF='202610'"); }

    test::TAuthorityProcess authority;
};

TEST_F(ConcurrentFlowsTest, TwoMediaDeclarationsAtOnceWriteOnePackage) {
    auto [a, b] = Twice({"declare", "--media", "--month", "202610"});
    ExpectOneApplied(a, b);
    const auto& refused = a.exitCode == 1 ? a : b;
    // Refused by the other's claim, or by the record it already locked.
    EXPECT_TRUE(refused.err.find("另一次申报") != std::string::npos ||
                refused.err.find("只有已生成、未申报") != std::string::npos)
        << refused.err;
    EXPECT_EQ(Zips(), 1u);
    EXPECT_EQ(Record("202610")["SBBZ"], 2);
    EXPECT_EQ(Markers(), "\n");
    for (const auto& e : fs::directory_iterator(dir.Path() + "work"))
        EXPECT_NE(e.path().filename().string().rfind("run_", 0), 0u) << e.path();
}

TEST_F(ConcurrentFlowsTest, TwoWithdrawalsAtOnceWithdrawOnce) {
    ASSERT_EQ(Run({"declare", "--media", "--month", "202610"}).exitCode, 0);
    // Read before the race, because the withdrawal gives the record a new number and the log must
    // pair the old with the new.
    const std::string old = Record("202610")["WYSBH"];
    auto [a, b] = Twice({"withdraw", "--month", "202610"});
    ExpectOneApplied(a, b);
    auto rec = Record("202610");
    EXPECT_EQ(rec["SBBZ"], 1);
    // The comparison covers the whole table: a second logged withdrawal would add a line and fail
    // it, as would a wrong pair of numbers.
    EXPECT_EQ(Dump("SELECT CXQWYSBH || '|' || CXHWYSBH FROM SBCXRZB"), old + "|" + rec["WYSBH"].get<std::string>() + "\n");
}

TEST_F(ConcurrentFlowsTest, TwoAmendmentStartsAndRevokesAtOnceApplyOnce) {
    StartAuthority();
    ASSERT_EQ(Run({"declare", "--month", "202610"}).exitCode, 0);
    ASSERT_EQ(Run({"feedback", "--month", "202610"}).exitCode, 0);
    // Kept as text so that the revoke further down can be checked column by column, not just by
    // row count.
    const std::string rows = Dump("SELECT * FROM ZCGZXJMXB WHERE SDYF='202610' ORDER BY ID");
    const std::string original = Dump("SELECT * FROM SBZB WHERE SDYF='202610'");

    auto [a, b] = Twice({"amend", "start", "--month", "202610"});
    ExpectOneApplied(a, b);
    // Starting an amendment puts a second SBZB row beside the first, XZCS 0 and 1. If both runs
    // had applied, the list would not be these two lines.
    EXPECT_EQ(Dump("SELECT XZCS FROM SBZB WHERE SDYF='202610' ORDER BY XZCS"), "0\n1\n");
    EXPECT_EQ(Dump("SELECT COUNT(*) FROM BK_ZCGZXJMXB WHERE XZCS=1"),
              Dump("SELECT COUNT(*) FROM ZCGZXJMXB WHERE SDYF='202610'"));

    auto [c, d] = Twice({"amend", "revoke", "--month", "202610"});
    ExpectOneApplied(c, d);
    EXPECT_EQ(Dump("SELECT * FROM SBZB WHERE SDYF='202610'"), original);
    EXPECT_EQ(Dump("SELECT * FROM ZCGZXJMXB WHERE SDYF='202610' ORDER BY ID"), rows);
    // Revoking must also empty the backup table; rows left there would show that the start was
    // only partly undone.
    EXPECT_EQ(Dump("SELECT COUNT(*) FROM BK_ZCGZXJMXB"), "0\n");
}

// Killed after 0, 20, ... ms: the record is declared on media (locked, its
// package in the media folder) or free with at most a claim of the dead
// run, which recover releases; declaring again then works.
TEST_F(ConcurrentFlowsTest, AMediaDeclarationKilledAtAnyMomentLeavesTheRecordDeclaredOrFree) {
    for (int afterMs : {0, 20, 60, 120, 250, 400}) {
        SCOPED_TRACE("killed after " + std::to_string(afterMs) + " ms");
        // Packages of the previous round would otherwise be counted by Zips, which expects one.
        fs::remove_all(Media());
        // Each round needs a generated, undeclared record; the withdrawal at the end of the loop
        // restores that.
        ASSERT_EQ(Dump("SELECT SBBZ FROM SBZB WHERE SDYF='202610'"), "1\n");
        std::vector<std::string> args = {TAXDECL_CLI_PATH, "--db", DbPath(), "declare", "--media", "--month", "202610"};
        std::vector<std::string> envs;
        for (char** e = environ; *e; ++e) envs.push_back(*e);
        envs.push_back("TAXDECL_HOME=" + dir.Path());
        envs.push_back(std::string("TAXDECL_FIXED_CLOCK=") + test::FixedClock);
        // argv and envp hold pointers into the strings, so both string vectors are complete before
        // the first data() is taken. A later push_back could move the strings and leave the
        // pointers dangling.
        std::vector<char*> argv, envp;
        for (auto& s : args) argv.push_back(s.data());
        argv.push_back(nullptr);
        for (auto& s : envs) envp.push_back(s.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
        // The child may already have finished. Its pid stays reserved until waitpid, so the signal
        // cannot reach some other process. The status is not checked, since a normal exit and a
        // kill are both allowed.
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);

        auto rec = Record("202610");
        if (rec["SBBZ"] == 2) {
            EXPECT_EQ(Markers(), "\n");  // a lock clears the claim
            EXPECT_EQ(Zips(), 1u);
        } else {
            EXPECT_EQ(rec["SBBZ"], 1) << rec.dump();
            // Has to succeed whether or not the dead run got as far as a claim, for instance when
            // it was killed after 0 ms.
            auto r = Run({"recover", "--month", "202610"});
            EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
            EXPECT_EQ(Markers(), "\n");
            // Brings this branch to SBBZ 2 as well, which the withdrawal below needs in both
            // cases.
            r = Run({"declare", "--media", "--month", "202610"});
            ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
            EXPECT_EQ(Record("202610")["SBBZ"], 2);
        }
        EXPECT_EQ(Dump("PRAGMA integrity_check"), "ok\n");
        // Back to generated for the next moment.
        ASSERT_EQ(Run({"withdraw", "--month", "202610"}).exitCode, 0);
    }
}

}  // namespace
}  // namespace taxdecl
