// A declaration that went out whole but whose answer never came (the
// client's deadline or read timeout passed while the authority held it)
// against the simulated tax authority: the record stays locked with its
// in-flight marker, and recover settles it by asking the authority.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/cli/cli_fixture.h"
#include "tests/e2e/authority_fixture.h"
#include "tests/support/sanitizer.h"

namespace taxdecl {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct TUnanswered {
    const char* name;
    const char* timeoutKey;  // the client's limit that ends the wait
    const char* timeoutMs;
    bool stored;  // the authority keeps it once its stall is over
};

void PrintTo(const TUnanswered& c, std::ostream* os) { *os << c.name; }

class UnansweredDeclareTest : public test::CliDataTest, public ::testing::WithParamInterface<TUnanswered> {
protected:
    void SetUp() override {
        if (test::kSanitizedBuild) GTEST_SKIP() << "races the client's deadline against the authority's stall";
        auto r = Run({"init", "--sample", "200", "--month", "202610", "--seed", "5"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = Run({"generate", "--month", "202610"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // May be called again within a test. The old process is stopped and its port file removed
    // first, so a port read afterwards comes from the new process. The store stays, so earlier
    // receipts still count.
    void StartAuthority(const std::vector<std::string>& flags) {
        authority.Stop();
        const std::string portFile = dir.Path() + "authority.port";
        fs::remove(portFile);
        ASSERT_TRUE(authority.Start(Store(), portFile, flags));
        ASSERT_EQ(Run({"config", "set", "authority.url", authority.Url()}).exitCode, 0);
    }
    void Set(const std::string& key, const std::string& value) {
        auto r = Run({"config", "set", key, value});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    std::string Store() const { return dir.Path() + "store"; }
    // Dump ends a row with a newline, so a record whose ZTRUN is empty reads as a bare newline;
    // the test takes that as no marker.
    std::string Marker() { return Dump("SELECT ZTRUN FROM SBZB WHERE SDYF='202610' AND BBLB='SB0603'"); }
    // The numbers the authority keeps a declaration of.
    std::vector<std::string> Receipts() {
        std::vector<std::string> out;
        std::error_code ec;
        // With an error_code a missing folder gives an end iterator instead of an exception, so an
        // authority that stored nothing yields an empty list. Names that start with a dot are not
        // counted.
        for (const auto& e : fs::directory_iterator(fs::path(Store()) / "6012", ec))
            if (e.path().filename().string()[0] != '.') out.push_back(e.path().filename().string());
        return out;
    }
    // Polls every 20 ms for up to 20 s, because the authority is still stalling when the client
    // has given up. Returns false when the time runs out.
    bool WaitForVerdict(const std::string& wysbh) {
        for (auto end = Clock::now() + std::chrono::seconds(20); Clock::now() < end;) {
            if (fs::exists(fs::path(Store()) / "6012" / wysbh / "verdict.json")) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    test::TAuthorityProcess authority;
};

TEST_P(UnansweredDeclareTest, TheRecordStaysLockedAndRecoverAsksTheAuthority) {
    const TUnanswered& c = GetParam();
    // The answer window recover waits out for "never arrived" is
    // connect + 2 x read timeout after the upload began.
    Set("authority.connect_timeout_ms", "1000");
    Set("authority.read_timeout_ms", "2000");
    Set("authority.deadline_ms", "600000");
    // Has to come after the general limits, one of which it overrides. The window is 1000 + 2 x
    // 2000 = 5000 ms in the deadline cases and 1000 + 2 x 1000 = 3000 ms when the read timeout is
    // the short one.
    Set(c.timeoutKey, c.timeoutMs);
    std::vector<std::string> flags = {"--stall-ms", "6012:4000"};
    if (!c.stored) flags.insert(flags.end(), {"--fail-nth", "6012:1:8001"});
    StartAuthority(flags);

    auto started = Clock::now();
    auto r = Run({"declare", "--month", "202610"});
    // The client's limit is 1000 ms while the stall lasts 4000 ms, so a run under 3500 ms cannot
    // have waited for the authority.
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(3500)) << "ended by the client, not the stall";
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("错误[9997]"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("税务机关可能已收到该申报"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("taxdecl recover --month 202610"), std::string::npos) << r.err;
    auto rec = Record("202610");
    EXPECT_EQ(rec["SBBZ"], 2) << rec.dump();
    EXPECT_EQ(rec["SBZT"], 5) << rec.dump();
    // SBBZ 2 and SBZT 5 are the same as after an answered declaration; this flag and the non-empty
    // ZTRUN are what mark the outcome as unknown.
    EXPECT_EQ(rec["interrupted"], true) << rec.dump();
    EXPECT_NE(Marker(), "\n");
    const std::string wysbh = rec["WYSBH"];

    if (c.stored) {
        // The verdict has to be on disk before recover asks, or the declaration could look as if
        // it had not arrived.
        ASSERT_TRUE(WaitForVerdict(wysbh));
        r = Run({"recover", "--month", "202610"});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("税务机关已收到该申报"), std::string::npos) << r.out;
        rec = Record("202610");
        EXPECT_EQ(rec["SBBZ"], 2) << rec.dump();
        EXPECT_EQ(rec["SBZT"], 5) << rec.dump();
        EXPECT_FALSE(rec.contains("interrupted")) << rec.dump();
        EXPECT_EQ(Marker(), "\n");
        // One receipt under the original number shows that recover asked about the declaration and
        // did not send it again.
        EXPECT_EQ(Receipts(), std::vector<std::string>{wysbh});
        std::ifstream in(fs::path(Store()) / "6012" / wysbh / "verdict.json");
        EXPECT_EQ(nlohmann::json::parse(in, nullptr, false)["verdict"], "accepted");
        // The authority's feedback on that one receipt applies.
        r = Run({"feedback", "--month", "202610"});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(Record("202610")["ZTZT"], 7);
    } else {
        // No wait is needed here: declare ended after about 1000 ms, so recover itself sits out
        // the rest of the 5000 ms window before it releases the record.
        r = Run({"--json", "recover", "--month", "202610"});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        auto doc = nlohmann::json::parse(r.out, nullptr, false);
        ASSERT_EQ(doc["records"].size(), 1u) << r.out;
        EXPECT_EQ(doc["records"][0]["outcome"], "released") << r.out;
        rec = Record("202610");
        EXPECT_EQ(rec["SBBZ"], 1) << rec.dump();
        EXPECT_EQ(rec["SBZT"], 0) << rec.dump();
        EXPECT_EQ(Marker(), "\n");
        EXPECT_EQ(Receipts(), std::vector<std::string>{});
        // Back to declarable: a prompt authority takes it once.
        StartAuthority({});
        r = Run({"declare", "--month", "202610"});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(Receipts().size(), 1u);
    }
    EXPECT_EQ(Dump("PRAGMA integrity_check"), "ok\n");
}

// GoogleTest appends these names to the test name, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnansweredDeclareTest,
    ::testing::Values(TUnanswered{"deadline_passed_stored", "authority.deadline_ms", "1000", true},
                      TUnanswered{"read_timed_out_stored", "authority.read_timeout_ms", "1000", true},
                      TUnanswered{"deadline_passed_never_taken_in", "authority.deadline_ms", "1000", false}),
    [](const ::testing::TestParamInfo<TUnanswered>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace taxdecl
