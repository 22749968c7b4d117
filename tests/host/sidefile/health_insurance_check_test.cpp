// The host's check of a month's commercial health insurance before the
// month is declared.
#include <gtest/gtest.h>

#include "frame/f_HostAccess.h"
#include "host/config/f_SysConfig.h"
#include "host/db/f_FaultDB.h"
#include "host/sidefile/f_SYJKBXManager.h"
#include "tests/support/run_process.h"
#include "tests/support/test_host.h"

namespace taxdecl::test {
namespace {

// SetUp registers taxpayers 11 and 12 for agent 1 and taxpayer 21 for agent 2, and Premium adds
// rows that the check is to match against them. CheckMonth takes no agent, so the expected results
// hold only while agent 1 is the host's current agent.
class HealthInsuranceCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        Exec("INSERT INTO KJYWRXX (KJYWRID, KJYWRMC, NSRSBH) VALUES (1, '测试单位', '91330000000000001X'),"
             " (2, '其他单位', '91330000000000002X')");
        Exec("INSERT INTO NSRJCXXZB (KJYWRID, NSRID, XM, ZZLX, ZZHM) VALUES (1, 11, '张三', '201', '330100'),"
             " (1, 12, '李四', '201', '330200'), (2, 21, '王五', '201', '330300')");
    }

    // ASSERT_TRUE in a void helper returns from the helper alone: a failed statement marks the
    // test as failed, but the caller carries on with its next line.
    void Exec(const std::string& sql) {
        auto cmd = host_.Host().DB()->NewCommand(sql);
        ASSERT_TRUE(cmd->Execute()) << sql << ": " << cmd->LastError();
    }

    // A premium row of agent 1 unless said otherwise.
    void Premium(int nsrid, const std::string& xm, double bqkcje, const std::string& sdyf = "202611",
                 int kjywrid = 1) {
        // ZZHM is built from the taxpayer id, so id 99 gives Z99, the number quoted in the
        // expected message. It differs from the ZZHM that SetUp stores for taxpayers 11 and 12, so
        // the passing cases also show that a person is not matched by document number.
        auto cmd = host_.Host().DB()->NewCommand(
            "INSERT INTO SYJKBXXX (KJYWRID, SDYF, NSRID, XM, ZZLX, ZZHM, NDBF, YDBF, BQKCJE) "
            "VALUES (:K, :M, :N, :XM, '201', 'Z' || :N, 2400, 200, :B)");
        cmd->SetParamInteger("K", kjywrid);
        cmd->SetParamText("M", sdyf);
        cmd->SetParamInteger("N", nsrid);
        cmd->SetParamText("XM", xm);
        cmd->SetParamFloat("B", bqkcje);
        ASSERT_TRUE(cmd->Execute()) << cmd->LastError();
    }

    ScopedHost host_;
};

TEST_F(HealthInsuranceCheckTest, EachPersonMustBeATaxpayerWithinTheMonthlyLimit) {
    struct TRow {
        int nsrid;
        std::string xm;
        double bqkcje;
    };
    struct Case {
        std::string what;
        std::vector<TRow> rows;
        int32_t result;
        std::string message;
    };
    // The limit applies to a person's sum over the month: 120.5 + 79.5 = 200.00 passes, while 150
    // + 60 = 210.00 fails although neither policy is over 200 and another person's row lies
    // between them.
    const std::vector<Case> cases = {
        {"no rows", {}, 0, ""},
        {"at the limit", {{11, "张三", 200}, {12, "李四", 0}}, 0, ""},
        {"two policies within the limit", {{11, "张三", 120.5}, {11, "张三", 79.5}}, 0, ""},
        {"one policy over the limit", {{12, "李四", 100}, {11, "张三", 200.01}}, 1,
         "所得月份[202611]纳税人[张三]的商业健康保险本期扣除金额合计200.01元，超过每月200.00元的限额。"},
        {"two policies over the limit", {{11, "张三", 150}, {12, "李四", 10}, {11, "张三", 60}}, 1,
         "所得月份[202611]纳税人[张三]的商业健康保险本期扣除金额合计210.00元，超过每月200.00元的限额。"},
        {"not a taxpayer", {{11, "张三", 100}, {99, "赵六", 100}}, 1,
         "所得月份[202611]商业健康保险信息中的[赵六]（证照号码Z99）不是本扣缴义务人的纳税人，请检查后再申报。"},
        {"another agent's taxpayer", {{21, "王五", 100}}, 1,
         "所得月份[202611]商业健康保险信息中的[王五]（证照号码Z21）不是本扣缴义务人的纳税人，请检查后再申报。"},
        {"negative deduction", {{12, "李四", -1}}, 1, "所得月份[202611]纳税人[李四]的商业健康保险本期扣除金额不能为负数。"},
    };
    auto manager = SYJKBXManager();
    ASSERT_TRUE(manager);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Exec("DELETE FROM SYJKBXXX");
        // Rows of another month and of another agent never count.
        Premium(11, "张三", 500, "202610");
        // Person 99 is no taxpayer and 500 is over the limit, so if this row counted, even the
        // case without rows would fail.
        Premium(99, "赵六", 500, "202611", 2);
        for (const auto& r : c.rows) Premium(r.nsrid, r.xm, r.bqkcje);
        // A broken rule returns 1 and a failed read returns -1, but both leave error code 1, so
        // only the return value tells them apart.
        EXPECT_EQ(manager->CheckMonth("202611"), c.result);
        EXPECT_EQ(manager->GetErrorInfo()->GetErrorCode(), c.result == 0 ? 0 : 1);
        EXPECT_EQ(manager->GetErrorInfo()->GetErrorMsg(), c.message);
    }
}

TEST_F(HealthInsuranceCheckTest, UnreadableRowsFailTheCheck) {
    auto manager = SYJKBXManager();
    host::TFaultPlan plan;
    plan.failOpenAt = 1;
    auto db = host_.Host().DB();
    host_.Host().ReplaceDB(host::MakeFaultDB(db, &plan));
    // The premium table is empty here, and an empty month passes with 0; the -1 shows that a
    // failed read is not taken for a month without rows.
    EXPECT_EQ(manager->CheckMonth("202611"), -1);
    EXPECT_EQ(manager->GetErrorInfo()->GetErrorCode(), 1);
    EXPECT_NE(manager->GetErrorInfo()->GetErrorMsg().find("校验商业健康保险信息失败："), std::string::npos);
    // host_ outlives this test body and the plan does not, so the plain database goes back before
    // the plan is destroyed.
    host_.Host().ReplaceDB(db);
}

TEST(HealthInsuranceSampleTest, TheCommandsSampleDataPasses) {
    TTempDir dir;
    std::string dbPath = dir.Path() + "sample.db";
    auto r = RunProcess({TAXDECL_CLI_PATH, "--db", dbPath, "init", "--sample", "--month", "202611"},
                        {{"TAXDECL_HOME", dir.Path()}});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    host::THostOptions options;
    options.dbPath = dbPath;
    options.dataDir = dir.Path();
    options.publish = false;
    std::string error;
    auto host = host::THost::Open(options, error);
    ASSERT_TRUE(host) << error;
    auto q = host->DB()->NewQuery("SELECT COUNT(*) FROM SYJKBXXX WHERE SDYF = '202611'");
    ASSERT_TRUE(q->Open());
    // Without this count the test could pass on nothing, because CheckMonth returns 0 for a month
    // that has no rows.
    EXPECT_GT(q->AsInteger(0), 0) << "the sample has health insurance rows";
    auto manager = MakeCom<host::TSYJKBXManager>(host->Global());
    EXPECT_EQ(manager->CheckMonth("202611"), 0) << manager->GetErrorInfo()->GetErrorMsg();
}

}  // namespace
}  // namespace taxdecl::test
