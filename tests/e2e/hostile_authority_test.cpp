// taxdecl declaring to an authority whose answers are hostile or broken:
// what the clerk sees stays harmless, and the record tells the truth.
#include <nlohmann/json.hpp>

#include "tests/cli/cli_fixture.h"
#include "tests/host/net/scripted_authority.h"

namespace taxdecl {
namespace {

// Drives declare against a scripted HTTP server and checks exit code, shown text and stored record
// together. SetUp must run in its order: init creates the month, generate makes the record that
// declare sends, and authority.url points the CLI at the server. A test then sets an answer with
// Reply, runs declare and reads the state back through Record.
class HostileAuthorityTest : public test::CliDataTest {
protected:
    void SetUp() override {
        auto r = Run({"init", "--sample", "6", "--month", "202610", "--seed", "5"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = Run({"generate", "--month", "202610"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = Run({"config", "set", "authority.url", authority.Url()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // Yields a null value when no SB0603 record is listed; a null field equals no number, so the
    // callers' checks then fail.
    nlohmann::json Record() {
        auto r = Run({"--json", "records", "--month", "202610"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        auto list = nlohmann::json::parse(r.out, nullptr, false);
        for (const auto& e : list)
            if (e["BBLB"] == "SB0603") return e;
        return nlohmann::json();
    }

    test::TScriptedAuthority authority;
};

TEST_F(HostileAuthorityTest, AReceivedDeclarationWhoseAnswerIsUnreadableStaysDeclared) {
    authority.Reply({200, R"({"code":0,"message":"已接收","files":[{"name":"../../x","data":"QQ=="}]})"});
    auto r = Run({"declare", "--month", "202610"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("警告: 税务机关已接收申报，但应答无法识别"), std::string::npos) << r.err;
    auto rec = Record();
    EXPECT_EQ(rec["SBBZ"], 2);
    EXPECT_EQ(rec["SBZT"], 5);
    // Not an interrupted declaration either: the authority answered.
    r = Run({"records", "--month", "202610"});
    EXPECT_EQ(r.out.find("recover"), std::string::npos) << r.out;
    // Locked as sent: a second declaration is refused before anything goes.
    r = Run({"declare", "--month", "202610"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(authority.Received().size(), 1u);

    r = Run({"--json", "declare", "--month", "202610"});
    auto doc = nlohmann::json::parse(r.out, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << r.out;
}

TEST_F(HostileAuthorityTest, EscapeCodesInTheAuthoritysMessageNeverReachTheTerminal) {
    // The literal is split before "6n" because a hex escape takes in all hex digits that follow
    // it: "\x9b6" would be read as one escape.
    const std::string nasty = "\x1b[2J\x1b[H\x1b]2;owned\x07\xc2\x9b" "6n渠道未授权" + std::string(20000, 'z');
    // dump() writes the control characters as JSON escapes, so the body is valid and the codes
    // reappear when the client parses it.
    authority.Reply({200, nlohmann::json{{"code", 8001}, {"message", nasty}, {"files", nlohmann::json::array()}}.dump()});
    // The second pass can declare again because the failure code in the first pass unlocked the
    // record.
    for (bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "text");
        std::vector<std::string> args = {"declare", "--month", "202610"};
        if (json) args.insert(args.begin(), "--json");
        auto r = Run(args);
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        const std::string shown = r.out + r.err;
        for (const char* bad : {"\x1b", "\x07", "\xc2\x9b"}) EXPECT_EQ(shown.find(bad), std::string::npos);
        EXPECT_NE(shown.find("渠道未授权"), std::string::npos) << shown.substr(0, 200);
        EXPECT_EQ(shown.find(std::string(2500, 'z')), std::string::npos) << "the long text is cut";
        if (json) {
            EXPECT_FALSE(nlohmann::json::parse(r.out, nullptr, false).is_discarded()) << r.out;
        }
        EXPECT_EQ(Record()["SBBZ"], 1) << "a failure code unlocks";
    }
}

}  // namespace
}  // namespace taxdecl
