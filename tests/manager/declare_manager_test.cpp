// The declaration manager against the reference host: its services, the
// generation of one record with the text the user sees, and the checks.
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "frame/f_Registry.h"
#include "tests/manager/manager_fixture.h"

namespace taxdecl::test {
namespace {

// Drives the declaration manager the way a host screen would: rows go into the database, a record
// is fetched for a month and category, GenerateDeclareData runs on it, and the outcome is read
// back. An outcome has several faces that must agree: the returned flag, the text in SCXX, the
// stages opened on the view and the state of the stored record. An ordinary record passes
// verification (0 to 50) and then generation (50 to 100), while in BIMS mode one aggregate record
// runs several categories in turn. The remaining tests cover the services the manager keeps, its
// frames, its registration and HasDeclare. The constant is the line that opens the failure texts
// for 202611.
const char* const kMonthLine = "生成申报数据的所得月份：2026年11月";

TEST_F(ManagerTest, SecondRequestReturnsTheSameGenerationServiceWithoutASecondInit) {
    auto first = manager_->GetGenerateReportData();
    ASSERT_TRUE(first);
    auto second = manager_->GetGenerateReportData();
    EXPECT_EQ(first.get(), second.get());
    // Equal pointers alone would not show a repeated Init on the kept object, so the frames
    // entered under that name are counted as well.
    int inits = 0;
    for (const auto& text : host_.Debugger().Texts(TRecordingDebugger::Enter))
        inits += text == "TGenerateReportData.Init";
    EXPECT_EQ(inits, 1);
}

TEST_F(ManagerTest, AnAmendmentServiceThatCannotInitialiseIsReportedAndNotKept) {
    // With this registration in place the first request has to throw; the same key is registered
    // again further down with a usable file.
    host_.Host().Factory()->GetConfigFileRegistry()->Register("AmendDeclareConfig", "");
    try {
        manager_->GetAmendDeclare();
        // FAIL returns from the test, so the second half runs only after the exception was thrown
        // and caught.
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "创建更正服务失败！");
    }
    // Once the file is there the next request makes the service, once.
    std::string plain = host_.Dir() + "amend.xml", stored = host_.Dir() + "amend.xml.enc";
    {
        // The inner block closes the stream, so the content is fully written before EncipherFile
        // reads it.
        std::ofstream out(plain);
        out << "<AmendDeclareConfig/>";
    }
    auto global = host_.Host().Global();
    // The registered file is the enciphered copy, made with the host's own configuration key; the
    // plain one serves only as its source.
    ASSERT_TRUE(global->GetBaseFuncs()->EncipherFile(plain, stored, global->GetConfigFileKey()));
    host_.Host().Factory()->GetConfigFileRegistry()->Register("AmendDeclareConfig", stored);
    auto first = manager_->GetAmendDeclare();
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get(), manager_->GetAmendDeclare().get());
    int inits = 0;
    for (const auto& text : host_.Debugger().Texts(TRecordingDebugger::Enter)) inits += text == "TAmendDeclare.Init";
    // Two entries for three requests: the failed attempt entered Init once, the first successful
    // one entered it again, and the last request was answered with the kept object.
    EXPECT_EQ(inits, 2);
}

TEST_F(ManagerTest, TheDeclarationServiceIsMadeOnceAndKept) {
    auto first = manager_->GetDeclareFeedback();
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get(), manager_->GetDeclareFeedback().get());
}

TEST_F(ManagerTest, SuccessTextIsFixed) {
    // The whole string is compared, including the blank line after the first sentence and the
    // closing "\r\n", so a changed line break fails here too.
    EXPECT_EQ(manager_->GetSuccessText(),
              "生成申报数据成功！\r\n\r\n"
              "系统提示：现在可以进行申报和反馈！\r\n"
              "系统提示：使用 查询统计-查询申报表 进行报表查询！\r\n"
              "请及时进行网络申报或介质申报！\r\n"
              "否则进入下个月为了和局端保持一致，未申报的工资薪金数据会自动删除！\r\n");
}

TEST_F(ManagerTest, InitAndFinalRunInTheirFrame) {
    EXPECT_EQ(manager_->Init(), 0);
    manager_->Final();
    auto entered = host_.Debugger().Texts(TRecordingDebugger::Enter);
    auto left = host_.Debugger().Texts(TRecordingDebugger::Leave);
    // The list is compared as a whole, so the frames of Init and Final are the only ones recorded
    // up to here, the fixture's creation of the manager included.
    EXPECT_EQ(entered, (std::vector<std::string>{"TDeclareManager.Init", "TDeclareManager.Final"}));
    // Equal order means Init was left before Final was entered; nested frames would be left in
    // reverse.
    EXPECT_EQ(left, entered);
}

TEST_F(ManagerTest, TheHostCreatesTheManagerFromItsNamedClassList) {
    RunInitProcs();
    std::string error;
    // The key is the interface's IID in text form, not the class name; the class name is checked
    // on the result. A failed lookup explains itself through error.
    const TServiceClass* cls = LookupServiceClass(IDeclareManager::IID.ToString(), error);
    ASSERT_TRUE(cls) << error;
    EXPECT_STREQ(cls->ClassName(), "TDeclareManager");
    auto manager = cls->Create().As<IDeclareManager>();
    ASSERT_TRUE(manager);
    EXPECT_EQ(manager->GetSuccessText(), manager_->GetSuccessText());
    RunFinalProcs();
}

TEST_F(ManagerTest, SuccessfulGenerationLeavesNoMessageAndUsesBothStages) {
    AddTaxpayer(1, "张三", "201", "110101199001011234");
    AddIncome("ZCGZXJMXB", 1, "202611", "0101");
    auto info = Record("202611", "SB0603");
    ASSERT_TRUE(info);
    auto view = MakeCom<TStageRecorder>();
    // The record's text and the generator's own message are both printed on failure, since either
    // may hold the reason.
    ASSERT_TRUE(manager_->GenerateDeclareData(info.get(), view.get())) << info->GetSCXX() << GeneratorMessage();
    EXPECT_EQ(info->GetSCXX(), "");
    EXPECT_EQ(view->stages, (std::vector<std::pair<int32_t, int32_t>>{{0, 50}, {50, 100}}));
    // The recorder keeps the ranges of outermost stages only, but open and closed count nested
    // ones too, so this catches an inner stage left open.
    EXPECT_EQ(view->closed, view->open);
    auto stored = Stored("202611", "SB0603");
    ASSERT_TRUE(stored);
    // In these tests a stored ZTZT of 3 goes with a successful generation, and the failing runs
    // check that it is not 3. Stored reloads the list first, so the value is not taken from the
    // object the manager was working on.
    EXPECT_EQ(stored->GetZTZT(), 3);
}

TEST_F(ManagerTest, TaxpayersWithoutIncomeAreListedInTheResultText) {
    AddTaxpayer(1, "张三", "201", "110101199001011234");
    // Taxpayers 2 and 3 get no income row. Their ZZLX codes 201 and 208 come out in the text as
    // 居民身份证 and 外国护照.
    AddTaxpayer(2, "李四", "201", "110101199202022345");
    AddTaxpayer(3, "Smith", "208", "E1234567");
    AddIncome("ZCGZXJMXB", 1, "202611", "0101");
    auto info = Record("202611", "SB0603");
    ASSERT_TRUE(info);
    auto view = MakeCom<TStageRecorder>();
    EXPECT_FALSE(manager_->GenerateDeclareData(info.get(), view.get()));
    EXPECT_EQ(info->GetSBZTMC(), "生成失败");
    // Verification failed: the generation stage never opened.
    EXPECT_EQ(view->stages, (std::vector<std::pair<int32_t, int32_t>>{{0, 50}}));
    EXPECT_EQ(view->closed, view->open);
    // Only the two without income are listed and counted, so the total reads 2 although the agent
    // has three taxpayers.
    std::vector<std::string> expected = {
        kMonthLine,
        kSeparatorLine,
        "所得月份[202611]存在无收入信息的纳税人，请在[正常工资薪金所得]或[内退一次性补偿金]处为他们生成收入信息。",
        "",
        kSeparatorLine,
        "以下纳税人没有填报收入数据：",
        "   证照类型[居民身份证] 证照号码[110101199202022345] 姓名[李四]",
        "   证照类型[外国护照] 证照号码[E1234567] 姓名[Smith]",
        "共2个纳税人",
        "",
        kSeparatorLine,
    };
    // Lines yields a final empty element when a text ends in "\r\n". The list ends with the
    // separator, so no line break may follow it.
    EXPECT_EQ(Lines(info->GetSCXX()), expected);
    auto stored = Stored("202611", "SB0603");
    ASSERT_TRUE(stored);
    EXPECT_NE(stored->GetZTZT(), 3);
}

TEST_F(ManagerTest, FaultyRecordsAreListedWithTheirOwnReasons) {
    AddTaxpayer(1, "张三", "201", "110101199001011234");
    // Each faulty row fails differently: taxpayer 2 exists but has no name, while income row 9
    // matches no taxpayer at all. Row 1 is in order and must not be listed.
    AddTaxpayer(2, "", "201", "110101199202022345");  // no name
    AddIncome("ZCGZXJMXB", 1, "202611", "0101");
    AddIncome("ZCGZXJMXB", 2, "202611", "0101");
    AddIncome("ZCGZXJMXB", 9, "202611", "0101");  // nobody of the agent
    auto info = Record("202611", "SB0603");
    ASSERT_TRUE(info);
    // A null view is accepted: generation runs without progress display.
    EXPECT_FALSE(manager_->GenerateDeclareData(info.get(), nullptr));
    EXPECT_EQ(info->GetSBZTMC(), "生成失败");

    // The reasons are the host's, as its item manager gives them.
    auto service = Service();
    // The month is set on the shared service before the items are loaded and put back afterwards,
    // so the reasons are gathered for 202611 and later calls find the month they had.
    std::string before = service->GetCurSDYF();
    service->SetCurSDYF("202611");
    auto items = ReportManagement()->GetZCGZManager();
    auto loaded = items->NewItemList();
    auto faulty = items->NewItemList();
    ASSERT_EQ(items->LoadItems(loaded.get(), true, faulty.get(), nullptr, 0, 0), 0);
    service->SetCurSDYF(before);
    // Has to hold before reasons[0] and reasons[1] are used below.
    ASSERT_EQ(faulty->Count(), 2);
    std::vector<std::string> reasons;
    for (int i = 0; i < 2; ++i) {
        reasons.push_back(faulty->Item(i)->GetErrorInfo()->GetErrorMsg());
        // An empty reason would let the comparison below pass without any reason being shown to
        // the user.
        EXPECT_FALSE(reasons.back().empty());
    }
    // The second entry has blank identity fields because there is no taxpayer 9 to take them from.
    // Unlike the list of taxpayers without income, this one has no total and no closing separator.
    std::vector<std::string> expected = {
        kMonthLine,
        kSeparatorLine,
        "所得月份[202611]存在与纳税人信息不匹配的收入信息，请在[正常工资薪金所得]或[内退一次性补偿金]等明细表处进行修改。",
        "",
        kSeparatorLine,
        "以下纳税人填报数据有错误：",
        "   证照类型[居民身份证] 证照号码[110101199202022345] 姓名[] 原因：" + reasons[0],
        "   证照类型[] 证照号码[] 姓名[] 原因：" + reasons[1],
    };
    EXPECT_EQ(Lines(info->GetSCXX()), expected);
}

TEST_F(ManagerTest, GenerationFailureAfterAPassedVerificationGivesNoTaxpayerSections) {
    AddTaxpayer(1, "张三", "201", "110101199001011234");
    AddIncome("ZCGZXJMXB", 1, "202611", "0101");
    auto info = Record("202611", "SB0603");
    ASSERT_TRUE(info);
    // Every statement that changes data fails from the first one on; the
    // verification only reads.
    plan_.failExecuteAt = 1;
    plan_.persistent = true;
    host_.Host().ReplaceDB(host::MakeFaultDB(realDB_, &plan_));
    auto view = MakeCom<TStageRecorder>();
    EXPECT_FALSE(manager_->GenerateDeclareData(info.get(), view.get()));
    // The real database goes back in before the stored state is read.
    host_.Host().ReplaceDB(realDB_);
    // Shows that the failure came from the plan and not from some other cause.
    EXPECT_GT(plan_.injected, 0);
    EXPECT_EQ(view->stages, (std::vector<std::pair<int32_t, int32_t>>{{0, 50}, {50, 100}}));
    EXPECT_EQ(info->GetSBZTMC(), "生成失败");
    std::string message = GeneratorMessage();
    ASSERT_FALSE(message.empty());
    // The generator's message stands alone after the separator, and the empty last element stands
    // for the line break that ends the text.
    EXPECT_EQ(Lines(info->GetSCXX()), (std::vector<std::string>{kMonthLine, kSeparatorLine, message, ""}));
    auto stored = Stored("202611", "SB0603");
    ASSERT_TRUE(stored);
    EXPECT_NE(stored->GetZTZT(), 3);
}

TEST_F(ManagerTest, ExceptionIsLoggedButNotRecorded) {
    // A null record makes the generator raise an exception, which is caught inside, logged and
    // turned into false. The manager's error info stays at 0 with no text, so a caller cannot
    // learn the reason there.
    EXPECT_FALSE(manager_->GenerateDeclareData(nullptr, nullptr));
    auto errors = host_.Debugger().Texts(TRecordingDebugger::ErrorW);
    ASSERT_EQ(errors.size(), 1u);
    // rfind with position 0 tests for a prefix; the wording of the exception behind it is left
    // open.
    EXPECT_EQ(errors[0].rfind("[TTaxReportDataGenerator.DoGenerateReportData]", 0), 0u) << errors[0];
    EXPECT_EQ(manager_->GetErrorInfo()->GetErrorCode(), 0);
    EXPECT_EQ(manager_->GetErrorInfo()->GetErrorMsg(), "");
}

TEST_F(ManagerTest, BIMSMonthWithoutRestrictedSharesRunsTheOtherTwoCategories) {
    AddTaxpayer(1, "张三", "201", "110101199001011234");
    AddIncome("ZCGZXJMXB", 1, "202611", "0101");
    AddIncome("TSHYGZXJB", 1, "202611", "0101", "96000");
    ASSERT_TRUE(Record("202611", "SB0603"));
    ASSERT_TRUE(Record("202611", "SB0611"));
    // Both records are created before the mode is switched; the list fetched afterwards shows them
    // as a single aggregate.
    SetBIMSMode(true);
    auto list = manager_->GetDeclareInfoList1();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->Count(), 1);
    auto aggregate = list->Item(0);
    auto view = MakeCom<TStageRecorder>();
    ASSERT_TRUE(manager_->GenerateDeclareData(aggregate.get(), view.get()))
        << aggregate->GetSCXX() << GeneratorMessage();
    // The ranges begin at 10: with no SB0636 record for the month, no outermost stage is opened
    // below that.
    EXPECT_EQ(view->stages, (std::vector<std::pair<int32_t, int32_t>>{{10, 30}, {30, 100}}));
    EXPECT_EQ(view->closed, view->open);
    EXPECT_EQ(aggregate->GetSCXX(), "");
    auto tdhy = Stored("202611", "SB0611");
    auto kjbg = Stored("202611", "SB0603");
    ASSERT_TRUE(tdhy && kjbg);
    // The run is started on the aggregate, yet each category's own record must reach the generated
    // state.
    EXPECT_EQ(tdhy->GetZTZT(), 3);
    EXPECT_EQ(kjbg->GetZTZT(), 3);
    // The run must not create a record for the category it passed over.
    EXPECT_FALSE(Service()->FindDeclareInfo("202611", "SB0636", 0));
    auto errors = host_.Debugger().Texts(TRecordingDebugger::ErrorW);
    // The streamed part is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(ManagerTest, BIMSFailureOfACategoryStopsTheRunWithItsText) {
    // The specific-industry row belongs to nobody of the agent.
    AddTaxpayer(1, "张三", "201", "110101199001011234");
    AddIncome("ZCGZXJMXB", 1, "202611", "0101");
    AddIncome("TSHYGZXJB", 7, "202611", "0101", "96000");
    ASSERT_TRUE(Record("202611", "SB0603"));
    ASSERT_TRUE(Record("202611", "SB0611"));
    SetBIMSMode(true);
    auto list = manager_->GetDeclareInfoList1();
    ASSERT_TRUE(list && list->Count() == 1);
    auto aggregate = list->Item(0);
    auto view = MakeCom<TStageRecorder>();
    EXPECT_FALSE(manager_->GenerateDeclareData(aggregate.get(), view.get()));
    // The second range, 30 to 100, is missing because the run ends with the first failing
    // category.
    EXPECT_EQ(view->stages, (std::vector<std::pair<int32_t, int32_t>>{{10, 30}}));
    EXPECT_EQ(aggregate->GetSBZTMC(), "生成失败");
    auto lines = Lines(aggregate->GetSCXX());
    // Seven is the least that makes lines[6] valid: month, separator, hint, blank, separator,
    // heading, first faulty row.
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[0], kMonthLine);
    // The hint names the detail table of the category that failed, here the specific-industry one,
    // not the two tables named for SB0603.
    EXPECT_EQ(lines[2], "所得月份[202611]存在与纳税人信息不匹配的收入信息，请在[特定行业工资薪金]明细表处进行修改。");
    EXPECT_EQ(lines[5], "以下纳税人填报数据有错误：");
    EXPECT_EQ(lines[6].rfind("   证照类型[] 证照号码[] 姓名[] 原因：", 0), 0u) << lines[6];
    // The withholding report was not reached.
    auto kjbg = Stored("202611", "SB0603");
    ASSERT_TRUE(kjbg);
    EXPECT_NE(kjbg->GetZTZT(), 3);
}

struct HasDeclareCase {
    const char* sdyf;
    const char* bblb;
    bool expected;
};

TEST_F(ManagerTest, HasDeclareLooksAtTheMonthsOfTheCategory) {
    ASSERT_TRUE(Record("202610", "SB0603"));
    ASSERT_TRUE(Record("202611", "SB0603"));
    ASSERT_TRUE(Record("202609", "SB0611"));
    // Month and category must match together: 202609 is stored under SB0611 only, so it is found
    // there and not under SB0603. The lower-case "sb0603" finds nothing, so the category is
    // compared with regard to case.
    const HasDeclareCase cases[] = {
        {"202611", "SB0603", true},  {"202610", "SB0603", true},  {"202609", "SB0603", false},
        {"202609", "SB0611", true},  {"202611", "SB0611", false}, {"202611", "SB0636", false},
        {"202611", "sb0603", false}, {"", "SB0603", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(manager_->HasDeclare(c.sdyf, c.bblb), c.expected) << c.sdyf << " " << c.bblb;
}

}  // namespace
}  // namespace taxdecl::test
