// The cloud context of a record and its sending after a network run.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/declare/declare_fixture.h"

namespace taxdecl::test {
namespace {

// Tests the JSON that tells the companion app about a declaration, and when it is sent.
// BuildSBInfoContext() is called directly to check keys, amounts and state codes, while the later
// tests run the whole declaration and look at what the app received. Records are put into a state
// by setting SBBZ, SBZT and SBQD and storing them, after which ZTZT gives the combined state that
// the code for the app is derived from.
TEST_F(DeclareTest, ContextFollowsTheTemplateAndStaysValidJson) {
    // A quote and a backslash in the name would break the JSON if it were pasted into the template
    // without escaping.
    Exec("UPDATE KJYWRXX SET KJYWRMC = '测试\"引号\\单位' WHERE KJYWRID = " + std::to_string(agentId_));
    auto rec = Records()->GetOrCreateDeclareInfo("202611", "SB0603");
    ASSERT_TRUE(rec);
    rec->SetYKKJE(*Currency::Parse("1234.56"));
    rec->SetSBBZ(2);
    rec->SetSBZT(1);
    ASSERT_EQ(Records()->StoreDeclareInfo(rec.get(), false, 0), 0);
    ASSERT_EQ(rec->GetZTZT(), 6);
    std::string context;
    auto* impl = static_cast<TDeclareFeedbackBase*>(service_.get());
    ASSERT_EQ(impl->BuildSBInfoContext(rec.get(), context), 0);
    // ordered_json keeps the keys as they stand in the text. The plain json type sorts them, and
    // the comparison of the key order would prove nothing.
    auto doc = nlohmann::ordered_json::parse(context);
    std::vector<std::string> keys;
    for (auto it = doc.begin(); it != doc.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"djxh", "nsrsbh", "qymc", "skssq", "allowView", "dllx", "grdlmc",
                                              "dljgdm", "dljgmc", "sjly", "sbinfos"}));
    EXPECT_EQ(doc["qymc"], "测试\"引号\\单位");
    EXPECT_EQ(doc["djxh"], "10113301000000000001");
    EXPECT_EQ(doc["nsrsbh"], kAgentSbh);
    EXPECT_EQ(doc["skssq"], "202611");
    EXPECT_EQ(doc["sjly"], "1");
    ASSERT_EQ(doc["sbinfos"].size(), 1u);
    auto info = doc["sbinfos"][0];
    std::vector<std::string> infoKeys;
    for (auto it = info.begin(); it != info.end(); ++it) infoKeys.push_back(it.key());
    EXPECT_EQ(infoKeys,
              (std::vector<std::string>{"sbzldm", "sbzlmc", "sbse", "sbzt", "sbztmc", "kkzt", "kkztmc"}));
    EXPECT_EQ(info["sbzldm"], "SB0603");
    EXPECT_EQ(info["sbzlmc"], "个人所得税(" + rec->GetBBMC() + ")");
    EXPECT_EQ(info["sbse"], "1234.56");
    // The combined state 6 becomes the app's code 3, sent as text.
    EXPECT_EQ(info["sbzt"], "3");
    EXPECT_EQ(info["sbztmc"], rec->GetSBZTMC());
    EXPECT_EQ(info["kkzt"], "");
    // The context must be a single line.
    EXPECT_EQ(context.find('\n'), std::string::npos);
}

TEST_F(DeclareTest, AmountIsTheShortestDecimalAndStateMapsToTheAppsCode) {
    struct TCase {
        const char* ykkje;
        int sbbz, sbzt, sbqd, ztzt;
        const char* sbse;
        // The code expected for the app, as opposed to sbzt, which is an input of the record.
        int32_t sbzt_;
    };
    // The state codes run as follows: ZTZT 5 and 6 give 3, 7 and 8 give 4, 4 gives 9, 99 gives 8,
    // and 3 and 0 give -1. Amounts carry no padding, so 1234.5 stays 1234.5 and 100 has no decimal
    // point.
    const TCase cases[] = {
        {"1234.5", 1, 0, 0, 3, "1234.5", -1}, {"100", 2, 0, 1, 4, "100", 9},  {"0", 2, 0, 0, 5, "0", 3},
        {"0.01", 2, 1, 0, 6, "0.01", 3},     {"7", 2, 3, 0, 7, "7", 4},      {"8", 2, 4, 0, 8, "8", 4},
        {"9", 3, 0, 0, 99, "9", 8},          {"10", 0, 0, 0, 0, "10", -1},
    };
    auto* impl = static_cast<TDeclareFeedbackBase*>(service_.get());
    auto rec = Records()->GetOrCreateDeclareInfo("202611", "SB0603");
    ASSERT_TRUE(rec);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ykkje);
        // One record is reused, so every row sets the amount and the three state fields; a value
        // left out would carry over from the row before.
        rec->SetYKKJE(*Currency::Parse(c.ykkje));
        rec->SetSBBZ(c.sbbz);
        rec->SetSBZT(c.sbzt);
        rec->SetSBQD(c.sbqd);
        ASSERT_EQ(Records()->StoreDeclareInfo(rec.get(), false, 0), 0);
        ASSERT_EQ(rec->GetZTZT(), c.ztzt);
        std::string context;
        ASSERT_EQ(impl->BuildSBInfoContext(rec.get(), context), 0);
        auto doc = nlohmann::json::parse(context);
        EXPECT_EQ(doc["sbinfos"][0]["sbse"], c.sbse);
        EXPECT_EQ(doc["sbinfos"][0]["sbzt"], std::to_string(c.sbzt_));
    }
    // Starts with old text to show that a null record clears the output as well as returning -1.
    std::string context = "old";
    EXPECT_EQ(impl->BuildSBInfoContext(nullptr, context), -1);
    EXPECT_EQ(context, "");
    EXPECT_EQ(TDeclareFeedbackBase::SBInfoCloudState(nullptr), -1);
}

TEST_F(DeclareTest, ANetworkRunSendsOneContextPerRecordUnlessSyncIsOff) {
    auto oct = GeneratedMonth("202610");
    auto nov = GeneratedMonth("202611");
    ASSERT_TRUE(oct && nov);
    Set("SyncOff", "1");
    // Turning the sync off must not affect the declaration itself, which still succeeds.
    ASSERT_EQ(service_->Declare(Condition(0).get(), Select({nov}).get(), nullptr), 0) << Message();
    EXPECT_TRUE(app_->contexts.empty());

    Set("SyncOff", "0");
    // November goes out for the second time here and still gets its context. The contexts arrive
    // in the order of the selection.
    ASSERT_EQ(service_->Declare(Condition(0).get(), Select({oct, nov}).get(), nullptr), 0) << Message();
    ASSERT_EQ(app_->contexts.size(), 2u);
    auto first = nlohmann::json::parse(app_->contexts[0]);
    auto second = nlohmann::json::parse(app_->contexts[1]);
    EXPECT_EQ(first["skssq"], "202610");
    EXPECT_EQ(second["skssq"], "202611");
    EXPECT_EQ(first["sbinfos"][0]["sbzt"], "3");
}

TEST_F(DeclareTest, AMediaRunSendsNoContext) {
    auto nov = GeneratedMonth("202611");
    ASSERT_TRUE(nov);
    // Condition(1) selects media. The run succeeds, so an empty list means that this path sends
    // nothing, not that it stopped early.
    ASSERT_EQ(service_->Declare(Condition(1).get(), Select({nov}).get(), nullptr), 0) << Message();
    EXPECT_TRUE(app_->contexts.empty());
}

}  // namespace
}  // namespace taxdecl::test
