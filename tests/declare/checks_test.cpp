// The checks before declaring and the unified-payment declaration.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/declare/declare_fixture.h"

namespace taxdecl::test {
namespace {

// Tests what happens around a declaration run: the checks that come before it and the difference
// between normal and unified payment. The service gets replaceable partners for tax reduction,
// health insurance, network and companion app, which record their calls and give preset answers.
// The tests set an answer, run Declare, Declare_CZTF or MediaDeclare_DSF, then compare the
// recorded calls, the error and the stored state. Several tests use one service for two runs,
// because the unified flag is kept in it between calls.
TEST_F(DeclareTest, AFailedCheckStopsBeforeAnythingIsLockedAndCopiesTheManagersError) {
    struct TCase {
        const char* what;
        bool jmxxPasses;
        int32_t syjkbxAnswer;
        int32_t code;
        std::string message;
        // Number of health insurance checks expected. It is 0 when the tax reduction check fails,
        // which shows that this check runs first and ends the run.
        size_t healthChecks;
    };
    const TCase cases[] = {
        {"tax reduction", false, 0, 2004001, "减免信息检查未通过：202611", 0},
        {"health insurance", true, 3, 2005001, "商业健康保险检查未通过：202611", 1},
    };
    // One record serves both cases, since a failed check must leave it in state 3, ready for
    // another try.
    auto rec = GeneratedMonth("202611");
    ASSERT_TRUE(rec);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        jmxx_->pass = c.jmxxPasses;
        syjkbx_->answer = c.syjkbxAnswer;
        // The recorder lives on from case to case; without this the second count would include
        // earlier calls.
        syjkbx_->checks.clear();
        EXPECT_EQ(service_->Declare(Condition(0).get(), Select({rec}).get(), nullptr), -1);
        EXPECT_EQ(Code(), c.code);
        EXPECT_EQ(Message(), c.message);
        EXPECT_EQ(syjkbx_->checks.size(), c.healthChecks);
        EXPECT_EQ(Stored("202611")->GetZTZT(), 3);
        EXPECT_TRUE(net_->sent.empty());
    }
}

TEST_F(DeclareTest, EachNewMonthIsLoadedOnceAndTheCategoryFollowsTheBIMSSwitch) {
    // loads and checks hold the recorded calls as the month, a bar and the argument. An empty
    // right side means that an empty argument was passed.
    struct TCase {
        const char* what;
        bool bims, cztf;
        std::vector<std::string> loads, checks;
        size_t healthChecks;
    };
    auto oct = Records()->GetOrCreateDeclareInfo("202610", "SB0603");
    auto nov = Records()->GetOrCreateDeclareInfo("202611", "SB0603");
    ASSERT_TRUE(oct && nov);
    // The selection is October twice and November once. Loading happens once for a new month,
    // giving two loads, while the check runs for each record, giving three. BIMS empties the
    // category, but unified payment keeps SB0603 even under BIMS, loads with AllCompany=1; and
    // makes no health insurance checks.
    const TCase cases[] = {
        {"normal", false, false, {"202610|", "202611|"}, {"202610|SB0603", "202610|SB0603", "202611|SB0603"}, 3},
        {"BIMS", true, false, {"202610|", "202611|"}, {"202610|", "202610|", "202611|"}, 3},
        {"unified payment under BIMS",
         true,
         true,
         {"202610|AllCompany=1;", "202611|AllCompany=1;"},
         {"202610|SB0603", "202610|SB0603", "202611|SB0603"},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Set(setting::BIMSMode, c.bims ? "1" : "0");
        jmxx_->loads.clear();
        jmxx_->checks.clear();
        syjkbx_->checks.clear();
        // A failing network send ends the run right after the checks.
        net_->answers = {8001};
        auto list = Select({oct, oct, nov});
        // The results of the two calls below are not looked at, as the send is meant to fail. What
        // counts is which calls came before it.
        auto condition = Condition(0);
        if (c.cztf)
            service_->Declare_CZTF(condition.get(), list.get(), nullptr);
        else
            service_->Declare(condition.get(), list.get(), nullptr);
        EXPECT_EQ(jmxx_->loads, c.loads);
        EXPECT_EQ(jmxx_->checks, c.checks);
        EXPECT_EQ(syjkbx_->checks.size(), c.healthChecks);
    }
}

TEST_F(DeclareTest, UnifiedPaymentOnMediaIsRefusedAndChangesNothing) {
    auto rec = GeneratedMonth("202611");
    ASSERT_TRUE(rec);
    auto* impl = static_cast<TDeclareFeedbackBase*>(service_.get());
    EXPECT_FALSE(impl->IsCZTF());
    EXPECT_EQ(service_->Declare_CZTF(Condition(1).get(), Select({rec}).get(), nullptr), -1);
    // The flag is set even though the run was refused, so a later normal run has to clear it.
    EXPECT_TRUE(impl->IsCZTF());
    EXPECT_EQ(Code(), 1);
    EXPECT_EQ(Message(), "财政统发暂时不支持介质申报。");
    EXPECT_TRUE(Logged("财政统发暂时不支持介质申报。"));
    auto stored = Stored("202611");
    EXPECT_EQ(stored->GetZTZT(), 3);
    // The minimum date stands for no declaration time. Together with state 3 it shows that the
    // record was not touched.
    EXPECT_EQ(stored->GetSBSJ(), TDateTime::Min());
    EXPECT_TRUE(ca_->saves.empty());
    EXPECT_TRUE(ca_->countsSet.empty());
    EXPECT_FALSE(std::filesystem::exists(WorkDir() + rec->GetWYSBH() + "00040.zip"));
}

// The files only a normal package has (agent information, health
// insurance) show which form the generator built.
TEST_F(DeclareTest, ANormalDeclarationAfterAUnifiedOneThroughTheSameServiceIsNormal) {
    auto oct = GeneratedMonth("202610");
    auto nov = GeneratedMonth("202611");
    ASSERT_TRUE(oct && nov);
    auto* impl = static_cast<TDeclareFeedbackBase*>(service_.get());
    // Looks for the progress text in place of opening the package. The text must appear exactly
    // once, so a file written twice would count as wrong too.
    auto agentFileWritten = [](const TRecordingView& view) {
        return std::count(view.texts.begin(), view.texts.end(), "正在组织企业信息文件") == 1;
    };

    auto unifiedView = MakeCom<TRecordingView>();
    ASSERT_EQ(service_->Declare_CZTF(Condition(0).get(), Select({oct}).get(), unifiedView.get()), 0) << Message();
    EXPECT_TRUE(impl->IsCZTF());
    EXPECT_FALSE(agentFileWritten(*unifiedView));

    auto normalView = MakeCom<TRecordingView>();
    ASSERT_EQ(service_->Declare(Condition(0).get(), Select({nov}).get(), normalView.get()), 0) << Message();
    // Declare has to reset the flag left by the unified run. If it stayed set, the November
    // package would lack the agent file.
    EXPECT_FALSE(impl->IsCZTF());
    EXPECT_TRUE(agentFileWritten(*normalView));
    ASSERT_EQ(net_->sent.size(), 2u);
    EXPECT_EQ(Stored("202611")->GetZTZT(), 5);
    // A normal declaration goes to the companion app, the unified one not.
    EXPECT_EQ(app_->contexts.size(), 1u);
}

TEST_F(DeclareTest, AMediaExportAfterAUnifiedDeclarationIsNormal) {
    auto oct = GeneratedMonth("202610");
    auto nov = GeneratedMonth("202611");
    ASSERT_TRUE(oct && nov);
    auto* impl = static_cast<TDeclareFeedbackBase*>(service_.get());
    ASSERT_EQ(service_->Declare_CZTF(Condition(0).get(), Select({oct}).get(), nullptr), 0) << Message();
    auto view = MakeCom<TRecordingView>();
    const std::string dir = WorkDir() + "export";
    std::filesystem::create_directories(dir);
    // This entry point takes the selection before the condition, the reverse of Declare, and needs
    // its own reset of the unified flag.
    ASSERT_EQ(service_->MediaDeclare_DSF(Select({nov}).get(), Condition(1).get(), view.get(), dir), 0) << Message();
    EXPECT_FALSE(impl->IsCZTF());
    EXPECT_EQ(std::count(view->texts.begin(), view->texts.end(), "正在组织企业信息文件"), 1);
}

TEST_F(DeclareTest, UnifiedPaymentOverTheNetworkSendsNoCloudContext) {
    auto rec = GeneratedMonth("202611");
    ASSERT_TRUE(rec);
    EXPECT_EQ(service_->Declare_CZTF(Condition(0).get(), Select({rec}).get(), nullptr), 0) << Message();
    EXPECT_EQ(net_->sent.size(), 1u);
    EXPECT_EQ(Stored("202611")->GetZTZT(), 5);
    // The record was sent and reached state 5, so the missing context is due to unified payment
    // and not to a failed run.
    EXPECT_TRUE(app_->contexts.empty());
}

}  // namespace
}  // namespace taxdecl::test
