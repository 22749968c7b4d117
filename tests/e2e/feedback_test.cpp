// Whole-system feedback: taxdecl declares to the simulated tax authority
// on an ephemeral loopback port and fetches the feedback the authority
// makes from what it received, over the network and on media.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "frame/f_DeclareCodes.h"
#include "host/db/f_SqliteDB.h"
#include "tests/cli/cli_fixture.h"
#include "tests/e2e/authority_fixture.h"

namespace taxdecl {
namespace {

namespace fs = std::filesystem;

// Declares to an authority process, fetches its answer with the feedback command, and checks what
// that answer does to the record. The usual order is AddMonth, StartAuthority, Declare, then Run
// with feedback. Script steers the answer and may be rewritten between runs without restarting the
// authority, while Verdict reads what the authority noted when the declaration came in. Media
// feedback takes another route: the authority program is run once on the package, and the file it
// writes is handed to the feedback command.
class FeedbackTest : public test::CliDataTest {
protected:
    void SetUp() override { AddMonth("202610"); }
    // A generated month. Each run starts the fixed clock afresh, and a
    // record's number takes the time it is first generated: each month is
    // generated a second later than the one before, so the numbers differ.
    void AddMonth(const std::string& month) {
        auto r = Run({"init", "--sample", "6", "--month", month, "--seed", "5"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        char clock[48];
        // The first month is generated at 10:00:01 and the second at 10:00:02. The counter fills
        // the seconds field, so it must stay below 60.
        std::snprintf(clock, sizeof clock, "2026-11-15 10:00:%02d.000", ++months_);
        // Started without Run so that this one command gets its own clock value; the home folder
        // then has to be passed as well.
        r = test::RunProcess({TAXDECL_CLI_PATH, "--db", DbPath(), "generate", "--month", month},
                             {{"TAXDECL_HOME", dir.Path()}, {"TAXDECL_FIXED_CLOCK", clock}});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    }
    void StartAuthority(const std::vector<std::string>& flags = {}) {
        // The script path is given even when no script has been written. Without one the authority
        // gives its default answer, which accepts.
        std::vector<std::string> all = {"--script", ScriptPath()};
        all.insert(all.end(), flags.begin(), flags.end());
        ASSERT_TRUE(authority.Start(Store(), dir.Path() + "authority.port", all));
        auto r = Run({"config", "set", "authority.url", authority.Url()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // The feedback script the authority reads for every feedback request.
    void Script(const nlohmann::json& script) { std::ofstream(ScriptPath()) << script.dump(); }
    std::string ScriptPath() const { return dir.Path() + "script.json"; }
    std::string Store() const { return dir.Path() + "store"; }
    nlohmann::json Verdict(const std::string& wysbh) {
        std::ifstream in(fs::path(Store()) / "6012" / wysbh / "verdict.json");
        // A missing or broken file gives a discarded value instead of an exception, so callers
        // check is_object before using it.
        return nlohmann::json::parse(in, nullptr, false);
    }
    void Declare(const std::string& month) {
        auto r = Run({"declare", "--month", month});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    }
    // Changes the database directly, past the command line. The connection closes on return,
    // before the next taxdecl process opens the file.
    void Sql(const std::string& sql) {
        std::string error;
        auto db = host::OpenSqliteDatabase(DbPath(), error);
        ASSERT_TRUE(db) << error;
        auto cmd = db->NewCommand(sql);
        ASSERT_TRUE(cmd->Execute()) << sql << ": " << cmd->LastError();
    }

    test::TAuthorityProcess authority;
    // A fresh fixture is built for each test, so the count restarts and the first month gets
    // second 1.
    int months_ = 0;
};

TEST_F(FeedbackTest, AnAcceptedDeclarationIsDeclaredSuccessfullyWithItsTaxToDebit) {
    StartAuthority();
    Declare("202610");
    const std::string wysbh = Record("202610")["WYSBH"];
    auto r = Run({"feedback", "--month", "202610"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // rfind with position 0 checks that the output begins with this line, not merely that it
    // contains it.
    EXPECT_EQ(r.out.rfind("“获取反馈”操作完成。\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("【扣缴所得税报告表】"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("申报反馈信息：申报成功。"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("202610 SB0603  申报成功"), std::string::npos) << r.out;

    auto rec = Record("202610");
    EXPECT_EQ(rec["SBZT"], 3);
    EXPECT_EQ(rec["SBZTMC"], "申报成功");
    EXPECT_EQ(rec["ZTZT"], 7);
    EXPECT_EQ(rec["ZTZTMC"], "申报成功");
    EXPECT_EQ(rec["JKZT"], 1);
    auto verdict = Verdict(wysbh);
    ASSERT_TRUE(verdict.is_object());
    // The authority worked out tax_due from the declaration it received, so equality shows that
    // the amount survived the way there and back.
    EXPECT_EQ(rec["YKKJE"], verdict["tax_due"]);
    EXPECT_EQ(rec["YKJE"], verdict["tax_due"]);
    EXPECT_EQ(rec["SBFKXX"], "申报成功。");
    EXPECT_EQ(rec["KKFKXX"], "扣款成功。");
    EXPECT_EQ(rec["FKSJ"], "2026-11-15 10:00:00");
    EXPECT_EQ(rec["FKQDMC"], "网络");
    EXPECT_EQ(rec["SBLXMC"], "正常申报");
    EXPECT_EQ(rec["SBQDMC"], "网络");

    // The people's table shows the same.
    auto table = Run({"records", "--month", "202610"});
    ASSERT_EQ(table.exitCode, 0) << table.err;
    for (const char* column : {"总体状态", "缴款状态", "已扣款金额", "反馈时间", "反馈渠道", "申报反馈", "扣款反馈"})
        EXPECT_NE(table.out.find(column), std::string::npos) << column;
    EXPECT_NE(table.out.find("申报成功。  扣款成功。"), std::string::npos) << table.out;

    // Nothing waits any more.
    r = Run({"feedback"});
    // Without a month the command looks for records still waiting. This one has its answer, and
    // finding none is a success, not an error.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "没有等待反馈的申报表。\n");
}

TEST_F(FeedbackTest, ARefusedDeclarationIsRenumberedAndAcceptedWhenDeclaredAgain) {
    StartAuthority();
    // The "*" entry applies whatever number the declaration has, which is useful here because the
    // number is not yet read. With sfcg 0 the answer is a refusal.
    Script({{"*", {{"sfcg", 0}, {"fkxx", "申报失败：测试拒绝"}}}});
    Declare("202610");
    const std::string first = Record("202610")["WYSBH"];
    auto r = Run({"feedback", "--month", "202610"});
    // A refusal is still an answer that was fetched and applied, so the command exits 0.
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    auto rec = Record("202610");
    EXPECT_EQ(rec["SBZT"], 4);
    // The refused record is unlocked and gets ZTZT 3, the state of a generated record, so that it
    // can be declared again.
    EXPECT_EQ(rec["SBBZ"], 1);
    EXPECT_EQ(rec["ZTZT"], 3);
    EXPECT_EQ(rec["SBFKXX"], "申报失败：测试拒绝");
    const std::string second = rec["WYSBH"];
    auto a = ParseWysbh(first), b = ParseWysbh(second);
    ASSERT_TRUE(a && b) << first << " " << second;
    EXPECT_NE(a->Stamp, b->Stamp);
    // Putting the first stamp into the second number must give back the first number, which proves
    // that the other parts were left alone.
    EXPECT_EQ(ReplaceWysbhStamp(second, a->Stamp), first) << "more than the time field changed";

    // An empty script takes the refusal away, so the next declaration gets the default acceptance.
    Script(nlohmann::json::object());
    Declare("202610");
    // The new number is assigned when the refusal is applied; declaring again must use it and not
    // make a third.
    EXPECT_EQ(Record("202610")["WYSBH"], second);
    r = Run({"feedback"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(Record("202610")["SBZT"], 3);
}

TEST_F(FeedbackTest, ADeclarationStillBeingProcessedIsAnsweredOnTheNextPoll) {
    StartAuthority();
    // The first poll is told that processing goes on. That exits 0 and leaves both states at 5;
    // the second poll gets the answer.
    Script({{"*", {{"pending_polls", 1}}}});
    Declare("202610");
    auto r = Run({"feedback", "--month", "202610"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(Record("202610")["SBZT"], 5);
    EXPECT_EQ(Record("202610")["ZTZT"], 5);
    r = Run({"feedback", "--month", "202610"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(Record("202610")["SBZT"], 3);
}

TEST_F(FeedbackTest, AFeedbackRequestTheAuthorityCannotTakeChangesNothing) {
    // The first request to service 6022 fails with 8001. Declarations use another service, so
    // Declare below is not affected.
    StartAuthority({"--fail-nth", "6022:1:8001"});
    Declare("202610");
    // The whole table is kept, so a change in a column not named here would also be noticed.
    const std::string before = Dump("SELECT * FROM SBZB");
    auto r = Run({"feedback", "--month", "202610"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("错误[8001]"), std::string::npos) << r.err;
    EXPECT_EQ(Dump("SELECT * FROM SBZB"), before);
    // The next request goes through.
    r = Run({"feedback", "--month", "202610"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Record("202610")["SBZT"], 3);
}

TEST_F(FeedbackTest, AMalformedFileStopsTheRunAfterTheFilesBeforeIt) {
    AddMonth("202608");
    AddMonth("202609");
    StartAuthority();
    for (const char* m : {"202608", "202609", "202610"}) Declare(m);
    const std::string third = Record("202610")["WYSBH"];
    // The entry is keyed by the third month's number, so the first two months get ordinary
    // answers. The XML leaves its tags open and cannot be parsed.
    Script({{third, {{"raw_members", {{{"name", "sbfk.xml"}, {"text", "<taxML><sbfkbody>"}}}}}}});
    auto r = Run({"feedback", "--month", "202608", "--month", "202609", "--month", "202610"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("处理反馈信息出错！具体信息：申报反馈文件非法！"), std::string::npos) << r.err;
    // The message lists the files already applied, in processing order, so the user knows which
    // months need no second run.
    EXPECT_NE(r.err.find("此前已处理的反馈文件：FK_" + Record("202608")["WYSBH"].get<std::string>() + ".zip、FK_" +
                         Record("202609")["WYSBH"].get<std::string>() + ".zip。"),
              std::string::npos)
        << r.err;
    // What was applied before the bad file is kept. The third record still waits with SBZT 5 and
    // has no feedback time, so its feedback can be fetched again.
    EXPECT_EQ(Record("202608")["SBZT"], 3);
    EXPECT_EQ(Record("202609")["SBZT"], 3);
    EXPECT_EQ(Record("202610")["SBZT"], 5);
    EXPECT_EQ(Record("202610")["FKSJ"], "");
}

TEST_F(FeedbackTest, DebitAmountsAreStoredExactly) {
    StartAuthority();
    Declare("202610");
    const std::string wysbh = Record("202610")["WYSBH"];
    struct TCase {
        nlohmann::json debit;
        int jkzt;
        std::string due, paid;
    };
    // With sfcg 1, nothing due gives JKZT 3 and an amount due gives 1; sfcg 2 gives 2. The value
    // 0.29 is a good probe for exactness, since 0.29 times 100 in binary floating point is
    // slightly under 29 and would be cut to 28.
    const TCase cases[] = {{{{"sfcg", 1}, {"ykkhj", "0"}, {"ykje", "0.50"}}, 3, "0.00", "0.00"},
                           {{{"sfcg", 1}, {"ykkhj", "0.29"}, {"ykje", "0.29"}}, 1, "0.29", "0.00"},
                           {{{"sfcg", 2}, {"ykkhj", "123.4567"}, {"ykje", "0"}, {"fkxx", "扣款失败。"}}, 2, "123.46", "0.00"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.debit.dump());
        // The same declaration is polled again for each case, so every round must overwrite the
        // debit fields left by the round before.
        Script({{wysbh, {{"debit", c.debit}}}});
        auto r = Run({"feedback", "--month", "202610"});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        auto rec = Record("202610");
        EXPECT_EQ(rec["JKZT"], c.jkzt);
        EXPECT_EQ(rec["YKKJE"], c.due);
        EXPECT_EQ(rec["YKJE"], c.paid);
    }
    // The listing rounds to 123.46 but the column keeps the four decimals that were sent. Both are
    // checked, because rounding before storing would pass the loop above.
    EXPECT_EQ(Dump("SELECT YKKJE FROM SBZB WHERE SDYF = '202610'"), "123.4567\n");
    Script({{wysbh, {{"debit", {{"sfcg", 1}, {"ykkhj", "0.29"}, {"ykje", "0.29"}}}}}});
    ASSERT_EQ(Run({"feedback", "--month", "202610"}).exitCode, 0);
    EXPECT_EQ(Dump("SELECT YKKJE FROM SBZB WHERE SDYF = '202610'"), "0.29\n");
}

TEST_F(FeedbackTest, IdentificationUpdatesOfTheAgentApplyAndOfAnotherAgentRollBack) {
    StartAuthority();
    Declare("202610");
    const std::string person = Dump("SELECT ZZLX || '|' || ZZHM FROM NSRJCXXZB ORDER BY NSRID LIMIT 1");
    const std::string zzlx = person.substr(0, person.find('|'));
    // Minus 2 drops the bar and the closing newline: for "1|AB\n" the size is 5 and the bar is at
    // 1, so 5 - 1 - 2 = 2 characters remain, "AB".
    const std::string zzhm = person.substr(person.find('|') + 1, person.size() - person.find('|') - 2);
    const nlohmann::json update = {{"zzlxDm", zzlx}, {"zzhm", zzhm}, {"nsrsbh", "91330100NEW00001X"}};

    // The update itself is valid, but it is sent under another agent's number. The file also
    // carries the declaration's answer, which must not be applied either.
    Script({{"*", {{"id_updates", {update}}, {"id_agent", "91110000OTHER0001"}}}});
    auto r = Run({"feedback", "--month", "202610"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("该文件不属于当前扣缴义务人！"), std::string::npos) << r.err;
    EXPECT_EQ(Record("202610")["SBZT"], 5) << "the whole file is rolled back";

    // Without id_agent the update counts as the current agent's. The rollback left the declaration
    // waiting, so the same month can be polled again without declaring anew.
    Script({{"*", {{"id_updates", {update}}}}});
    r = Run({"feedback", "--month", "202610"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("一共1个人，成功更新1个人。"), std::string::npos) << r.out;
    EXPECT_EQ(Dump("SELECT NSRSBH FROM NSRJCXXZB WHERE ZZHM = '" + zzhm + "'"), "91330100NEW00001X\n");
    EXPECT_EQ(Record("202610")["SBZT"], 3);
}

TEST_F(FeedbackTest, MediaPackagesEncipheredAndPlainAreApplied) {
    AddMonth("202609");
    StartAuthority();
    const std::string media = dir.Path() + "media";
    ASSERT_EQ(Run({"config", "set", "media.dir", media}).exitCode, 0);
    struct TCase {
        const char* month;
        bool plain;
    };
    for (const TCase& c : {TCase{"202609", false}, TCase{"202610", true}}) {
        SCOPED_TRACE(c.month);
        // Clears the package of the previous round, since exactly one is expected below.
        fs::remove_all(media);
        auto r = Run({"declare", "--media", "--month", c.month});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(Record(c.month)["ZTZT"], 4);
        EXPECT_EQ(Record(c.month)["ZTZTMC"], "介质申报待反馈");
        std::vector<fs::path> packages;
        for (const auto& e : fs::directory_iterator(media)) packages.push_back(e.path());
        ASSERT_EQ(packages.size(), 1u);
        const std::string out = dir.Path() + "fk_" + c.month;
        fs::create_directories(out);
        // A one-off run of the authority program on the same store the server uses. It reads the
        // declared package and writes the answer file to the out folder.
        std::vector<std::string> args = {TAXDECL_AUTHD_PATH, "media-feedback", "--store", Store(), "--package",
                                         packages[0].string(), "--out", out};
        if (c.plain) args.push_back("--plain");
        auto made = test::RunProcess(args);
        ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
        std::vector<fs::path> answers;
        for (const auto& e : fs::directory_iterator(out)) answers.push_back(e.path());
        ASSERT_EQ(answers.size(), 1u);
        const std::string name = answers[0].filename().string();
        // The suffix is nine characters long and tells the two kinds of answer apart: _0005.zip
        // for plain and _0001.zip for enciphered.
        EXPECT_EQ(name.substr(name.size() - 9), c.plain ? "_0005.zip" : "_0001.zip") << name;

        // No month is given, so the record has to be found from the package. That its state
        // changes below shows that it was.
        r = Run({"feedback", "--media", answers[0].string()});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("申报反馈信息：申报成功。"), std::string::npos) << r.out;
        auto rec = Record(c.month);
        EXPECT_EQ(rec["SBZT"], 3);
        // FKQD 1 stands for feedback on media, where an answer fetched over the network shows 网络
        // as the channel name.
        EXPECT_EQ(rec["FKQD"], 1);
        EXPECT_EQ(rec["FKQDMC"], "介质");
    }
}

TEST_F(FeedbackTest, AnAgentNameWithMarkupCharactersGivesAWellFormedRequest) {
    // The ampersand and angle brackets would break the XML if written as they are. The name is
    // changed before declaring, so the declaration carries it as well as the feedback request.
    Sql("UPDATE KJYWRXX SET KJYWRMC = 'A&B \"测试\" <单位>'");
    StartAuthority();
    Declare("202610");
    auto r = Run({"feedback", "--month", "202610"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(Record("202610")["SBZT"], 3);
}

TEST_F(FeedbackTest, UsageIsCheckedBeforeAnythingRuns) {
    struct TCase {
        std::vector<std::string> args;
        int exitCode;
        std::string err;
    };
    // Exit 2 is for a command line that is itself wrong, such as a month of four digits or --media
    // together with --month. Exit 1 is for a proper one that cannot be carried out. No authority
    // is started, so none of these cases may depend on reaching one.
    const TCase cases[] = {
        {{"feedback", "--month", "202610"}, 1, "所得月份202610没有已申报的申报表，请先运行 taxdecl declare --month 202610"},
        {{"feedback", "--category", "SB0603"}, 2, ""},
        {{"feedback", "--media", "x.zip", "--month", "202610"}, 2, ""},
        {{"feedback", "--month", "2026"}, 2, ""},
        {{"feedback", "--media", dir.Path() + "missing_0005.zip"}, 1, "错误[1]: 介质反馈包文件不存在！"},
    };
    for (const auto& c : cases) {
        // The second argument labels the case, so each entry needs at least two.
        SCOPED_TRACE(c.args[1]);
        auto r = Run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    auto help = Run({"feedback", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--media"), std::string::npos);
}

}  // namespace
}  // namespace taxdecl
