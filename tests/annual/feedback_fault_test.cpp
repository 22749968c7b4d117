// Applying feedback against the reference host's annual tables while the
// database fails its Nth call: each report's row is either as it was or
// fully applied (state, count and number together), never torn.
#include <set>

#include "frame/f_Gbk.h"
#include "host/annual/f_12WReportManager.h"
#include "tests/annual/annual_fixture.h"
#include "tests/support/fault_scope.h"
#include "tests/support/sql_helpers.h"

namespace taxdecl::test {
namespace {

// Feeds one scripted answer, holding a verdict for each of three reports, through the feedback
// service again and again while database calls are made to fail in turn. The rows are reset and
// read back through the real database, so the test's own SQL stays apart from the calls under
// test, and each row is then compared with its two permitted forms.
class FeedbackFaultTest : public AnnualTest {
protected:
    std::string Zip(const std::string& number, int sfcg) {
        std::string doc =
            "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<taxML>\r\n  <sbfkbody>\r\n    <sbfkmx>\r\n"
            "      <jywysbh>" +
            number + "</jywysbh>\r\n      <sfcg>" + std::to_string(sfcg) +
            "</sfcg>\r\n      <fkxx>理由</fkxx>\r\n    </sbfkmx>\r\n  </sbfkbody>\r\n</taxML>\r\n";
        std::string dir = host_.Dir() + "fk_" + number + "/";
        std::filesystem::create_directories(dir);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before CompressFiles reads it.
        std::ofstream(dir + "sbfk.xml", std::ios::binary) << *Utf8ToGbk(doc);
        EXPECT_TRUE(HostBaseFuncs()->CompressFiles(dir + "sbfk.xml\r\n", dir + "FK_" + number + ".zip"));
        return dir + "FK_" + number + ".zip";
    }
    IDBMechanism* DB() { return host_.Host().DB().get(); }
};

TEST_F(FeedbackFaultTest, EveryReportIsEitherAsItWasOrFullyApplied) {
    // The second value is the sfcg sent back: 0, 1 and 2 lead to the states 3, 2 and 1 listed in
    // applied below.
    const std::vector<std::pair<std::string, int>> verdicts = {{"SB0627_91330100MA00000001_20270301090000001_0_01", 0},
                                                               {"SB0627_91330100MA00000001_20270301090000002_0_01", 1},
                                                               {"SB0627_91330100MA00000001_20270301090000003_0_01", 2}};
    for (size_t i = 0; i < verdicts.size(); ++i)
        InsertRow(DB(), "GRSDS12WSBB",
                  {{"KJYWRID", int64_t(agentId_)},
                   {"SDNF", std::string("2026")},
                   {"NSRID", int64_t(i + 1)},
                   {"XM", "纳税人" + std::to_string(i + 1)},
                   {"ZZLX", std::string("201")},
                   {"SDEHJ", 130000.0},
                   {"SBZT", int64_t(1)},
                   {"SBCS", int64_t(1)},
                   {"WYSBH", verdicts[i].first}});
    // Ordering by NSRID lets the check compare the rows by index with this snapshot.
    const auto before = QueryRows(DB(), "SELECT NSRID, SBZT, SBCS, WYSBH FROM GRSDS12WSBB ORDER BY NSRID");
    // Each entry is NSRID, SBZT, SBCS and WYSBH joined by bars. With sfcg 0 the count goes from 1
    // to 2 and the number ends in _0_02; with sfcg 2 the applied row equals the starting row, so
    // the third report must never change.
    const std::set<std::string> applied = {"1|3|2|SB0627_91330100MA00000001_20270301090000001_0_02",
                                           "2|2|1|SB0627_91330100MA00000001_20270301090000002_0_01",
                                           "3|1|1|SB0627_91330100MA00000001_20270301090000003_0_01"};
    net_->responseFiles.clear();
    for (const auto& [number, sfcg] : verdicts) net_->responseFiles.push_back(Zip(number, sfcg));

    TFaultScope faults(host_.Host());
    auto manager =
        MakeCom<host::T12WDLReportManager>(static_cast<host::THostGlobalAccess*>(host_.Host().Global().get()));
    host_.Host().Factory()->RegisterService(I12WDLReportManager::IID, static_cast<I12WDLReportManager*>(manager.get()));
    auto service = CreateBusinessObject<T12WDeclareFeedMgr>();
    ComPtr<I12WReportList> list;
    // Starts as a failure, so the final check for 0 passes only if a run really assigned it; later
    // runs overwrite it, leaving the last one's result.
    int32_t result = -1;
    auto rows = [&] {
        return QueryRows(faults.RealDB(), "SELECT NSRID, SBZT, SBCS, WYSBH FROM GRSDS12WSBB ORDER BY NSRID");
    };
    int64_t calls = FailEachCallInTurn(
        faults.db, {.prepare =
                        [&] {
                            // An earlier run may have applied some verdicts, so the rows are
                            // rebuilt before the next one.
                            ExecSql(faults.RealDB(), "DELETE FROM GRSDS12WSBB");
                            for (size_t i = 0; i < verdicts.size(); ++i)
                                InsertRow(faults.RealDB(), "GRSDS12WSBB",
                                          {{"KJYWRID", int64_t(agentId_)},
                                           {"SDNF", std::string("2026")},
                                           {"NSRID", int64_t(i + 1)},
                                           {"XM", "纳税人" + std::to_string(i + 1)},
                                           {"ZZLX", std::string("201")},
                                           {"SDEHJ", 130000.0},
                                           {"SBZT", int64_t(1)},
                                           {"SBCS", int64_t(1)},
                                           {"WYSBH", verdicts[i].first}});
                            // The list is read again after the reset, because the report objects
                            // of the previous run may carry changed states and numbers.
                            list = manager->GetReports("2026");
                        },
                    .run = [&](int64_t) { result = service->Feedback(Condition(0).get(), list.get(), nullptr); },
                    .check =
                        [&](int64_t n) {
                            auto now = rows();
                            // Guards the indexing of before below; a failure here leaves only this
                            // lambda, not the test.
                            ASSERT_EQ(now.size(), before.size()) << "n=" << n;
                            // Rows are judged one by one, so a run that applied the first report
                            // and left the second untouched is accepted.
                            for (size_t i = 0; i < now.size(); ++i)
                                EXPECT_TRUE(now[i] == before[i] || applied.count(now[i]))
                                    << "n=" << n << ": " << now[i];
                        }});
    // Without a lower bound the test could pass with hardly any database call having been made to
    // fail.
    EXPECT_GT(calls, 3);
    EXPECT_EQ(result, 0) << service->GetErrorInfo()->GetErrorMsg();
    auto now = rows();
    // The last run must have applied all three verdicts, where the earlier ones could stop part
    // way.
    EXPECT_EQ(std::set<std::string>(now.begin(), now.end()), applied);
}

}  // namespace
}  // namespace taxdecl::test
