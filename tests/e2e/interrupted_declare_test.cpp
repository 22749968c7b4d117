// A declaration killed at any moment, and two declarations of one month at
// once, against the simulated tax authority: the month is never stranded
// and never sent twice.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/support/sanitizer.h"
#include "tests/cli/cli_fixture.h"

// Runs the CLI and the simulated authority as real processes, kills a declaration at a chosen
// moment and checks that later commands settle the month. TChild owns one process; the fixture
// starts the authority, saves its address in the configuration and polls the database or the
// authority's store to learn how far a declaration has come. The authority must be started before
// a declaration, since the port is new at every start. The end state is read from three places:
// the record, the verdict file in the store and the authority's log.
extern char** environ;

namespace taxdecl {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Counts matches that do not overlap, as the search goes on behind the last match. The part must
// not be empty, or the position would never advance.
size_t countOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// A child process of the test with its output in files; killed (by its
// pid) and waited for when it goes.
class TChild {
public:
    // The pointer arrays point into args and envs, so those must be complete before the first
    // data() is taken and stay unchanged until the spawn. posix_spawn does not search PATH:
    // argv[0] has to be a path.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& out,
               const std::string& err) {
        std::vector<std::string> args = argv, envs;
        for (char** e = environ; *e; ++e) envs.push_back(*e);
        envs.insert(envs.end(), env.begin(), env.end());
        std::vector<char*> a, en;
        for (auto& s : args) a.push_back(s.data());
        a.push_back(nullptr);
        for (auto& s : envs) en.push_back(s.data());
        en.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Truncating matters for the authority: a restart empties its log, so counts taken from
        // the log cover the latest start alone.
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int rc = posix_spawn(&pid_, a[0], &actions, nullptr, a.data(), en.data());
        posix_spawn_file_actions_destroy(&actions);
        // Keeps pid_ at -1 after a failed start, so that Signal, Wait and the destructor have no
        // process to act on.
        if (rc != 0) pid_ = -1;
        return rc == 0;
    }
    // Also reaps: once waitpid hands over the ended child, its status is kept for Wait and pid_ is
    // cleared, because the system may give that number to another process.
    bool Running() {
        if (pid_ <= 0) return false;
        if (waitpid(pid_, &status_, WNOHANG) != pid_) return true;
        pid_ = -1;
        return false;
    }
    void Signal(int sig) {
        if (pid_ > 0) kill(pid_, sig);
    }
    // The exit code; -1 when it did not end by itself within the time.
    int Wait(int seconds = 60) {
        for (auto end = Clock::now() + std::chrono::seconds(seconds); Clock::now() < end;) {
            // A child ended by a signal did not exit, so it gives -1 as well; the kill test relies
            // on this after SIGKILL. Calling Wait again after the end repeats the stored result.
            if (!Running()) return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Past the deadline the child is killed, and the inner Wait collects it so that no zombie
        // is left. Its result is dropped: a timeout is -1 in any case.
        Signal(SIGKILL);
        Wait(5);
        return -1;
    }
    // Covers tests that return early from a failed ASSERT: the child does not outlive its object.
    ~TChild() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
        }
    }

private:
    // -1 means no child. It must never get to kill(), where -1 addresses every process the user
    // may signal; hence the pid_ > 0 guards.
    pid_t pid_ = -1;
    int status_ = 0;
};

class InterruptedDeclareTest : public test::CliDataTest {
protected:
    void SetUp() override {
        // The moments and deadlines are set for the plain build's speed.
        if (test::kSanitizedBuild) GTEST_SKIP() << "timed in the plain build only";
        auto r = Run({"init", "--sample", "2000", "--month", "202610", "--seed", "5"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = Run({"generate", "--month", "202610"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    void StartAuthority(const std::vector<std::string>& flags) {
        std::string portFile = dir.Path() + "authority.port";
        // A second start in one test would otherwise read the port of the authority that was
        // stopped.
        fs::remove(portFile);
        std::vector<std::string> argv = {TAXDECL_AUTHD_PATH, "--listen", "127.0.0.1:0", "--store", Store(),
                                         "--port-file", portFile};
        argv.insert(argv.end(), flags.begin(), flags.end());
        ASSERT_TRUE(authority.Start(argv, {}, "/dev/null", AuthorityLog()));
        int port = 0;
        // Port 0 lets the system pick a free port, which becomes known through the file. A missing
        // or still empty file leaves port at 0 and is tried again, for about 4 s (400 x 10 ms).
        for (int i = 0; i < 400 && port == 0; ++i) {
            std::ifstream in(portFile);
            if (!(in >> port)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_GT(port, 0);
        url = "http://127.0.0.1:" + std::to_string(port);
        ASSERT_EQ(Run({"config", "set", "authority.url", url}).exitCode, 0);
        // The window in which an interrupted upload may still be answered
        // (1 + 2 x 2 s) is above the stall and the check.
        ASSERT_EQ(Run({"config", "set", "authority.connect_timeout_ms", "1000"}).exitCode, 0);
        // The longest stall in these tests is 1500 ms. A test with a longer one has to raise these
        // limits too.
        ASSERT_EQ(Run({"config", "set", "authority.read_timeout_ms", "2000"}).exitCode, 0);
    }
    // Waits for the end, so that the next command finds nobody listening. The store stays on disk
    // and serves the next StartAuthority.
    void StopAuthority() {
        authority.Signal(SIGTERM);
        authority.Wait(10);
    }
    std::string Store() const { return dir.Path() + "store"; }
    std::string AuthorityLog() const { return dir.Path() + "authority.log"; }
    // Starts the CLI as a process of its own, so that it can be killed midway. The name keeps the
    // output files of two declarations apart.
    bool StartDeclare(TChild& child, const std::string& name) {
        return child.Start({TAXDECL_CLI_PATH, "--db", DbPath(), "declare", "--month", "202610"},
                           {"TAXDECL_HOME=" + dir.Path(), std::string("TAXDECL_FIXED_CLOCK=") + test::FixedClock},
                           dir.Path() + name + ".out", dir.Path() + name + ".err");
    }
    // Waits (at most 30 s) until the condition holds; false when the
    // declaration ended first.
    bool WaitFor(TChild& child, const std::function<bool()>& holds) {
        for (auto end = Clock::now() + std::chrono::seconds(30); Clock::now() < end;) {
            // The condition is tested before the child, so a lasting state counts even if the
            // child has just ended. A test that needs it alive checks Running itself.
            if (holds()) return true;
            if (!child.Running()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Dump ends a row with a newline, so an empty marker reads as "\n" and a set one as something
    // longer. The month must already have its record: without a row the text would differ from
    // "\n" too.
    bool Locked() { return Dump("SELECT ZTRUN FROM SBZB WHERE SDYF='202610' AND BBLB='SB0603'") != "\n"; }
    bool Uploading() {
        std::error_code ec;
        // With the error code, a store that has no .incoming directory yet gives an empty loop
        // instead of an exception. A file counts once it holds bytes, not when it is merely
        // created.
        for (const auto& e : fs::directory_iterator(Store() + "/.incoming", ec))
            if (!fs::is_empty(e.path(), ec)) return true;
        return false;
    }
    // The month declared once: the record locked as sent, no marker, the
    // authority holding one accepted receipt of its number.
    void ExpectDeclaredOnce() {
        auto rec = Record("202610");
        EXPECT_EQ(rec["SBBZ"], 2) << rec.dump();
        EXPECT_EQ(rec["SBZT"], 5) << rec.dump();
        EXPECT_FALSE(rec.contains("interrupted")) << rec.dump();
        EXPECT_EQ(Dump("SELECT ZTRUN FROM SBZB WHERE SDYF='202610'"), "\n");
        std::string wysbh = rec["WYSBH"];
        // The authority files a receipt under the record's own WYSBH, so finding it here also
        // shows that both sides agree on the number.
        std::ifstream in(fs::path(Store()) / "6012" / wysbh / "verdict.json");
        auto verdict = nlohmann::json::parse(in, nullptr, false);
        EXPECT_EQ(verdict["verdict"], "accepted") << verdict.dump();
        // The verdict file shows one number only; the log would also reveal a second accepted
        // request.
        EXPECT_EQ(countOf(readFile(AuthorityLog()), ": accepted"), 1u) << readFile(AuthorityLog());
        // The database file has to be sound even after a process was killed while using it.
        EXPECT_EQ(Dump("PRAGMA integrity_check"), "ok\n");
    }

    TChild authority;
    std::string url;
};

// The moment is a plain function pointer, which a lambda converts to only without captures;
// fixture and child therefore come in as arguments. The fixture is passed as its base because
// KillTest is declared further down.
struct TKillMoment {
    const char* name;
    // Waits for the moment; false when the declaration ended first.
    bool (*reached)(InterruptedDeclareTest&, TChild&);
    int afterMs;  // further wait once reached
};

class KillTest : public InterruptedDeclareTest, public ::testing::WithParamInterface<TKillMoment> {
public:
    // Public, unlike WaitFor and Locked in the base, because the lambdas in the table of moments
    // call it from outside the class.
    bool LockedMoment(TChild& c) {
        return WaitFor(c, [this] { return Locked(); });
    }
    bool UploadMoment(TChild& c) {
        return WaitFor(c, [this] { return Uploading(); });
    }
};

TEST_P(KillTest, TheNextDeclareEndsWithTheMonthDeclaredOnce) {
    const TKillMoment& moment = GetParam();
    StartAuthority({"--stall-ms", "1500"});
    TChild first;
    ASSERT_TRUE(StartDeclare(first, "first"));
    ASSERT_TRUE(moment.reached(*this, first)) << readFile(dir.Path() + "first.err");
    // The longest extra wait is 700 ms against a stall of 1500 ms, so the declaration should still
    // lack its answer. The Running check after it proves that the kill interrupts something.
    std::this_thread::sleep_for(std::chrono::milliseconds(moment.afterMs));
    ASSERT_TRUE(first.Running());
    first.Signal(SIGKILL);
    EXPECT_EQ(first.Wait(), -1);

    // Has to come before the next declare, which settles the interruption and removes the hint.
    auto listed = Run({"records", "--month", "202610"});
    EXPECT_NE(listed.out.find("taxdecl recover"), std::string::npos) << listed.out;

    // Whether or not the authority got the first upload, this run must end in the same state, so
    // one body serves all the moments.
    auto r = Run({"declare", "--month", "202610"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("上次申报"), std::string::npos) << r.err;
    ExpectDeclaredOnce();
}

INSTANTIATE_TEST_SUITE_P(
    Moments, KillTest,
    ::testing::Values(
        TKillMoment{"right_after_the_lock", [](InterruptedDeclareTest& t, TChild& c) {
                        // The cast holds because this table is instantiated for KillTest alone.
                        return static_cast<KillTest&>(t).LockedMoment(c);
                    }, 0},
        TKillMoment{"while_the_package_is_built", [](InterruptedDeclareTest& t, TChild& c) {
                        return static_cast<KillTest&>(t).LockedMoment(c);
                    }, 40},
        TKillMoment{"when_the_upload_starts", [](InterruptedDeclareTest& t, TChild& c) {
                        return static_cast<KillTest&>(t).UploadMoment(c);
                    }, 0},
        TKillMoment{"awaiting_the_answer", [](InterruptedDeclareTest& t, TChild& c) {
                        return static_cast<KillTest&>(t).UploadMoment(c);
                    }, 700}),
    [](const ::testing::TestParamInfo<TKillMoment>& info) { return std::string(info.param.name); });

TEST_F(InterruptedDeclareTest, FeedbackSettlesAnInterruptedDeclarationTheAuthorityHolds) {
    StartAuthority({"--stall-ms", "1000"});
    TChild first;
    ASSERT_TRUE(StartDeclare(first, "first"));
    ASSERT_TRUE(WaitFor(first, [this] { return Uploading(); }));
    // Half of the 1000 ms stall: time for the upload to arrive whole, while the answer is still
    // held back.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    first.Signal(SIGKILL);
    first.Wait();

    auto r = Run({"feedback"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("税务机关已收到该申报"), std::string::npos) << r.err;
    auto rec = Record("202610");
    EXPECT_EQ(rec["ZTZT"], 7) << rec.dump();  // the authority's feedback applied: declared
    EXPECT_EQ(Dump("SELECT ZTRUN FROM SBZB WHERE SDYF='202610'"), "\n");
    EXPECT_EQ(countOf(readFile(AuthorityLog()), ": accepted"), 1u) << readFile(AuthorityLog());
}

TEST_F(InterruptedDeclareTest, WithoutTheAuthorityNothingChangesAndRecoverSettlesItLater) {
    StartAuthority({"--stall-ms", "1500"});
    TChild first;
    ASSERT_TRUE(StartDeclare(first, "first"));
    ASSERT_TRUE(WaitFor(first, [this] { return Locked(); }));
    first.Signal(SIGKILL);
    first.Wait();
    StopAuthority();
    // Taken after the kill, so it holds the interrupted state; both refused commands below must
    // leave exactly this.
    const std::string before = Dump("SELECT SBBZ, SBZT, SBSJ, ZTRUN, ZTSJ FROM SBZB");

    auto r = Run({"declare", "--month", "202610"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("无法向税务机关确认"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("taxdecl recover"), std::string::npos) << r.err;
    EXPECT_EQ(Dump("SELECT SBBZ, SBZT, SBSJ, ZTRUN, ZTSJ FROM SBZB"), before);
    r = Run({"recover", "--month", "202610"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("未作任何更改"), std::string::npos) << r.err;
    EXPECT_EQ(Dump("SELECT SBBZ, SBZT, SBSJ, ZTRUN, ZTSJ FROM SBZB"), before);
    r = Run({"--json", "records", "--month", "202610"});
    EXPECT_NE(r.out.find("\"interrupted\": true"), std::string::npos) << r.out;

    // Also saves the new port in the configuration, without which recover would still call the
    // stopped authority.
    StartAuthority({});
    r = Run({"--json", "recover", "--month", "202610"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    auto doc = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_EQ(doc["records"].size(), 1u) << r.out;
    // The kill came at the lock, before an upload, so the authority knows nothing of the number
    // and the record returns to undeclared with its time cleared.
    EXPECT_EQ(doc["records"][0]["outcome"], "released");
    auto rec = Record("202610");
    EXPECT_EQ(rec["SBBZ"], 1);
    EXPECT_EQ(rec["SBZT"], 0);
    EXPECT_EQ(rec["SBSJ"], "");
    EXPECT_EQ(Dump("SELECT ZTRUN FROM SBZB WHERE SDYF='202610'"), "\n");
    // Nothing is left to recover; the month declares as usual.
    r = Run({"recover"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("没有中断的申报"), std::string::npos) << r.out;
    ASSERT_EQ(Run({"declare", "--month", "202610"}).exitCode, 0);
    ExpectDeclaredOnce();
}

TEST_F(InterruptedDeclareTest, TwoDeclarationsAtOnceSendOnce) {
    StartAuthority({"--stall-ms", "800"});
    TChild a, b;
    ASSERT_TRUE(StartDeclare(a, "a"));
    ASSERT_TRUE(StartDeclare(b, "b"));
    // Waiting for one after the other loses nothing: if b ends first, its status is kept until it
    // is collected.
    int codeA = a.Wait(), codeB = b.Wait();
    std::string errA = readFile(dir.Path() + "a.err"), errB = readFile(dir.Path() + "b.err");
    // Which of the two wins is left open: 0 + 1 stands for one success and one refusal, and the
    // code then picks the error text to check.
    ASSERT_EQ(codeA + codeB, 1) << errA << "\n" << errB;
    const std::string& refused = codeA == 1 ? errA : errB;
    EXPECT_NE(refused.find("另一次"), std::string::npos) << refused;
    std::string log = readFile(AuthorityLog());
    EXPECT_EQ(countOf(log, "6012 #"), 2u) << log;  // one request: its verdict line and its answer line
    ExpectDeclaredOnce();
    // Each run built its files apart; none is left behind.
    for (const auto& e : fs::directory_iterator(dir.Path() + "work"))
        EXPECT_NE(e.path().filename().string().rfind("run_", 0), 0u) << e.path();
}

}  // namespace
}  // namespace taxdecl
