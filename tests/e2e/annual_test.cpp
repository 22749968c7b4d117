// The annual self-declaration end to end: a sample year, its months
// generated, the reports prepared, declared in one batch to the simulated
// authority and its feedback applied.
#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "tests/cli/cli_fixture.h"
#include "tests/e2e/authority_fixture.h"
#include "tests/host/net/scripted_authority.h"

namespace taxdecl {
namespace {

namespace fs = std::filesystem;

// Runs the command line against a sample database for 2025 and compares its exit codes, messages
// and stored reports with what each step of the yearly declaration should leave behind. Every test
// starts from the twelve months generated in SetUp and calls Prepare to create the reports. Tests
// that send also set authority.url first, either through StartAuthority, which runs the authority
// as a child process, or through an in-process fake with canned replies. State is read back with
// Reports, as the list command shows it, or with Dump, straight from the tables. The child process
// and the tests share script.json, which steers the verdicts.
class AnnualTest : public test::CliDataTest {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs on a partly
    // generated year.
    void SetUp() override {
        auto r = Run({"init", "--sample", "60", "--year", "2025", "--seed", "3"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        for (int m = 1; m <= 12; ++m) {
            // The month is padded to two digits: 3 gives 202503 and 12 gives 202512.
            r = Run({"generate", "--month", "2025" + std::string(m < 10 ? "0" : "") + std::to_string(m)});
            ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        }
    }
    // The script path is passed even when script.json does not exist yet; tests write it later,
    // while the process is running. Extra flags go after the script option.
    void StartAuthority(const std::vector<std::string>& flags = {}) {
        std::vector<std::string> all = {"--script", dir.Path() + "script.json"};
        all.insert(all.end(), flags.begin(), flags.end());
        ASSERT_TRUE(authority.Start(Store(), dir.Path() + "authority.port", all));
        // The port is ephemeral, so the address is known only once Start has returned; the setting
        // cannot be written earlier.
        auto r = Run({"config", "set", "authority.url", authority.Url()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    std::string Store() const { return dir.Path() + "store"; }
    // With exceptions turned off, output that is not JSON gives a discarded value instead of
    // throwing from the parse.
    nlohmann::json Json(const test::TProcessResult& r) { return nlohmann::json::parse(r.out, nullptr, false); }
    nlohmann::json Prepare() {
        auto r = Run({"--json", "annual", "prepare", "--year", "2025"});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        return Json(r);
    }
    // NSRID -> the report as `annual list --json` shows it.
    std::map<int, nlohmann::json> Reports() {
        auto r = Run({"--json", "annual", "list", "--year", "2025"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::map<int, nlohmann::json> out;
        const auto doc = Json(r);
        // Keying by the integer id makes iteration ascend by NSRID, which First relies on to pick
        // the same taxpayers each time.
        for (const auto& e : doc["reports"]) out[e["NSRID"].get<int>()] = e;
        return out;
    }
    // Repeats the flag for each id: {2, 7} becomes --taxpayer 2 --taxpayer 7.
    std::vector<std::string> Taxpayers(const std::vector<int>& ids) {
        std::vector<std::string> args;
        for (int id : ids) args.insert(args.end(), {"--taxpayer", std::to_string(id)});
        return args;
    }
    // With no ids no --taxpayer flag is added, so the command applies to the year as a whole.
    test::TProcessResult Annual(const std::string& what, const std::vector<int>& ids = {}) {
        std::vector<std::string> args = {"annual", what, "--year", "2025"};
        for (const auto& a : Taxpayers(ids)) args.push_back(a);
        return Run(args);
    }
    // The ids of the first n selected taxpayers.
    std::vector<int> First(size_t n) {
        std::vector<int> ids;
        // The list command runs once, before the loop. If fewer than n reports exist the result is
        // simply shorter, which is why callers assert its size before indexing.
        for (const auto& [id, report] : Reports())
            if (ids.size() < n) ids.push_back(id);
        return ids;
    }

    // Destroyed before the base fixture, so the process is stopped while the base part still
    // exists.
    test::TAuthorityProcess authority;
};

TEST_F(AnnualTest, PrepareSelectsExactlyTheTaxpayersAboveTheLine) {
    auto doc = Prepare();
    // What the generated months hold, summed in whole fen.
    std::set<int> expected;
    // The expected set is worked out from the monthly rows, independently of prepare. Rounding
    // each amount to whole fen before summing keeps floating-point drift from blurring the limit:
    // 12000000 fen is 120,000.00, and the comparison is strict.
    std::string rows = Dump(
        "SELECT NSRID FROM KJSDSBGB WHERE SDYF LIKE '2025%' GROUP BY NSRID HAVING SUM(CAST(ROUND(SRE * 100) AS "
        "INTEGER)) > 12000000");
    // Dump ends each row with a newline, so every pass reads one id and moves just past its
    // newline. An empty dump leaves the set empty.
    for (size_t pos = 0; pos < rows.size();) {
        size_t end = rows.find('\n', pos);
        expected.insert(std::stoi(rows.substr(pos, end - pos)));
        pos = end + 1;
    }
    auto reports = Reports();
    std::set<int> selected;
    for (const auto& [id, r] : reports) {
        selected.insert(id);
        EXPECT_EQ(r["SBZT"], 0);
        EXPECT_EQ(r["SBLX"], 0);
        EXPECT_EQ(r["SBCS"], 1);
        std::string wysbh = r["WYSBH"];
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(wysbh.rfind("SB0627_91330100MA2XXXXX1A_", 0), 0u) << wysbh;
        // The ending repeats the two fields checked above: SBLX 0, then SBCS 1 as two digits.
        EXPECT_EQ(wysbh.substr(wysbh.size() - 5), "_0_01");
    }
    EXPECT_EQ(selected, expected);
    EXPECT_EQ(selected.count(1), 0u) << "120,000.00 is not above the line";
    ASSERT_EQ(selected.count(2), 1u);
    // Taxpayer 2 is one fen above the limit and taxpayer 1 exactly on it, so the pair pins down
    // both sides of the comparison.
    EXPECT_EQ(reports[2]["SDEHJ"], "120000.01");
    // Comparing the two sets would also pass if both were empty or held the whole sample; these
    // bounds rule that out.
    EXPECT_GE(selected.size(), 3u);
    EXPECT_LE(selected.size(), 15u);
    // SetUp generates the twelve months but declares none of them.
    EXPECT_EQ(doc["unaccepted"].size(), 12u);

    // A sent report is left as it is by a re-run.
    StartAuthority();
    auto r = Annual("declare", {2});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // The whole row is captured after the declaration, so a change to any column by the second
    // prepare shows up.
    const std::string sent = Dump("SELECT * FROM GRSDS12WSBB WHERE NSRID = 2");
    ASSERT_EQ(Prepare()["kept"], 1);
    EXPECT_EQ(Dump("SELECT * FROM GRSDS12WSBB WHERE NSRID = 2"), sent);
}

TEST_F(AnnualTest, SevenTaxpayersGoInOneBatch) {
    Prepare();
    auto ids = First(7);
    ASSERT_EQ(ids.size(), 7u);
    // The company name carries an ampersand and angle brackets inside a quoted CSV field, so the
    // declaration built from it has to cope with markup characters and still be accepted.
    auto r = Run({"annual", "import", "--year", "2025",
                  WriteFile("head.csv", "NSRID,JYDWNSRMC,ZW,NDSDXM,JNSDE,YNSE,YKJSE\n" + std::to_string(ids[0]) +
                                            ",\"A&B <总公司>\",1,04,5000.50,800,800\n")});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    StartAuthority();
    r = Annual("declare", ids);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    for (int id : ids) EXPECT_EQ(Reports()[id]["SBZT"], 1) << id;

    // One 6012 request: the batch and the seven declarations, all accepted.
    int batches = 0, accepted = 0;
    // The store holds one folder per number, each with a verdict. Numbers starting with SB0627_
    // are single declarations and anything else counts as a batch, so eight folders are expected:
    // one batch and seven declarations.
    for (const auto& entry : fs::directory_iterator(fs::path(Store()) / "6012")) {
        std::ifstream in(entry.path() / "verdict.json");
        auto v = nlohmann::json::parse(in, nullptr, false);
        if (std::string(v["wysbh"]).rfind("SB0627_", 0) != 0) {
            ++batches;
            continue;
        }
        EXPECT_EQ(v["verdict"], "accepted") << v.dump();
        accepted += v["verdict"] == "accepted";
    }
    EXPECT_EQ(batches, 1);
    EXPECT_EQ(accepted, 7);
    // Declared reports are not sent again.
    r = Annual("declare", {ids[0]});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("不能再次申报"), std::string::npos) << r.err;
    // A report that has been sent is closed to imports as well, even for a harmless column.
    r = Run({"annual", "import", "--year", "2025",
             WriteFile("again.csv", "NSRID,LXDH\n" + std::to_string(ids[0]) + ",1\n")});
    EXPECT_EQ(r.exitCode, 1);
}

TEST_F(AnnualTest, FeedbackAppliesEachVerdict) {
    Prepare();
    auto ids = First(3);
    ASSERT_EQ(ids.size(), 3u);
    StartAuthority();
    ASSERT_EQ(Annual("declare", ids).exitCode, 0);
    auto before = Reports();
    // The numbers are taken before feedback runs, because a refusal gives the report a new one and
    // the script is keyed by the number that was sent.
    const std::string refused = before[ids[1]]["WYSBH"], pending = before[ids[2]]["WYSBH"];
    // The first report is left out of the script and is accepted by default; the second is refused
    // with a message, the third still pending at the first poll.
    WriteFile("script.json", "{\"" + refused + "\": {\"sfcg\": 0, \"fkxx\": \"申报失败：任职受雇单位有误\"}, \"" +
                                 pending + "\": {\"pending_polls\": 1}}");
    auto r = Annual("feedback");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("申报反馈信息：申报失败：任职受雇单位有误"), std::string::npos) << r.out;
    auto after = Reports();
    EXPECT_EQ(after[ids[0]]["SBZT"], 2);
    EXPECT_EQ(after[ids[1]]["SBZT"], 3);
    EXPECT_EQ(after[ids[1]]["SBCS"], 2);
    // The number keeps its stem and only the counter moves on: an ending of _0_01 becomes _0_02,
    // in step with SBCS.
    EXPECT_EQ(after[ids[1]]["WYSBH"], refused.substr(0, refused.size() - 2) + "02");
    EXPECT_EQ(after[ids[1]]["FKXX"], "申报失败：任职受雇单位有误");
    EXPECT_EQ(after[ids[2]]["SBZT"], 1);

    // Clearing the script lets the resent report be accepted. The feedback call names no ids, so
    // it also settles the report that was still pending.
    WriteFile("script.json", "{}");
    ASSERT_EQ(Annual("declare", {ids[1]}).exitCode, 0);
    r = Annual("feedback");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    after = Reports();
    EXPECT_EQ(after[ids[1]]["SBZT"], 2);
    EXPECT_EQ(after[ids[2]]["SBZT"], 2);
}

TEST_F(AnnualTest, AnAcceptedReportIsAmendedRevokedAndVoided) {
    Prepare();
    auto ids = First(1);
    ASSERT_EQ(ids.size(), 1u);
    StartAuthority();
    WriteFile("script.json", "{}");
    ASSERT_EQ(Annual("declare", ids).exitCode, 0);
    ASSERT_EQ(Annual("feedback", ids).exitCode, 0);
    const auto accepted = Reports()[ids[0]];
    ASSERT_EQ(accepted["SBZT"], 2);
    const std::string number = accepted["WYSBH"];

    // Void applies to amendments, so an accepted original is turned away and must still be
    // amendable afterwards.
    auto r = Annual("void", ids);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("不是更正申报，不能作废。"), std::string::npos) << r.err;
    r = Annual("amend", ids);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    auto now = Reports()[ids[0]];
    EXPECT_EQ(now["SBLX"], 1);
    EXPECT_EQ(now["SBZT"], 0);
    EXPECT_EQ(now["SBCS"], 2);
    // Dropping the last four characters, 0_01, and adding 1_02 shows both parts changing: SBLX to
    // 1 and the counter to 2.
    EXPECT_EQ(now["WYSBH"], number.substr(0, number.size() - 4) + "1_02");
    // The amendment is now in state 0, not accepted, so a second amend has nothing it may start
    // from.
    r = Annual("amend", ids);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("不是申报成功状态，不能更正。"), std::string::npos) << r.err;

    ASSERT_EQ(Annual("revoke", ids).exitCode, 0);
    // Comparing the whole listed entry proves that revoke restores each listed field, including
    // the old number.
    EXPECT_EQ(Reports()[ids[0]], accepted);

    // Revoke removed the amendment, so another is needed before void can be tried.
    ASSERT_EQ(Annual("amend", ids).exitCode, 0);
    r = Annual("void", ids);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    now = Reports()[ids[0]];
    // Unlike revoke, void does not bring the accepted report back: the report returns to an unsent
    // original with its counter at 1.
    EXPECT_EQ(now["SBLX"], 0);
    EXPECT_EQ(now["SBZT"], 0);
    EXPECT_EQ(now["SBCS"], 1);
    EXPECT_EQ(now["FKXX"], "申报已作废");
    const std::string fresh = now["WYSBH"];
    EXPECT_EQ(fresh.substr(fresh.size() - 5), "_0_01");
}

TEST_F(AnnualTest, AnUndeliveredRequestLeavesEveryState) {
    Prepare();
    auto ids = First(2);
    ASSERT_EQ(ids.size(), 2u);
    // Each flag fails the first request of one service with code 9001; later requests go through.
    StartAuthority({"--fail-nth", "6012:1:9001", "--fail-nth", "6022:1:9001"});
    auto r = Annual("declare", ids);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("9001"), std::string::npos) << r.err;
    for (int id : ids) EXPECT_EQ(Reports()[id]["SBZT"], 0);
    // The second attempt succeeds, which shows that the failed one left the reports fit for
    // sending and puts them in state 1 for the feedback half.
    ASSERT_EQ(Annual("declare", ids).exitCode, 0);
    r = Annual("feedback");
    EXPECT_EQ(r.exitCode, 1);
    for (int id : ids) EXPECT_EQ(Reports()[id]["SBZT"], 1);
}

TEST_F(AnnualTest, AFeedbackFileForAReportNotSelectedStopsTheRun) {
    Prepare();
    auto ids = First(2);
    ASSERT_EQ(ids.size(), 2u);
    auto reports = Reports();
    const std::string other = reports[ids[1]]["WYSBH"];
    // The real authority process would not return another report's file, so a canned reply is
    // used.
    test::TScriptedAuthority fake;
    ASSERT_GT(fake.Port(), 0);
    ASSERT_EQ(Run({"config", "set", "authority.url", fake.Url()}).exitCode, 0);
    // "SB_HEAD.xml" and a feedback file named after the report left out.
    fake.Reply({200, R"({"code":0,"message":"反馈已返回。","files":[{"name":"SB_HEAD.xml","data":"PGEvPg=="},)"
                     R"({"name":"FK_)" +
                         other + R"(.zip","data":"UEsFBgAAAAAAAAAAAAAAAAAAAAAAAA=="}]})"});
    // Feedback is asked for the first report while the reply names the second one's number.
    auto r = Annual("feedback", {ids[0]});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("错误[1]: 本地校验信息：局端反馈信息与本次申报信息不符，请与技术支持人员联系。"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(Reports()[ids[0]], reports[ids[0]]);
}

TEST_F(AnnualTest, AStateNotStoredAfterADeliveredSendIsReported) {
    Prepare();
    auto ids = First(2);
    ASSERT_EQ(ids.size(), 2u);
    StartAuthority();
    // The store refuses the sent state of the second report only.
    ASSERT_EQ(Dump("CREATE TRIGGER NO_SENT BEFORE INSERT ON GRSDS12WSBB WHEN NEW.SBZT = 1 AND NEW.NSRID = " +
                   std::to_string(ids[1]) + " BEGIN SELECT RAISE(ABORT, 'locked'); END"),
              "");
    // The batch reaches the authority before the trigger blocks the second state, so the run must
    // fail and name the report whose record no longer matches what was sent.
    auto r = Annual("declare", ids);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("状态未能保存"), std::string::npos) << r.err;
    // The brackets make the match exact, so a short id is not found inside a longer number.
    EXPECT_NE(r.err.find("(" + std::to_string(ids[1]) + ")"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("(" + std::to_string(ids[0]) + ")"), std::string::npos) << r.err;
    auto after = Reports();
    // One failed write does not undo the state already stored for the other report.
    EXPECT_EQ(after[ids[0]]["SBZT"], 1);
    EXPECT_EQ(after[ids[1]]["SBZT"], 0);
}

TEST_F(AnnualTest, FeedbackOfMoreThan999ReportsGoesInParts) {
    Prepare();
    // 1,000 declared reports (a request answers at most 999).
    ASSERT_EQ(Dump("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) INSERT INTO "
                   "GRSDS12WSBB (KJYWRID, SDNF, NSRID, XM, SDEHJ, SBZT, SBCS, WYSBH) SELECT 1, '2025', 10000 + i, 'T', "
                   "130000, 1, 1, 'SB0627_91330100MA2XXXXX1A_' || (20260101000000000 + i) || '_0_01' FROM n"),
              "");
    test::TScriptedAuthority fake;
    ASSERT_GT(fake.Port(), 0);
    ASSERT_EQ(Run({"config", "set", "authority.url", fake.Url()}).exitCode, 0);
    fake.Reply({200, R"({"code":0,"message":"反馈已返回。","files":[{"name":"SB_HEAD.xml","data":"PGEvPg=="}]})"});
    auto r = Annual("feedback");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    auto got = fake.Received();
    // The inserted rows are in state 1 while the prepared ones are still in state 0, so exactly
    // 1,000 numbers are asked for and two requests are enough.
    ASSERT_EQ(got.size(), 2u);
    std::vector<size_t> sizes;
    for (const auto& request : got) {
        auto head = nlohmann::json::parse(request.parts.at(0).content, nullptr, false);
        std::string numbers = head["wysbh"];
        // Numbers are comma separated, so the count is one more than the commas: 998 commas mean
        // 999 numbers, none means one.
        sizes.push_back(static_cast<size_t>(std::count(numbers.begin(), numbers.end(), ',')) + 1);
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{999, 1}));
}

}  // namespace
TEST_F(AnnualTest, ImportRefusesControlCharactersAndImplausibleAmounts) {
    Prepare();
    auto ids = First(1);
    ASSERT_EQ(ids.size(), 1u);
    const std::string id = std::to_string(ids[0]);
    // Taken after prepare and compared after the last case, so a partial write by any of the
    // refused files is caught.
    const std::string before = Dump("SELECT * FROM GRSDS12WSBB ORDER BY NSRID");
    struct Case {
        std::string csv;
        std::string message;
    };
    const Case cases[] = {
        {"NSRID,JYDWNSRMC\n" + id + ",A\x1b[2JB\n", "第2行：列[JYDWNSRMC]的值含有不允许的字符U+001B"},
        {"NSRID,LXDH\n" + id + ",\"139\n0\"\n", "第2行：列[LXDH]的值含有不允许的字符U+000A"},
        {"NSRID,NDSDXM,JNSDE\n" + id + ",04,10000000000.00\n", "第2行：JNSDE[10000000000.00]超出允许的范围"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The counter gives each case its own file, bad1.csv to bad3.csv.
        auto r = Run({"annual", "import", "--year", "2025", WriteFile("bad" + std::to_string(++n) + ".csv", c.csv)});
        EXPECT_EQ(r.exitCode, 1) << c.csv;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_EQ(Dump("SELECT * FROM GRSDS12WSBB ORDER BY NSRID"), before);
}

}  // namespace taxdecl
