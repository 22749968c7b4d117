// The command-line conventions of taxdecl, against the real binary: what an
// unknown command or option says, --version, help, options after the
// command, and --json for every outcome.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "tests/cli/cli_fixture.h"

namespace taxdecl {
namespace {

// Adds nothing to the fixture but a suite name. The later blocks reopen the same unnamed namespace
// of this file, so their tests can use it too.
class ConventionsTest : public test::CliDataTest {};

TEST_F(ConventionsTest, CommandLinesAndWhatTheySay) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        // With --json a failure is written to stdout, which is why the agent case looks at "out"
        // although it exits with 1.
        std::string stream;  // "out" or "err": where the text is
        std::string text;    // a part of it
    };
    // The cases share one database and run in this order. The agent case needs the database to be
    // absent still, the init case then creates it, and the records case reads it.
    const Case cases[] = {
        {{"bogus"}, 2, "err", "unknown command 'bogus'; the commands are: init, "},
        {{"recrods"}, 2, "err", "unknown command 'recrods'; did you mean 'records'?"},
        {{"conf", "list"}, 2, "err", "did you mean 'config'?"},
        {{"--bogus"}, 2, "err", "unknown option '--bogus'"},
        {{"--jsn", "agent"}, 2, "err", "did you mean '--json'?"},
        {{"records", "--mnth", "202610"}, 2, "err", "unknown option '--mnth' for 'records'; did you mean '--month'?"},
        {{"config", "frob", "K"}, 2, "err", "unknown command 'config frob'; the commands of 'config' are: list"},
        {{"config"}, 2, "err", "'config' needs a command"},
        {{}, 2, "err", "a command is required"},
        {{"import", "x.csv"}, 2, "err", "import needs --month YYYYMM for income rows, or --taxpayers, or --revenue\n"},
        {{"--version"}, 0, "out", "taxdecl 0.1.0\n"},
        {{"help"}, 0, "out", "Usage: taxdecl [OPTIONS] SUBCOMMAND"},
        {{"help", "config", "set"}, 0, "out", "Usage: taxdecl config set [OPTIONS] KEY [VALUE]"},
        {{"config", "set", "--help"}, 0, "out", "Usage: taxdecl config set [OPTIONS] KEY [VALUE]"},
        {{"help", "records"}, 0, "out", "Global options (before or after the command):\n  --db TEXT"},
        {{"help", "recrods"}, 2, "err", "did you mean 'records'?"},
        // Global options after the command reach it.
        {{"agent", "--json"}, 1, "out", "不存在，请先运行 taxdecl init"},
        {{"init", "--sample", "5", "--json"}, 0, "out", "\"created\": true"},
        {{"records", "--json", "--month", "202610"}, 0, "out", "["},
    };
    for (const auto& c : cases) {
        auto r = Run(c.args);
        // Joined only to name the command line in a failure message.
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(r.exitCode, c.exitCode) << joined << "\n" << r.out << r.err;
        const std::string& text = c.stream == "out" ? r.out : r.err;
        EXPECT_NE(text.find(c.text), std::string::npos) << joined << "\nout: " << r.out << "\nerr: " << r.err;
    }
}

TEST_F(ConventionsTest, JsonIsOneDocumentOnStdoutForEveryOutcome) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        // A value of -1 stands for a code that is not fixed here: the check below then asks only
        // that it is a whole number.
        int code;  // of the failure object; 0 for a success
    };
    // The order matters here as well: the first cases fail because nothing has been initialised,
    // and the second generate fails because the first one did its work.
    const Case cases[] = {
        {{"agent"}, 1, 1},
        {{"bogus"}, 2, 2},
        {{"records", "--month", "2026-10"}, 2, 2},
        {{"config", "get", "NoSuchSetting"}, 1, 1},
        {{"--version"}, 0, 0},
        {{"help", "agent"}, 0, 0},
        {{"records", "--help"}, 0, 0},
        {{"init", "--sample", "3"}, 0, 0},
        {{"generate", "--month", "202610"}, 0, 0},
        {{"generate", "--month", "202610"}, 1, -1},  // generated already: the library's code
        {{"config", "list"}, 0, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        // The option goes last, after the command and its own options, so each case also tests
        // that position.
        args.push_back("--json");
        auto r = Run(args);
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(r.exitCode, c.exitCode) << joined << r.out << r.err;
        // The whole of stdout has to parse, so a second document or a stray line of text around it
        // gives a discarded value.
        auto doc = nlohmann::json::parse(r.out, nullptr, false);
        ASSERT_FALSE(doc.is_discarded()) << joined << "\n" << r.out;
        if (c.exitCode == 0) {
            // A list has no "ok" field, and value() would throw on an array, so arrays are let
            // through first. An object without the field counts as a success.
            EXPECT_TRUE(doc.is_array() || doc.value("ok", true)) << joined << r.out;
            continue;
        }
        EXPECT_FALSE(doc["ok"].get<bool>()) << joined;
        ASSERT_TRUE(doc["code"].is_number_integer()) << joined << r.out;
        if (c.code > 0) {
            EXPECT_EQ(doc["code"], c.code) << joined;
        }
        EXPECT_FALSE(doc["message"].get<std::string>().empty()) << joined;
        // The usage flag must be true exactly for exit code 2; when it is absent it reads as
        // false.
        EXPECT_EQ(doc.value("usage", false), c.exitCode == 2) << joined;
        // The text form of the error must not be printed on stderr beside the JSON.
        EXPECT_EQ(r.err.find("错误"), std::string::npos) << joined << r.err;
    }
}

}  // namespace
}  // namespace taxdecl

namespace taxdecl {
namespace {

TEST_F(ConventionsTest, ReadOnlyCommandsOnAMissingDatabaseCreateNothing) {
    // Two folder levels are missing too, so the test can see whether a command makes the path as
    // well as the file.
    const std::string missing = dir.Path() + "missing/dir/z.db";
    const std::vector<std::vector<std::string>> commands = {
        {"agent"},    {"records"},         {"config", "list"}, {"config", "get", "LogLevel"}, {"config-file", "list"},
        {"services"}, {"--json", "agent"}, {"show", "--month", "202610"}, {"taxpayers"},
    };
    for (const auto& c : commands) {
        auto r = Run(c, missing);
        EXPECT_EQ(r.exitCode, 1) << c[0] << r.out << r.err;
        // Both streams are joined because the --json case reports on stdout and the others on
        // stderr.
        EXPECT_NE((r.err + r.out).find("请先运行 taxdecl init"), std::string::npos) << c[0] << r.err;
        EXPECT_NE((r.err + r.out).find(missing), std::string::npos) << c[0] << r.err;
        // Looks at the topmost missing folder, so even an empty directory left behind is noticed.
        EXPECT_FALSE(std::filesystem::exists(dir.Path() + "missing")) << c[0];
    }
}

TEST_F(ConventionsTest, ReadOnlyCommandsChangeNoRecordsAndMakeNoFiles) {
    ASSERT_EQ(Run({"init", "--sample", "5", "--month", "202610"}).exitCode, 0);
    ASSERT_EQ(Run({"generate", "--month", "202610"}).exitCode, 0);
    // The picture is the rows of five tables plus the path of everything in the folder. A new
    // file, such as a side file SQLite left open, would change it. Only taxdecl.log is left out,
    // so a command may write its log.
    auto state = [&] {
        std::string s;
        for (const char* table : {"SBZB", "XTPZ", "KJYWRXX", "KJSDSBGB", "NSRJCXXZB"})
            s += Dump(std::string("SELECT * FROM ") + table);
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Path()))
            if (e.path().filename() != "taxdecl.log") s += e.path().string() + "\n";
        return s;
    };
    const std::string before = state();
    for (const std::vector<std::string>& c :
         std::vector<std::vector<std::string>>{{"agent"},
                                               {"records"},
                                               {"config", "list"},
                                               {"config", "get", "LogLevel"},
                                               {"config-file", "list"},
                                               {"services"},
                                               {"info"},
                                               {"--json", "records", "--month", "202610"},
                                               {"show", "--month", "202610"},
                                               {"taxpayers"}}) {
        auto r = Run(c);
        EXPECT_EQ(r.exitCode, 0) << c[0] << r.err;
        // Compared after each command and not once at the end, so a failure names the command that
        // caused the change.
        EXPECT_EQ(state(), before) << c[0];
    }
}

// A month whose revenue-information table is empty: the library's record of
// the declaration has no text, the command shows what the library logged.
TEST_F(ConventionsTest, AFailureWithoutTextNamesTheLoggedReason) {
    // The agent is given by name instead of --sample, and no revenue file is imported, which
    // leaves the gap that the declaration runs into.
    ASSERT_EQ(Run({"init", "--name", "测试公司", "--nsrsbh", "91330100MA2XXXXX9B"}).exitCode, 0);
    // The taxpayer comes first because the income row below refers to it as NSRID 1.
    ASSERT_EQ(Run({"import", "--taxpayers", WriteFile("p.csv", "XM,ZZLX,ZZHM\n张三,208,E1234567\n")}).exitCode, 0);
    ASSERT_EQ(
        Run({"import", "--month", "202610", "--item", "0101", WriteFile("i.csv", "NSRID,SRE\n1,9000\n")}).exitCode, 0);
    // Generating succeeds without the revenue information; only declare needs it.
    ASSERT_EQ(Run({"generate", "--month", "202610"}).exitCode, 0);

    auto plain = Run({"declare", "--month", "202610", "--media"});
    EXPECT_EQ(plain.exitCode, 1);
    // The expected text runs over a line break: first the reason with the command that mends it,
    // then the place in the log.
    EXPECT_NE(plain.err.find("错误[1]: 申报失败：扣缴义务人没有局端初始化信息（DKDJCSHXX），请先运行 taxdecl import "
                             "--revenue FILE\n  日志 "),
              std::string::npos)
        << plain.err;
    EXPECT_NE(plain.err.find("行: [TGenerateReportFile.GenerateRptRevenueInfo]LRevenueInfos.Count = 0"),
              std::string::npos)
        << plain.err;

    // The same failure once more as JSON, where the missing table, the log file and the logged
    // lines have fields of their own.
    auto json = Run({"declare", "--month", "202610", "--media", "--json"});
    EXPECT_EQ(json.exitCode, 1);
    auto doc = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << json.out;
    EXPECT_EQ(doc["message"].get<std::string>().rfind("申报失败：", 0), 0u) << json.out;
    EXPECT_EQ(doc["missing"], nlohmann::json::array({"DKDJCSHXX"}));
    // Asserted because back() must not be called on an empty array.
    ASSERT_FALSE(doc["log"]["errors"].empty()) << json.out;
    // Only this run's lines: the line number is past the first run's.
    const auto& last = doc["log"]["errors"].back();
    EXPECT_NE(last["text"].get<std::string>().find("LRevenueInfos.Count = 0"), std::string::npos);
    // The plain run above logged the same failure, so exactly one entry shows that the earlier
    // run's line was left out.
    EXPECT_EQ(doc["log"]["errors"].size(), 1u) << json.out;
    std::ifstream log(doc["log"]["file"].get<std::string>());
    std::string line;
    for (int64_t n = 0; n < last["line"].get<int64_t>() && std::getline(log, line);) ++n;
    EXPECT_NE(line.find("LRevenueInfos.Count = 0"), std::string::npos) << line;
}

}  // namespace
}  // namespace taxdecl

namespace taxdecl {
namespace {

// The completion script in a bash: what it offers after the words typed.
TEST_F(ConventionsTest, BashCompletionOffersCommandsAndOptionsOfThePlace) {
    auto script = Run({"completion", "bash"});
    ASSERT_EQ(script.exitCode, 0) << script.err;
    std::string file = WriteFile("completion.bash", script.out);
    struct Case {
        // A trailing space means that a new, still empty word is being completed.
        std::string words;  // the command line, the last word being completed
        std::string offered;
    };
    // Covers the command level, a subcommand, a global option standing before the command, options
    // of the place and global ones, and command names after help.
    const Case cases[] = {
        {"taxdecl con", "config config-file"},
        {"taxdecl config s", "set"},
        {"taxdecl --json config-file ", "list install export"},
        {"taxdecl records --mo", "--month"},
        {"taxdecl records --js", "--json"},
        {"taxdecl help config g", "get"},
    };
    for (const auto& c : cases) {
        // Imitates what bash sets up before it calls a completion function. The words go unquoted
        // into the array, so bash splits them: "taxdecl config s" gives three words and COMP_CWORD
        // 2. A trailing space is lost in that split, so an empty word is added by hand, and
        // "taxdecl --json config-file " ends with COMP_CWORD 3.
        std::string line = "source '" + file + "'; COMP_WORDS=(" + c.words + "); " +
                           (c.words.back() == ' ' ? "COMP_WORDS+=(''); " : "") +
                           "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _taxdecl; echo \"${COMPREPLY[*]}\"";
        auto r = test::RunProcess({"/bin/bash", "-c", line});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // The offers are compared whole and in order, joined by spaces, so one offer too many
        // fails as well.
        EXPECT_EQ(r.out, c.offered + "\n") << c.words;
    }
}

}  // namespace
}  // namespace taxdecl

namespace taxdecl {
namespace {

// The user's files by the XDG base directories: data, state and temporary
// files each in their place, relative values ignored, no $HOME refused.
class XdgFoldersTest : public ::testing::Test {
protected:
    // No --db is passed and both TAXDECL variables are empty, so the folders have to come from
    // HOME, the XDG variables and TMPDIR. emplace adds a value only where the test gave none, so a
    // test can still set its own.
    test::TProcessResult Run(std::vector<std::string> args, std::map<std::string, std::string> env) {
        args.insert(args.begin(), TAXDECL_CLI_PATH);
        env.emplace("TAXDECL_HOME", "");
        env.emplace("TAXDECL_DB", "");
        env.emplace("TAXDECL_FIXED_CLOCK", test::FixedClock);
        return test::RunProcess(args, env);
    }
    // Gives paths relative to the folder and sorts them, as directory iteration has no fixed
    // order. Only regular files are listed; empty folders do not show.
    std::vector<std::string> Files(const std::string& under) {
        std::vector<std::string> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(under))
            if (e.is_regular_file()) files.push_back(e.path().string().substr(under.size()));
        std::sort(files.begin(), files.end());
        return files;
    }
    test::TTempDir dir;
};

TEST_F(XdgFoldersTest, DataStateAndTemporaryFilesGoWhereTheStandardSays) {
    // Home and tmp are made here, but the state folder is not, so the command has to create that
    // one itself.
    std::filesystem::create_directories(dir.Path() + "home");
    std::filesystem::create_directories(dir.Path() + "tmp");
    // XDG_DATA_HOME is relative and must be ignored, so the data falls back to .local/share under
    // HOME. XDG_STATE_HOME is absolute and is used as given.
    const std::map<std::string, std::string> env = {{"HOME", dir.Path() + "home"},
                                                    {"XDG_DATA_HOME", "relative/data"},
                                                    {"XDG_STATE_HOME", dir.Path() + "state"},
                                                    {"TMPDIR", dir.Path() + "tmp"}};
    // info works before any database exists: it names the places that would be used, says the
    // database is absent and gives a null agent.
    auto before = Run({"--json", "info"}, env);
    ASSERT_EQ(before.exitCode, 0) << before.out << before.err;
    auto doc = nlohmann::json::parse(before.out);
    const std::string db = dir.Path() + "home/.local/share/taxdecl/taxdecl.db";
    EXPECT_EQ(doc["database"], db);
    EXPECT_FALSE(doc["databaseExists"].get<bool>());
    EXPECT_EQ(doc["logFile"], dir.Path() + "state/taxdecl/taxdecl.log");
    EXPECT_EQ(doc["tempDir"], dir.Path() + "tmp/");
    EXPECT_TRUE(doc["agent"].is_null());
    // The two folders made above are not in this list, so any entry would be a file that info
    // wrote.
    EXPECT_EQ(Files(dir.Path()), std::vector<std::string>{}) << "info creates nothing";

    auto init = Run({"init", "--sample", "3", "--month", "202610"}, env);
    ASSERT_EQ(init.exitCode, 0) << init.err;
    auto generate = Run({"generate", "--month", "202610"}, env);
    ASSERT_EQ(generate.exitCode, 0) << generate.err;
    auto files = Files(dir.Path());
    EXPECT_NE(std::find(files.begin(), files.end(), "home/.local/share/taxdecl/taxdecl.db"), files.end());
    EXPECT_NE(std::find(files.begin(), files.end(), "state/taxdecl/taxdecl.log"), files.end());
    for (const auto& f : files) {
        // A path with this word in it would mean that the relative value was used after all.
        EXPECT_EQ(f.find("relative"), std::string::npos) << f;
        EXPECT_NE(f.rfind("tmp/", 0), 0u) << "temporary files are gone: " << f;
    }
    // Also catches empty folders left in tmp, which the file list does not show.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path() + "tmp"));

    // After init the same command reports the database as present and has an agent to show; the
    // work, media and print folders all lie under the data folder.
    auto after = nlohmann::json::parse(Run({"--json", "info"}, env).out);
    EXPECT_TRUE(after["databaseExists"].get<bool>());
    EXPECT_EQ(after["dataDir"], dir.Path() + "home/.local/share/taxdecl/");
    EXPECT_EQ(after["workDir"], dir.Path() + "home/.local/share/taxdecl/work/");
    EXPECT_EQ(after["mediaDir"], dir.Path() + "home/.local/share/taxdecl/media/");
    EXPECT_EQ(after["printDir"], dir.Path() + "home/.local/share/taxdecl/print/");
    EXPECT_EQ(after["agent"]["KJYWRMC"], "示例科技有限公司");
}

TEST_F(XdgFoldersTest, WithoutHomeTheCommandSaysSoAndCreatesNothing) {
    // An empty HOME and a relative one must be refused alike. The XDG values are empty too, so
    // there is no other base to fall back on.
    for (const std::string home : {"", "relative/home"}) {
        auto r = Run({"init", "--sample", "3"}, {{"HOME", home}, {"XDG_DATA_HOME", ""}, {"XDG_STATE_HOME", ""}});
        EXPECT_EQ(r.exitCode, 1) << home;
        EXPECT_NE(r.err.find("没有设置 HOME"), std::string::npos) << r.err;
    }
    // A relative home would be resolved against the working folder, so that is where stray files
    // are looked for.
    EXPECT_FALSE(std::filesystem::exists("relative"));
    EXPECT_FALSE(std::filesystem::exists(".local"));
}

}  // namespace
}  // namespace taxdecl

namespace taxdecl {
namespace {

TEST_F(ConventionsTest, SettingsAreCheckedByTheirKindAndUnsetBringsBackTheDefault) {
    ASSERT_EQ(Run({"init", "--sample", "2"}).exitCode, 0);
    struct Case {
        std::string key, value;
        int exitCode;
        // Only looked at for refusals; accepted cases leave it empty.
        std::string text;  // of the refusal
    };
    // The cases share one database, and accepted values stay in it: the 250 for GenSegmentSize is
    // read back further down. For authority.url, plain http passes only for the local machine,
    // shown here with [::1], while https takes any host with a port and a path.
    const Case cases[] = {
        {"GenSegmentSize", "-5", 2, "设置项[GenSegmentSize]的值必须是 1 到 2147483647 之间的整数：-5"},
        {"GenSegmentSize", "12x", 2, "之间的整数"},
        {"GenSegmentSize", "250", 0, ""},
        {"ZipLevel", "10", 2, "必须是 1 到 9 之间的整数"},
        {"authority.url", "ftp://x", 2, "必须是 https://主机[:端口][/路径]，或只对本机的 http://127.0.0.1:端口"},
        {"authority.url", "http://tax.example.com", 2, "只对本机的 http"},
        {"authority.url", "http://user@127.0.0.1:80", 2, "https://"},
        {"authority.url", "https://tax.example.com:8443/api", 0, ""},
        {"authority.url", "http://[::1]:9000", 0, ""},
        {"LogLevel", "loud", 2, "必须是 trace、debug、info、warn、error、off 之一：loud"},
        {"SyncOff", "yes", 2, "必须是 0 或 1：yes"},
        {"SyncOff", "1", 0, ""},
        {"DeclareChannelId", "", 2, "不能为空"},
        {"authority.read_timeout_ms", "0", 2, "1 到 3600000"},
        {"NoSuchSetting", "1", 2, "未知的设置项: NoSuchSetting"},
    };
    for (const auto& c : cases) {
        // Taken afresh for each case, because the accepted cases before it have changed the table.
        std::string before = Dump("SELECT PZX, PZZ FROM XTPZ ORDER BY PZX");
        auto r = Run({"config", "set", c.key, c.value});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.key << "=" << c.value << r.err;
        if (c.exitCode == 0) continue;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << c.key << "=" << c.value << "\n" << r.err;
        // A refused value must leave every setting as it was, not just the one named.
        EXPECT_EQ(Dump("SELECT PZX, PZZ FROM XTPZ ORDER BY PZX"), before) << c.key;
    }
    // 0 lies just below the allowed range of 1 to 9, as the 10 in the cases lies just above it.
    auto json = nlohmann::json::parse(Run({"--json", "config", "set", "ZipLevel", "0"}).out);
    EXPECT_EQ(json["code"], 2);
    EXPECT_TRUE(json["usage"].get<bool>());

    // Runs the command again on every call, so it gives what is stored at that moment; a key that
    // is not listed gives null.
    auto value = [&](const std::string& key) {
        for (const auto& e : nlohmann::json::parse(Run({"--json", "config", "list"}).out))
            if (e["key"] == key) return e;
        return nlohmann::json();
    };
    EXPECT_EQ(value("GenSegmentSize")["value"], "250");
    EXPECT_FALSE(value("GenSegmentSize")["default"].get<bool>());
    auto unset = Run({"config", "unset", "GenSegmentSize"});
    EXPECT_EQ(unset.exitCode, 0) << unset.err;
    // Unset reports the value that now holds. The default of 5000 comes back with its mark, and
    // the list shows the same line.
    EXPECT_EQ(unset.out, "GenSegmentSize = 5000  (默认)\n");
    EXPECT_EQ(value("GenSegmentSize")["value"], "5000");
    EXPECT_TRUE(value("GenSegmentSize")["default"].get<bool>());
    EXPECT_NE(Run({"config", "list"}).out.find("GenSegmentSize = 5000  (默认)\n"), std::string::npos);
    EXPECT_EQ(Run({"config", "unset", "NoSuchSetting"}).exitCode, 2);
    // With a database present an unknown name counts as a usage error even for reading.
    EXPECT_EQ(Run({"config", "get", "NoSuchSetting"}).exitCode, 2);
}

TEST_F(ConventionsTest, ExportIntoAMissingFolderSaysTheFolderIsMissing) {
    ASSERT_EQ(Run({"init", "--sample", "2"}).exitCode, 0);
    // None of the three folder levels exists. The message has to name the folder, without the file
    // name or a closing slash.
    auto r = Run({"config-file", "export", "GenReportDataConfig", dir.Path() + "no/such/dir/out.xml"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("文件夹 " + dir.Path() + "no/such/dir 不存在"), std::string::npos) << r.err;
    // The same export into an existing folder works, so the missing folder is what the first one
    // failed on.
    auto ok = Run({"config-file", "export", "GenReportDataConfig", dir.Path() + "out.xml"});
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
}

}  // namespace
}  // namespace taxdecl
