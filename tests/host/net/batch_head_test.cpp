// The head of an annual batch request: its batch number and tax-office
// code go on the wire under their own keys, and only when set.
#include <nlohmann/json.hpp>

#include "tests/host/net/net_fixture.h"

namespace taxdecl::test {
namespace {

TEST_F(NetManagerTest, BatchNumberAndTaxOfficeGoInTheHeadWhenSet) {
    auto request = Declaration({});
    request->GetHead()->SetWYSBH("SB0627_A_1_0_01,SB0627_A_2_0_01");
    request->GetHead()->SetSBPCH("B0E1C2D3");
    request->GetHead()->SetSWJGDM("13301060000");
    EXPECT_EQ(request->GetHead()->GetSBPCH(), "B0E1C2D3");
    EXPECT_EQ(request->GetHead()->GetSWJGDM(), "13301060000");
    ASSERT_EQ(net_->Send(request.get()), 0) << net_->GetErrorInfo()->GetErrorMsg();
    ASSERT_EQ(net_->Send(Declaration({}).get()), 0);
    auto received = authority_.Received();
    ASSERT_EQ(received.size(), 2u);
    auto batch = nlohmann::json::parse(received[0].parts.at(0).content);
    EXPECT_EQ(batch["wysbh"], "SB0627_A_1_0_01,SB0627_A_2_0_01");
    EXPECT_EQ(batch["sbpch"], "B0E1C2D3");
    EXPECT_EQ(batch["swjgdm"], "13301060000");
    auto single = nlohmann::json::parse(received[1].parts.at(0).content);
    EXPECT_FALSE(single.contains("sbpch"));
    EXPECT_FALSE(single.contains("swjgdm"));
}

}  // namespace
}  // namespace taxdecl::test
