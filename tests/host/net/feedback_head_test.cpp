// The head of a feedback request carries the records' references and
// pending void requests; other transactions keep their head as it was.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/host/net/net_fixture.h"

namespace taxdecl::test {
namespace {

TEST_F(NetManagerTest, AFeedbackRequestNamesReferencesAndVoidRequests) {
    auto request = net_->NewRequest("6022");
    auto head = request->GetHead();
    head->SetWYSBH("W1,W2");
    head->SetFileName("W2.zip");
    head->SetFeedbackRefs("123,R-2");
    head->SetVoidRequests("N,QQ-7");
    EXPECT_EQ(head->GetFeedbackRefs(), "123,R-2");
    EXPECT_EQ(head->GetVoidRequests(), "N,QQ-7");
    request->GetFileList()->Add("W2.zip", WriteFile("q.xml", "<DZSBB/>"));
    ASSERT_EQ(net_->Send(request.get()), 0) << net_->GetErrorInfo()->GetErrorMsg();
    auto received = authority_.Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].path, "/tran/6022");
    const nlohmann::json expected = {{"tran_id", "6022"},        {"channel", "TAXDECL"},
                                     {"wysbh", "W1,W2"},         {"file_name", "W2.zip"},
                                     {"params", ""},             {"nsrsbh", "91330000000000001X"},
                                     {"feedback_refs", "123,R-2"}, {"void_requests", "N,QQ-7"}};
    EXPECT_EQ(nlohmann::json::parse(received[0].parts[0].content), expected);

    // The declaration's head has no such keys, even when they are set.
    auto declaration = Declaration({});
    declaration->GetHead()->SetFeedbackRefs("123");
    ASSERT_EQ(net_->Send(declaration.get()), 0);
    auto head6012 = nlohmann::json::parse(authority_.Received().back().parts[0].content);
    EXPECT_FALSE(head6012.contains("feedback_refs"));
    EXPECT_FALSE(head6012.contains("void_requests"));
}

}  // namespace
}  // namespace taxdecl::test
