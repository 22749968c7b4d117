// FeedBack: network feedback of every record that awaits it, through the
// service the host's declaration manager hands out.
#include <gtest/gtest.h>

#include "frame/f_Registry.h"
#include "tests/declare/feedback_fixture.h"

namespace taxdecl::test {
namespace {

// The library's classes registered with the host, as after ServicesInit:
// the host can then make its own declaration manager.
class FeedBackTest : public FeedbackTest {
protected:
    void SetUp() override {
        FeedbackTest::SetUp();
        RunInitProcs();
    }
    void TearDown() override {
        RunFinalProcs();
        FeedbackTest::TearDown();
    }
};

TEST_F(FeedBackTest, NothingAwaitingLeavesTheErrorRecordAlone) {
    Generated("202611");
    service_->GetErrorInfo()->SetError(7, "earlier");
    EXPECT_EQ(service_->FeedBack(nullptr), -1);
    EXPECT_EQ(Code(), 7);
    EXPECT_EQ(Message(), "earlier");
    EXPECT_TRUE(net_->sent.empty());
}

TEST_F(FeedBackTest, EveryAwaitingRecordIsAskedForInOneRequest) {
    auto aug = Declared("202608");
    auto sep = Declared("202609");
    auto oct = DeclaredOnMedia("202610");
    Generated("202611");
    ASSERT_TRUE(aug && sep && oct);
    // An accepted month with a void request awaiting the authority.
    Exec("UPDATE SBZB SET SBZT = 3 WHERE SDYF = '202608'");
    Exec("INSERT INTO SBZFXX (SBZBID, KJYWRID, WYSBH, QQID, SDYF, ZT) SELECT ID, KJYWRID, WYSBH, 'QQ-9', SDYF, 2 "
         "FROM SBZB WHERE SDYF = '202608'");
    Records()->ReloadDeclareInfoList();
    const std::string a = sep->GetWYSBH();
    net_->sent.clear();
    net_->answerFiles.push_back({FeedbackFile(a, Accepted(a, "180"))});
    ASSERT_EQ(service_->FeedBack(nullptr), 0) << Message();
    ASSERT_EQ(net_->sent.size(), 1u);
    EXPECT_EQ(net_->sent[0].wysbh, aug->GetWYSBH() + "," + a + "," + oct->GetWYSBH());
    EXPECT_EQ(net_->sent[0].voids, "QQ-9,N,N");
    EXPECT_EQ(Stored("202609")->GetSBZT(), 3);
    // The fixture's manager is not the host's: the outcome reached this
    // service's error record all the same.
    EXPECT_NE(ResultText().find("申报反馈信息：申报成功。"), std::string::npos);
}

TEST_F(FeedBackTest, TheHostsManagerRunsTheFeedbackOnItsOwnService) {
    auto rec = Declared("202611");
    host_.Host().Factory()->RegisterService(IDeclareManager::IID, manager_.get());
    ASSERT_EQ(DeclareManagerService().get(), manager_.get());
    const std::string n = rec->GetWYSBH();
    net_->answerFiles.push_back({FeedbackFile(n, Accepted(n, "180"))});
    ASSERT_EQ(service_->FeedBack(nullptr), 0) << Message();
    EXPECT_EQ(Stored("202611")->GetSBZT(), 3);
    EXPECT_NE(ResultText().find("申报反馈信息：申报成功。"), std::string::npos);
}

}  // namespace
}  // namespace taxdecl::test
