// Declaring a batch of annual reports and applying the authority's
// feedback to them, against scripted answers.
#include "annual/f_12WSupport.h"
#include "frame/f_Gbk.h"
#include "tests/annual/annual_fixture.h"

namespace taxdecl::test {
namespace {

// Runs the service's declaring and feedback against a scripted network, net_, and a report store
// in memory. The tests set the answers or response files first, call the service, then look at
// what was sent, how the reports changed and what was stored.
class ManagerTest : public AnnualTest {
protected:
    // FK_<number>.zip holding a declaration-feedback document with one row
    // per (number, sfcg, fkxx).
    std::string FeedbackZip(const std::string& fileNumber,
                            const std::vector<std::tuple<std::string, int, std::string>>& rows) {
        std::string doc = "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<taxML>\r\n  <sbfkbody>\r\n";
        for (const auto& [number, sfcg, fkxx] : rows)
            doc += "    <sbfkmx>\r\n      <jywysbh>" + number + "</jywysbh>\r\n      <sfcg>" + std::to_string(sfcg) +
                   "</sfcg>\r\n      <fkxx>" + fkxx + "</fkxx>\r\n    </sbfkmx>\r\n";
        doc += "  </sbfkbody>\r\n</taxML>\r\n";
        // The counter gives each archive a directory of its own, so several archives for the same
        // number can exist side by side, as the failure table below needs.
        std::string dir = host_.Dir() + "fk" + std::to_string(++made_) + "/";
        std::filesystem::create_directories(dir);
        std::string member = dir + "sbfk_" + fileNumber + ".xml";
        std::ofstream(member, std::ios::binary) << *Utf8ToGbk(doc);
        // The archive is named after fileNumber while the rows carry their own numbers, which lets
        // a test make the two disagree.
        std::string zip = dir + "FK_" + fileNumber + ".zip";
        EXPECT_TRUE(HostBaseFuncs()->CompressFiles(member + "\r\n", zip));
        return zip;
    }
    std::string Head() {
        std::string path = host_.Dir() + "SB_HEAD.xml";
        std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"GBK\"?><taxML><head/></taxML>";
        return path;
    }
    // The text of the result file the last feedback recorded.
    std::string ResultText() {
        // After a successful feedback the error info carries the code ErrResultFile, and its
        // message is the path of the result file, not an error text.
        auto e = service_->GetErrorInfo();
        EXPECT_EQ(e->GetErrorCode(), ErrResultFile) << e->GetErrorMsg();
        return *GbkToUtf8(ReadAll(e->GetErrorMsg()));
    }
    int made_ = 0;
};

TEST_F(ManagerTest, DeclaresTheListAsOneBatch) {
    auto a = Report(1, 130000), b = Report(2, 140000), c = Report(3, 150000);
    auto list = ListOf({a, b, c});
    ASSERT_EQ(service_->Declare(Condition(0).get(), list.get(), nullptr), 0) << service_->GetErrorInfo()->GetErrorMsg();
    ASSERT_EQ(net_->sent.size(), 1u);
    const TSent& s = net_->sent[0];
    EXPECT_EQ(s.tranId, "6012");
    // The numbers are joined in list order, and the file is named after the first report alone.
    EXPECT_EQ(s.wysbh, a->wysbh + "," + b->wysbh + "," + c->wysbh);
    EXPECT_EQ(s.fileName, a->wysbh + ".zip");
    EXPECT_EQ(s.swjgdm, "13301000000");
    ASSERT_EQ(s.files.size(), 1u);
    EXPECT_EQ(s.files[0].first, a->wysbh + ".zip");
    std::string envelope = ReadAll(s.files[0].second);
    // The batch number is made by the service, so the test checks its length and that the envelope
    // repeats it in both places.
    EXPECT_EQ(s.sbpch.size(), 32u);
    EXPECT_NE(envelope.find("<tran_seq>" + s.sbpch + "</tran_seq>"), std::string::npos);
    EXPECT_NE(envelope.find("<name>sbpch</name>  <value>" + s.sbpch + "</value>"), std::string::npos);
    for (auto& r : {a, b, c}) {
        EXPECT_EQ(r->sbzt, 1);
        EXPECT_EQ(r->fsbz, 0);
    }
    EXPECT_EQ(manager_->store->stored.size(), 3u);
}

// Each of these answers must come back unchanged as the error code, with the report's state still
// 0 and nothing stored.
TEST_F(ManagerTest, UndeliveredAnswersLeaveEveryStateAsItWas) {
    for (int32_t code : {-1, 8001, 9001, 9002, 9999}) {
        // A fresh report for each code, so a state changed by one round cannot affect the next.
        auto a = Report(1, 130000);
        auto list = ListOf({a});
        net_->answers = {code};
        EXPECT_EQ(service_->Declare(Condition(0).get(), list.get(), nullptr), -1) << code;
        EXPECT_EQ(a->sbzt, 0) << code;
        EXPECT_EQ(service_->GetErrorInfo()->GetErrorCode(), code);
    }
    EXPECT_TRUE(manager_->store->stored.empty());
}

TEST_F(ManagerTest, AFailedStoreIsLoggedAndTheBatchGoesOn) {
    auto a = Report(1, 130000), b = Report(2, 140000);
    auto list = ListOf({a, b});
    // Storing the first report fails, yet Declare returns 0 and the second is stored: the batch
    // has already been sent, so one local failure must not stop the others.
    manager_->store->failing = {1};
    ASSERT_EQ(service_->Declare(Condition(0).get(), list.get(), nullptr), 0);
    EXPECT_EQ(manager_->store->stored, std::vector<std::string>{b->wysbh + ":1:1"});
    auto errors = host_.Debugger().Texts(TRecordingDebugger::Error);
    EXPECT_NE(
        std::find(errors.begin(), errors.end(), "申报，锁定[纳税人1][居民身份证][" + a->zzhm + "]纳税人申报表时失败。"),
        errors.end());
}

TEST_F(ManagerTest, NothingSelectedOrMediaChannel) {
    auto empty = MakeCom<TMemList>();
    EXPECT_EQ(service_->Declare(Condition(0).get(), empty.get(), nullptr), -1);
    EXPECT_EQ(service_->GetErrorInfo()->GetErrorMsg(), "申报失败。请选择待申报的申报表。");
    EXPECT_EQ(service_->Feedback(Condition(0).get(), empty.get(), nullptr), -1);
    EXPECT_EQ(service_->GetErrorInfo()->GetErrorMsg(), "请选择待反馈的报表。");
    auto a = Report(1, 130000);
    auto list = ListOf({a});
    // A first argument of 1 to Condition, or a second argument of 1 in the next call, selects the
    // case where the service reports success without sending anything or touching the report.
    EXPECT_EQ(service_->Declare(Condition(1).get(), list.get(), nullptr), 0);
    EXPECT_EQ(service_->Feedback(Condition(0, 1).get(), list.get(), nullptr), 0);
    EXPECT_TRUE(net_->sent.empty());
    EXPECT_EQ(a->sbzt, 0);
}

TEST_F(ManagerTest, FeedbackAppliesEachVerdict) {
    // Expected values per sfcg. For 0 the state becomes 3, the count goes from 1 to 2 and the
    // number is renewed to match; 1 only sets state 2. An unlisted value such as 7 is treated like
    // 2 and leaves the report in state 1.
    struct TCase {
        int sfcg;
        int sbzt, sbcs, fkbz;
        const char* suffix;
    } cases[] = {{0, 3, 2, 1, "_0_02"}, {1, 2, 1, 0, "_0_01"}, {2, 1, 1, 0, "_0_01"}, {7, 1, 1, 0, "_0_01"}};
    for (const auto& c : cases) {
        auto a = Report(1, 130000);
        // The report must already be declared, state 1, for its feedback to be asked for and
        // applied here.
        a->sbzt = 1;
        // Kept because the service may renew the number in place, and the expected one is built
        // from the old.
        std::string old = a->wysbh;
        auto list = ListOf({a});
        net_->responseFiles = {Head(), FeedbackZip(old, {{old, c.sfcg, "理由" + std::to_string(c.sfcg)}})};
        ASSERT_EQ(service_->Feedback(Condition(0).get(), list.get(), nullptr), 0)
            << c.sfcg << service_->GetErrorInfo()->GetErrorMsg();
        EXPECT_EQ(a->sbzt, c.sbzt) << c.sfcg;
        EXPECT_EQ(a->sbcs, c.sbcs) << c.sfcg;
        EXPECT_EQ(a->fkbz, c.fkbz) << c.sfcg;
        // Cuts the last five characters, _0_01, and adds the expected ending, so the rest of the
        // number must stay the same.
        EXPECT_EQ(a->wysbh, old.substr(0, old.size() - 5) + c.suffix) << c.sfcg;
        EXPECT_EQ(a->sbfkxx, "理由" + std::to_string(c.sfcg));
        std::string text = ResultText();
        EXPECT_NE(text.find("姓名[纳税人1] 证照类型[居民身份证] 证照号码[" + a->zzhm + "]"), std::string::npos) << text;
        EXPECT_NE(text.find("申报年度【2026】"), std::string::npos);
        EXPECT_NE(text.find("申报反馈信息：理由" + std::to_string(c.sfcg)), std::string::npos);
    }
    // Every case sends the same kind of request, so only the last one is examined.
    const TSent& s = net_->sent.back();
    EXPECT_EQ(s.tranId, "6022");
    ASSERT_EQ(s.files.size(), 1u);
    EXPECT_EQ(std::filesystem::path(s.files[0].second).filename().string().rfind("Request_6022_", 0), 0u);
}

// A response without an archive for the report is still a success: the state stays 1, the result
// file is empty and nothing is stored.
TEST_F(ManagerTest, OnlyTheHeadLeavesEveryReportAlone) {
    auto a = Report(1, 130000);
    a->sbzt = 1;
    auto list = ListOf({a});
    net_->responseFiles = {Head()};
    ASSERT_EQ(service_->Feedback(Condition(0).get(), list.get(), nullptr), 0);
    EXPECT_EQ(a->sbzt, 1);
    EXPECT_EQ(ResultText(), "");
    EXPECT_TRUE(manager_->store->stored.empty());
}

TEST_F(ManagerTest, FeedbackFailures) {
    auto a = Report(1, 130000), other = Report(2, 130000);
    a->sbzt = 1;
    auto list = ListOf({a});
    // The cases are an archive for a report not asked about, an sfcg of 6 that needs a new number,
    // an archive with the right name but another report's row inside, and one without rows. Only
    // the first is reported as ErrUserAction.
    struct TCase {
        std::vector<std::string> files;
        int32_t code;
        std::string message;
    } cases[] = {
        {{FeedbackZip(other->wysbh, {{other->wysbh, 1, "ok"}})},
         ErrUserAction,
         "本地校验信息：局端反馈信息与本次申报信息不符，请与技术支持人员联系。"},
        // A void that fails (this manager makes no new number) fails the run.
        {{FeedbackZip(a->wysbh, {{a->wysbh, 6, "作废"}})},
         ErrCodeException,
         "[T12WDeclareFeedMgr.DoInvalidAmendObjects]生成唯一申报号失败。"},
        {{FeedbackZip(a->wysbh, {{other->wysbh, 1, "ok"}})}, ErrCodeException, "校验出错，反馈和本地WYSBH不匹配。"},
        {{FeedbackZip(a->wysbh, {})}, ErrCodeException, "处理申报反馈信息出错。具体信息：申报反馈文件非法。"},
    };
    for (const auto& c : cases) {
        net_->responseFiles = c.files;
        EXPECT_EQ(service_->Feedback(Condition(0).get(), list.get(), nullptr), -1);
        EXPECT_EQ(service_->GetErrorInfo()->GetErrorCode(), c.code);
        EXPECT_EQ(service_->GetErrorInfo()->GetErrorMsg(), c.message);
        // The same report serves all the cases, so each failure must leave its state at 1 for the
        // next one.
        EXPECT_EQ(a->sbzt, 1);
    }
    // Here the exchange itself fails, and its code is passed on as it is.
    net_->responseFiles = {};
    net_->answers = {9001};
    EXPECT_EQ(service_->Feedback(Condition(0).get(), list.get(), nullptr), -1);
    EXPECT_EQ(service_->GetErrorInfo()->GetErrorCode(), 9001);
}

TEST_F(ManagerTest, FeedbackRequestEscapesAndKeepsEveryCharacter) {
    // Covers the quote, ampersand and angle brackets, and an emoji that GBK cannot encode and that
    // must therefore be written as the reference &#x1F600;.
    Exec("UPDATE KJYWRXX SET KJYWRMC = '甲\"乙&<丙>😀'");
    std::string path;
    ASSERT_EQ(service_->BuildHQFKQQ(path), 0);
    std::string text = *GbkToUtf8(ReadAll(path));
    EXPECT_EQ(text,
              "<?xml version=\"1.0\" encoding=\"GBK\"?><DZSBB>  <QQIDFK>    <BTXX KJYWRBM=\"91330100MA00000001\" "
              "KJYWRMC=\"甲&quot;乙&amp;&lt;丙&gt;&#x1F600;\" SWDJZH=\"330100000000001\" FFYF=\"\" QQRQ=\"20270301\" "
              "WJLX=\"20\" FILEVERSION=\"1.02\" />    <QQID></QQID>    <SLID></SLID>    <SBLX></SBLX>    "
              "<SBCS></SBCS>  </QQIDFK></DZSBB>");
}

TEST(AnnualNumber, RenewalReplacesTheLastTwoFields) {
    const std::string base = "SB0627_91330100MA00000001_20270301090000000";
    // The last field is padded to two digits but may grow: 2 gives 02 and 100 gives 100. The field
    // before it is replaced by the second argument, as in _1_101.
    EXPECT_EQ(annual::RenewWysbh(base + "_0_01", 0, 2), base + "_0_02");
    EXPECT_EQ(annual::RenewWysbh(base + "_0_99", 0, 100), base + "_0_100");
    EXPECT_EQ(annual::RenewWysbh(base + "_0_100", 1, 101), base + "_1_101");
    // A number without the expected fields, or a count of 0, gives no result instead of a
    // malformed number.
    EXPECT_EQ(annual::RenewWysbh("abc", 0, 2), std::nullopt);
    EXPECT_EQ(annual::RenewWysbh(base + "_0_01", 0, 0), std::nullopt);
}

TEST_F(ManagerTest, EnableChecksFollowStateAndType) {
    auto r = Report(1, 1);
    // In these rows amending needs state 2, revoking needs state 0 with sblx 1, and voiding needs
    // sblx 1 with state 0 or 2; a report in state 1 allows none of them.
    const struct {
        int sbzt, sblx;
        bool amend, revoke, invalid;
    } cases[] = {
        {2, 0, true, false, false}, {0, 1, false, true, true}, {2, 1, true, false, true}, {1, 0, false, false, false}};
    for (const auto& c : cases) {
        r->sbzt = c.sbzt;
        r->sblx = c.sblx;
        EXPECT_EQ(service_->AmendObjectsEnable(r.get()), c.amend);
        EXPECT_EQ(service_->RevokeAmendObjectsEnable(r.get()), c.revoke);
        EXPECT_EQ(service_->InvalidAmendObjectsEnable(r.get()), c.invalid);
    }
}

}  // namespace
}  // namespace taxdecl::test
