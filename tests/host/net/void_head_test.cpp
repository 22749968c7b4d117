// The head of a void request: the id of the void request it carries goes
// on the wire under its own key, and only when set; the void transaction
// names the void channel.
#include <nlohmann/json.hpp>

#include "frame/f_SettingKeys.h"
#include "tests/host/net/net_fixture.h"

namespace taxdecl::test {
namespace {

TEST_F(NetManagerTest, AVoidRequestNamesItsRequestIdInTheHead) {
    auto request = net_->NewRequest("6047");
    request->GetHead()->SetWYSBH("SB0603_A_20261115100000001_0_01");
    request->GetHead()->SetFileName("technic_file_KJSDSBGB.xml");
    request->GetHead()->SetRequestId("0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(request->GetHead()->GetRequestId(), "0123456789ABCDEF0123456789ABCDEF");
    ASSERT_EQ(net_->Send(request.get()), 0) << net_->GetErrorInfo()->GetErrorMsg();
    ASSERT_EQ(net_->Send(Declaration({}).get()), 0);
    auto received = authority_.Received();
    ASSERT_EQ(received.size(), 2u);
    auto head = nlohmann::json::parse(received[0].parts.at(0).content);
    EXPECT_EQ(head["tran_id"], "6047");
    EXPECT_EQ(head["request_id"], "0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(head["file_name"], "technic_file_KJSDSBGB.xml");
    auto declaration = nlohmann::json::parse(received[1].parts.at(0).content);
    EXPECT_FALSE(declaration.contains("request_id"));
}

}  // namespace
}  // namespace taxdecl::test
