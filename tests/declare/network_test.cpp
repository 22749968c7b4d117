// Network declaration: locking, the request, the answer test, unlocking.
#include <gtest/gtest.h>

#include "tests/declare/declare_fixture.h"

namespace taxdecl::test {
namespace {

// Runs the declare service against the fixture's recording doubles and compares what it sent with
// what it left in the database. A test generates months, hands them to a declare call as a
// selection, then reads the records again with Stored. net_->sent holds the requests in order,
// net_->answers supplies the codes to come back, and Code and Message read the service's last
// error. An accepted answer leaves a record at SBBZ 2 and SBZT 5, so a test that declares the same
// record again has to reset it first.
TEST_F(DeclareTest, NetworkDeclarationLocksTheRecordAndSendsItsPackage) {
    auto rec = GeneratedMonth("202611");
    ASSERT_TRUE(rec);
    // Read before declaring, so the request and its file names are checked against the number the
    // generated record already had.
    const std::string wysbh = rec->GetWYSBH();
    ASSERT_FALSE(wysbh.empty());
    auto view = MakeCom<TRecordingView>();
    ASSERT_EQ(service_->Declare(Condition(0).get(), Select({rec}).get(), view.get()), 0) << Message();

    ASSERT_EQ(net_->sent.size(), 1u);
    const auto& r = net_->sent[0];
    EXPECT_EQ(r.tranId, "6012");
    EXPECT_EQ(r.wysbh, wysbh);
    EXPECT_EQ(r.fileName, wysbh + ".zip");
    // Month 202611 is sent as its first and last day, 20261101 to 20261130.
    EXPECT_EQ(r.params, "QSRQ=20261101;ZZRQ=20261130;BBLB=SB0603;");
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.files[0].first, wysbh + ".xml");
    EXPECT_EQ(r.files[0].second, WorkDir() + wysbh + ".xml");
    // Checked after Declare has returned, so the XML has to outlive the call; deleting it at the
    // end of a run would fail here.
    EXPECT_TRUE(std::filesystem::exists(r.files[0].second));

    auto stored = Stored("202611");
    EXPECT_EQ(stored->GetSBBZ(), 2);
    EXPECT_EQ(stored->GetSBZT(), 5);
    EXPECT_EQ(stored->GetSBQD(), 0);
    EXPECT_EQ(stored->GetZTZT(), 5);
    // The time depends on when the test runs, so it is bracketed between two clock values instead
    // of compared with a constant.
    EXPECT_GE(stored->GetSBSJ(), start_);
    EXPECT_LE(stored->GetSBSJ(), clock::Now());
    // Vectors compare in order: 0 has to be set before 1, and an additional call would fail as
    // well.
    EXPECT_EQ(ca_->countsSet, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(ca_->secondCount, 0);
    EXPECT_EQ(view->begins, (std::vector<std::string>{"正在进行申报，请稍等|进度", "正在进行网络申报，请稍等|进度"}));
    EXPECT_GE(view->ends, 1);
}

TEST_F(DeclareTest, TaxpayerFilesBelongToTheFirstPackageOfARunOnly) {
    auto oct = GeneratedMonth("202610", 1);
    auto nov = GeneratedMonth("202611", 1);
    ASSERT_TRUE(oct && nov);
    auto view = MakeCom<TRecordingView>();
    ASSERT_EQ(service_->Declare(Condition(0).get(), Select({oct, nov}).get(), view.get()), 0) << Message();
    int written = 0;
    // The comparison yields 0 or 1, so written counts how often the text was shown: once for two
    // packages.
    for (const auto& t : view->texts) written += t == "正在组织纳税人基础信息文件";
    EXPECT_EQ(written, 1);
    EXPECT_EQ(net_->sent.size(), 2u);
}

struct TAnswerCase {
    int32_t code;
    bool accepted;
};

TEST_F(DeclareTest, AnswerCodesDecideWhetherTheRecordStaysLocked) {
    // Acceptance is not a test for zero or for sign: 1 and 7001 are accepted like 0, while -1 and
    // the listed 8001 to 9999 are refused.
    const TAnswerCase cases[] = {{0, true},     {7001, true},   {1, true},      {-1, false},
                                 {8001, false}, {9001, false}, {9002, false}, {9999, false}};
    auto rec = GeneratedMonth("202611");
    ASSERT_TRUE(rec);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // An accepted round leaves the row locked, so each round starts by putting it back. The
        // WHERE names the agent and no month, which is enough because this test generates a single
        // month.
        Exec("UPDATE SBZB SET SBBZ = 1, SBZT = 0, SBSJ = '' WHERE KJYWRID = " + std::to_string(agentId_));
        // Read after the UPDATE, because the SQL bypasses the objects in memory and rec still
        // shows the state from generation.
        auto fresh = Stored("202611");
        ASSERT_EQ(fresh->GetZTZT(), 3);
        net_->answers = {c.code};
        int32_t rc = service_->Declare(Condition(0).get(), Select({fresh}).get(), nullptr);
        auto stored = Stored("202611");
        if (c.accepted) {
            EXPECT_EQ(rc, 0) << Message();
            EXPECT_EQ(stored->GetSBBZ(), 2);
            EXPECT_EQ(stored->GetSBZT(), 5);
        } else {
            EXPECT_EQ(rc, -1);
            // The return value is -1 for every refusal; the authority's own code travels in the
            // error info, so 8001 gives rc -1 and Code() 8001.
            EXPECT_EQ(Code(), c.code);
            EXPECT_EQ(Message(), "局端拒绝：代码" + std::to_string(c.code));
            EXPECT_EQ(stored->GetSBBZ(), 1);
            EXPECT_EQ(stored->GetSBZT(), 0);
            // The UPDATE stored an empty SBSJ, which reads back as Min, so a refused attempt must
            // leave no declaration time behind.
            EXPECT_EQ(stored->GetSBSJ(), TDateTime::Min());
            EXPECT_EQ(stored->GetZTZT(), 3);
        }
        EXPECT_TRUE(Logged("申报结果:[" + std::to_string(c.code) + "]"));
    }
}

TEST_F(DeclareTest, ARefusalInTheMiddleKeepsEarlierRecordsAndLeavesLaterOnesAlone) {
    auto sep = GeneratedMonth("202609");
    auto oct = GeneratedMonth("202610");
    auto nov = GeneratedMonth("202611");
    ASSERT_TRUE(sep && oct && nov);
    // September takes 0 and is kept, October takes 8001 and ends the run, and the last 0 is never
    // used: two requests for three records.
    net_->answers = {0, 8001, 0};
    EXPECT_EQ(service_->Declare(Condition(0).get(), Select({sep, oct, nov}).get(), nullptr), -1);
    EXPECT_EQ(Code(), 8001);
    EXPECT_EQ(net_->sent.size(), 2u);
    EXPECT_EQ(Stored("202609")->GetZTZT(), 5);
    EXPECT_EQ(Stored("202610")->GetSBBZ(), 1);
    EXPECT_EQ(Stored("202610")->GetZTZT(), 3);
    auto last = Stored("202611");
    EXPECT_EQ(last->GetSBBZ(), 1);
    EXPECT_EQ(last->GetSBSJ(), TDateTime::Min());
    // Stays at 1 although two requests went out; the refused month does not add to it.
    EXPECT_EQ(ca_->declareCount, 1);
    EXPECT_TRUE(app_->contexts.empty());
}

TEST_F(DeclareTest, EmptySelectionIsRefusedByEveryDeclaration) {
    auto empty = Select({});
    auto condition = Condition(0);
    // Null and empty lists must give the same refusal. Mind the argument order: MediaDeclare_DSF
    // takes the list before the condition, the other two take the condition first.
    const std::function<int32_t()> calls[] = {
        [&] { return service_->Declare(condition.get(), empty.get(), nullptr); },
        [&] { return service_->Declare_CZTF(condition.get(), empty.get(), nullptr); },
        [&] { return service_->MediaDeclare_DSF(empty.get(), condition.get(), nullptr, host_.Dir()); },
        [&] { return service_->Declare(condition.get(), nullptr, nullptr); },
    };
    for (size_t i = 0; i < std::size(calls); ++i) {
        SCOPED_TRACE(i);
        // The calls share one service, so an error left by the previous round would otherwise
        // satisfy the checks below.
        service_->GetErrorInfo()->Clear();
        EXPECT_EQ(calls[i](), -1);
        EXPECT_EQ(Code(), 1);
        EXPECT_EQ(Message(), "申报失败。请选择待申报的申报表。");
    }
    EXPECT_TRUE(Logged("申报失败。请选择待申报的申报表。"));
    // The refusal has to come before any request is sent or anything is loaded.
    EXPECT_TRUE(net_->sent.empty());
    EXPECT_TRUE(jmxx_->loads.empty());
}

TEST_F(DeclareTest, WithdrawalNotYetProvidedSaysSo) {
    auto list = Select({});
    EXPECT_EQ(service_->DeclareCancel(list.get(), nullptr), -1);
    EXPECT_EQ(Code(), 1);
    EXPECT_EQ(Message(), "撤销功能尚未提供。");
}

TEST_F(DeclareTest, TheManagerHandsOutOneServiceAndAFreshCondition) {
    EXPECT_EQ(manager_->GetDeclareFeedback().get(), service_.get());
    auto c = service_->CreateCondition();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->GetSBQD(), 0);
    EXPECT_EQ(c->GetFKQD(), 0);
    EXPECT_EQ(c->GetFKPath(), "");
    c->SetFKPath("/媒体/反馈.zip");
    c->SetSBQD(2);
    // Properties are also reachable by name and come back as text, so the number 2 reads as "2".
    EXPECT_EQ(c->GetPropValueByName("FKPath"), "/媒体/反馈.zip");
    EXPECT_EQ(c->GetPropValueByName("SBQD"), "2");
    // Adding a property to the condition changes this count.
    EXPECT_EQ(c->GetPropCount(), 3);
}

}  // namespace
}  // namespace taxdecl::test
