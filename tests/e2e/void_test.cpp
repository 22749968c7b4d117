// Whole-system void: an accepted month's void asked of the simulated tax
// authority, its answer taken with the next feedback, and the month
// declared again; a void request the authority never got, one it refused,
// and one of a month already paid.
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "host/db/f_SqliteDB.h"
#include "tests/cli/cli_fixture.h"
#include "tests/e2e/authority_fixture.h"

namespace taxdecl {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNeverArrived = "作废反馈信息：由于网络原因，税局尚未收到您的作废请求，本次作废失败。";

class VoidTest : public test::CliDataTest {
protected:
    // An accepted month; unless paid, the authority sends no debit
    // document, so nothing is paid (payment state 0).
    void StartAccepted(const std::vector<std::string>& flags, bool paid = false) {
        auto r = Run({"init", "--sample", "6", "--month", "202610", "--seed", "5"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ASSERT_EQ(Run({"generate", "--month", "202610"}).exitCode, 0);
        // Written before the start because its path goes on the authority's command line. An empty
        // script keeps the default answers, which lead to JKZT 1; a null debit under "*" leaves
        // JKZT at 0.
        Script(paid ? nlohmann::json::object() : nlohmann::json{{"*", {{"debit", nullptr}}}});
        std::vector<std::string> extra = {"--script", ScriptPath()};
        extra.insert(extra.end(), flags.begin(), flags.end());
        ASSERT_TRUE(authority.Start(dir.Path() + "store", dir.Path() + "authority.port", extra));
        ASSERT_EQ(Run({"config", "set", "authority.url", authority.Url()}).exitCode, 0);
        r = Run({"declare", "--month", "202610"});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        r = Run({"feedback", "--month", "202610"});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        // Checked here so that a later failure is not caused by the setup. An ASSERT leaves only
        // this helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(Current()["SBZT"], 3) << Current().dump();
        ASSERT_EQ(Current()["JKZT"], paid ? 1 : 0) << Current().dump();
    }
    std::string ScriptPath() { return dir.Path() + "script.json"; }
    // Replaces the whole script. The temporary stream closes at the end of the statement, so the
    // text is written out before the next command; a test may do this while the authority runs.
    void Script(const nlohmann::json& script) { std::ofstream(ScriptPath()) << script.dump(); }
    // Returns null when the month has no SB0603 record, and the last one listed when there are
    // several.
    nlohmann::json Current() {
        auto r = Run({"--json", "records", "--month", "202610"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        nlohmann::json found;
        for (const auto& e : nlohmann::json::parse(r.out, nullptr, false))
            if (e["BBLB"] == "SB0603") found = e;
        return found;
    }
    // The void requests: state and text, oldest first.
    std::string Requests() { return Dump("SELECT ZT || ':' || FKXX FROM SBZFXX ORDER BY ID"); }
    // Verdicts are filed by declaration number and then by request number, so repeated requests
    // for one declaration keep separate answers. A missing file parses to a discarded value, which
    // the caller detects with is_object.
    nlohmann::json VoidVerdict(const std::string& wysbh, const std::string& requestId) {
        std::ifstream in(fs::path(dir.Path()) / "store" / "6047" / wysbh / requestId / "verdict.json");
        return nlohmann::json::parse(in, nullptr, false);
    }

    test::TAuthorityProcess authority;
};

TEST_F(VoidTest, AVoidedMonthIsGeneratedAgainAndDeclaredAnew) {
    ASSERT_NO_FATAL_FAILURE(StartAccepted({}));
    const std::string wysbh = Current()["WYSBH"];
    auto r = Run({"--json", "void", "request", "--month", "202610"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    auto doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["request"]["state"], 2) << r.out;
    EXPECT_NE(doc["text"].get<std::string>().find("作废申请已接收。"), std::string::npos) << r.out;
    const std::string requestId = doc["request"]["requestId"];
    auto verdict = VoidVerdict(wysbh, requestId);
    ASSERT_TRUE(verdict.is_object()) << requestId;
    EXPECT_EQ(verdict["verdict"], "accepted") << verdict.dump();
    // State 2 with no text is a request taken in but not yet answered; the feedback below turns
    // the same row into 1 with the authority's text.
    EXPECT_EQ(Requests(), "2:\n");

    // The pending request makes the record one awaiting feedback.
    r = Run({"feedback"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("作废反馈信息：作废成功。"), std::string::npos) << r.out;
    EXPECT_EQ(Requests(), "1:作废成功。\n");
    // Voiding keeps the old record and adds a new one. The first row, 0:3:3, is the old one with
    // SBBZ 3 and SBZT still 3; the second, 0:1:6, is the one to declare again. The closing 1 is
    // SQLite's true: the new record still carries the old WYSBH.
    EXPECT_EQ(Dump("SELECT XZCS || ':' || SBBZ || ':' || SBZT || ':' || SBFKXX || ':' || (WYSBH = '" + wysbh +
                   "') FROM SBZB WHERE SDYF = '202610' ORDER BY ID"),
              "0:3:3:作废成功。:1\n0:1:6:作废成功。:1\n");
    auto current = Current();
    EXPECT_EQ(current["SBBZ"], 1);
    EXPECT_EQ(current["SBZT"], 6);
    EXPECT_EQ(current["ZTZTMC"], "已生成未申报");
    r = Run({"--json", "records", "--all", "--month", "202610"});
    ASSERT_EQ(r.exitCode, 0);
    auto all = nlohmann::json::parse(r.out);
    ASSERT_EQ(all.size(), 2u) << r.out;
    EXPECT_EQ(all[0]["SBBZ"], 3);
    EXPECT_EQ(all[0]["void"]["state"], 1);

    // Declared again, the authority accepts it.
    r = Run({"declare", "--month", "202610"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    r = Run({"feedback"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    current = Current();
    EXPECT_EQ(current["SBZT"], 3) << current.dump();
    EXPECT_EQ(current["SBBZ"], 2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SBZB WHERE SDYF = '202610' AND SBBZ = 3"), 1);
}

TEST_F(VoidTest, ARequestTheAuthorityDidNotTakeIsNotSentAndMayBeMadeAgain) {
    ASSERT_NO_FATAL_FAILURE(StartAccepted({"--fail-nth", "6047:1:9999"}));
    auto r = Run({"void", "request", "--month", "202610"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.err.find("作废申请状态：0"), std::string::npos) << r.err;
    // The failed request stays as a row with state 0, and the retry adds its own row instead of
    // reusing it.
    EXPECT_EQ(Requests(), "0:\n");
    EXPECT_FALSE(fs::exists(fs::path(dir.Path()) / "store" / "6047"));
    r = Run({"void", "request", "--month", "202610"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(Requests(), "0:\n2:\n");
}

TEST_F(VoidTest, ASilentAuthorityAndARefusalEachLeaveANewRequestAllowed) {
    ASSERT_NO_FATAL_FAILURE(StartAccepted({}));
    auto r = Run({"void", "request", "--month", "202610"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // A new script replaces the old one entirely, so the null debit has to be repeated to keep the
    // month unpaid.
    Script({{"*", {{"debit", nullptr}, {"void", "silent"}}}});
    r = Run({"feedback"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(kNeverArrived), std::string::npos) << r.out;
    EXPECT_EQ(Requests(), "-1:\n");
    EXPECT_EQ(Current()["SBZT"], 3);

    r = Run({"void", "request", "--month", "202610"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    Script({{"*", {{"debit", nullptr}, {"void", {{"sfcg", 0}, {"fkxx", "该申报已缴款，不予作废。"}}}}}});
    r = Run({"feedback"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("作废反馈信息：该申报已缴款，不予作废。"), std::string::npos) << r.out;
    // A refusal also ends in state 0; the authority's text sets it apart from a request that was
    // not taken, which reads "0:" alone.
    EXPECT_EQ(Requests(), "-1:\n0:该申报已缴款，不予作废。\n");
    EXPECT_EQ(Current()["SBZT"], 3);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SBZB WHERE SBBZ = 3"), 0);
    r = Run({"void", "request", "--month", "202610"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

TEST_F(VoidTest, APaidMonthCannotBeVoided) {
    ASSERT_NO_FATAL_FAILURE(StartAccepted({}, true));
    auto r = Run({"void", "request", "--month", "202610"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("已缴款的申报不能申请作废"), std::string::npos) << r.err;
    // The refusal leaves no request row, so nothing is pending for a later feedback.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM SBZFXX"), 0);
}

}  // namespace
}  // namespace taxdecl
