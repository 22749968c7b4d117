// The taxdecl command end to end on a fresh database.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/run_process.h"
#include "tests/support/test_host.h"

namespace taxdecl {
namespace {

using test::RunProcess;

// Each Run is a process of its own, so what one command leaves for the next goes through the files
// in dir. Unlike CliDataTest, no fixed clock is passed.
class CliTest : public ::testing::Test {
protected:
    test::TProcessResult Run(std::vector<std::string> args) {
        args.insert(args.begin(), {TAXDECL_CLI_PATH, "--db", dir.Path() + "taxdecl.db"});
        return RunProcess(args, {{"TAXDECL_HOME", dir.Path()}});
    }
    test::TTempDir dir;
};

TEST_F(CliTest, InitAgentServicesRoundTrip) {
    auto init = Run({"init", "--sample"});
    ASSERT_EQ(init.exitCode, 0) << init.err;
    EXPECT_NE(init.out.find("示例科技有限公司"), std::string::npos) << init.out;

    // A second init on the same database succeeds but reports created as false, so repeating it is
    // not an error.
    auto again = Run({"--json", "init", "--sample"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_FALSE(nlohmann::json::parse(again.out)["created"].get<bool>());

    auto agent = Run({"--json", "agent"});
    ASSERT_EQ(agent.exitCode, 0) << agent.err;
    auto doc = nlohmann::json::parse(agent.out);
    EXPECT_EQ(doc["KJYWRMC"], "示例科技有限公司");
    EXPECT_EQ(doc["KJYWRID"], "1");

    auto services = Run({"--json", "services"});
    ASSERT_EQ(services.exitCode, 0) << services.err;
    auto list = nlohmann::json::parse(services.out)["services"];
    // The size is asserted before the entries are indexed, and the order of the two services is
    // part of what is checked.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["guid"], "{99F0D130-E561-4C1E-914F-3E796CAB6E79}");
    EXPECT_EQ(list[0]["class"], "TDeclareManager");
    EXPECT_EQ(list[1]["guid"], "{9AFED254-64CB-40F3-853B-64B0324380FC}");
    EXPECT_EQ(list[1]["class"], "T12WDeclareFeedMgr");
}

TEST_F(CliTest, InitWithOwnAgentKeepsQuotesAsData) {
    // The name holds a quote and a whole SQL statement. It has to come back letter for letter,
    // which fails if it is pasted into the SQL text.
    auto init = Run({"--json", "init", "--name", "O'Brien; DROP TABLE KJYWRXX;--", "--nsrsbh", "91X"});
    ASSERT_EQ(init.exitCode, 0) << init.err;
    auto agent = Run({"--json", "agent"});
    ASSERT_EQ(agent.exitCode, 0) << agent.err;
    EXPECT_EQ(nlohmann::json::parse(agent.out)["KJYWRMC"], "O'Brien; DROP TABLE KJYWRXX;--");
}

TEST_F(CliTest, ConfigSetGetListMasksSecrets) {
    ASSERT_EQ(Run({"init", "--sample"}).exitCode, 0);
    auto set = Run({"config", "set", "LogLevel", "debug"});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    auto get = Run({"config", "get", "LogLevel"});
    EXPECT_EQ(get.out, "debug\n");

    ASSERT_EQ(Run({"config", "set", "ConfigFileKey", "my-very-secret-key"}).exitCode, 0);
    auto list = Run({"--json", "config", "list"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    // Searches the raw output, so the key is caught in whatever field it might appear.
    EXPECT_EQ(list.out.find("my-very-secret-key"), std::string::npos);
    // A loop that finds no such entry would pass silently; the flag makes a missing setting fail.
    bool sawKey = false;
    for (const auto& e : nlohmann::json::parse(list.out))
        if (e["key"] == "ConfigFileKey") {
            sawKey = true;
            EXPECT_EQ(e["value"], "******");
            // The value is masked, yet the entry still tells that it was set and is not the
            // default.
            EXPECT_FALSE(e["default"].get<bool>());
        }
    EXPECT_TRUE(sawKey);
    EXPECT_EQ(Run({"config", "get", "ConfigFileKey"}).out, "******\n");
}

TEST_F(CliTest, ExitCodesTellUsageFromFailure) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    };
    // Exit code 2 is for a wrong command line, 1 for a command that was understood but failed. No
    // init runs in this test, so there is no database: reading an unknown setting gives 1 here,
    // while the conventions tests expect 2 for it after an init. Setting an unknown one gives 2
    // even without a database.
    const Case cases[] = {
        {{"--help"}, 0},
        {{"config", "set", "--help"}, 0},
        {{}, 2},
        {{"no-such-command"}, 2},
        {{"config", "get"}, 2},
        {{"init"}, 2},
        {{"config", "get", "NoSuchSetting"}, 1},
        {{"config", "set", "NoSuchSetting", "1"}, 2},
        {{"agent"}, 1},
    };
    for (const auto& c : cases) {
        auto r = Run(c.args);
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(r.exitCode, c.exitCode) << joined << "\n" << r.out << r.err;
    }
    auto fail = Run({"config", "get", "NoSuchSetting"});
    // The text form of a failure carries the error code in brackets.
    EXPECT_NE(fail.err.find("错误[1]"), std::string::npos) << fail.err;
}

}  // namespace
}  // namespace taxdecl
