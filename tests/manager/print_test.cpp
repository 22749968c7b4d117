// Printing declaration records: the data set and parameters the manager
// hands to the host's printer, the page the reference printer makes of
// them, and the failures the caller reads.
#include <gtest/gtest.h>

#include <filesystem>

#include "frame/f_ErrorCode.h"
#include "frame/f_PrintIntf.h"
#include "frame/f_Registry.h"
#include "tests/manager/manager_fixture.h"
#include "tests/support/html_page.h"

namespace taxdecl::test {
namespace {

namespace fs = std::filesystem;

// The texts a view was given, in order.
class TTextRecorder final : public TInterfaced<IProgressView> {
public:
    // SetMaximum, Step and the stage calls leave no trace here, so an expected list says nothing
    // about them.
    std::vector<std::string> calls;
    // The three arguments are joined by commas in the order received: no message, a maximum of 1
    // and the caption 进度 give "Begin(,1,进度)".
    void Begin(const std::string& m, int32_t max, const std::string& c) override {
        calls.push_back("Begin(" + m + "," + std::to_string(max) + "," + c + ")");
    }
    void SetText(const std::string& t) override { calls.push_back("Text(" + t + ")"); }
    void SetMaximum(int32_t) override {}
    void SetPosition(int32_t p) override { calls.push_back("Position(" + std::to_string(p) + ")"); }
    void Step(int32_t) override {}
    void BeginStage(int32_t, int32_t) override {}
    void EndStage() override {}
    void End() override { calls.push_back("End"); }
    int32_t GetPosition() override { return 0; }
    int32_t GetMaximum() override { return 0; }
    std::string GetText() override { return {}; }
    bool IsActive() override { return false; }
};

// Stands in for the host's printer: keeps what it was handed and answers
// as told; data sets come from the real printer.
class TRecordingPrinter final : public TInterfaced<IReportPrinter> {
public:
    explicit TRecordingPrinter(ComPtr<IReportPrinter> real) : real_(std::move(real)) {}
    // Makes NewDataSet hand out a null pointer, the case in which the manager cannot build its
    // data.
    bool failNewDataSet = false;
    std::string answer;  // non-empty: PrintReport fails with it
    // args is replaced by each PrintReport call, while params is appended to and not cleared, so
    // params is compared after the first print.
    std::vector<std::string> args, params;
    // Keeps hold of the data set so that its fields and rows can be read after PrintDeclareInfos
    // has returned.
    ComPtr<IDataSet> data;

    ComPtr<IErrorInfo> GetErrorInfo() override { return real_->GetErrorInfo(); }
    ComPtr<IDataSet> NewDataSet() override { return failNewDataSet ? ComPtr<IDataSet>() : real_->NewDataSet(); }
    bool PrintReport(const std::string& layout, const std::string& definition, const std::string& printerSet,
                     int32_t flag1, int32_t flag2, uint32_t handle, IDataSet* d, INameValueList* p, std::string& error,
                     IStringList* extra) override {
        // Numbers are stored as text so that one list comparison covers all of them; for the extra
        // list only its presence is noted.
        args = {layout,
                definition,
                printerSet,
                std::to_string(flag1),
                std::to_string(flag2),
                std::to_string(handle),
                extra ? "extra" : "no extra"};
        // A null parameter list is tolerated and leaves params unchanged.
        for (int32_t i = 0; p && i < p->Count(); ++i) params.push_back(p->Name(i) + "=" + p->Value(i));
        data = ComPtr<IDataSet>(d);
        error = answer;
        // An empty answer means success; otherwise the caller gets false together with the text in
        // error.
        return answer.empty();
    }
    void SetOutputFile(const std::string&) override {}
    std::string GetLastOutputFile() override { return {}; }

private:
    ComPtr<IReportPrinter> real_;
};

// A descendant that takes its print files from another folder.
class TRelocatedManager : public TDeclareManager {
public:
    // File names are appended directly, so the value has to end with a path separator.
    std::string folder;

protected:
    int32_t DoSetPrintParams(IDeclareInfoList* list, INameValueList* params, IStringList* extra, std::string& layout,
                             std::string& definition, std::string& printerSet) override {
        // The base runs first because it fills params and extra and also sets the three paths;
        // assigning the paths before this call would let it overwrite them.
        int32_t result = TDeclareManager::DoSetPrintParams(list, params, extra, layout, definition, printerSet);
        layout = folder + "TaxDeclareReport.rav";
        definition = folder + "rpt_declarefeedback.xml";
        printerSet = folder + "PrinterSet.xml";
        return result;
    }
};

class PrintTest : public ManagerTest {
protected:
    void SetUp() override {
        ManagerTest::SetUp();
        // Has to follow the base SetUp, which creates the agent's row. The name contains <, > and
        // & on purpose, so that a page which fails to escape them shows a different heading.
        Exec("UPDATE KJYWRXX SET KJYWRMC='测试<扣缴>单位&分公司', SWJGMC='国家税务总局某区税务局' WHERE KJYWRID=" +
             Agent());
        // Fetched before a test registers a printer of its own, so printer_ stays the reference
        // printer throughout.
        printer_ = Printer();
        ASSERT_TRUE(printer_);
    }
    ComPtr<IReportPrinter> Printer() {
        return host_.Host().Factory()->FindService(IReportPrinter::IID).As<IReportPrinter>();
    }
    // 202610 generated, never declared; 202611 declared and answered;
    // 202611 restricted shares with an amount of 0.
    ComPtr<IDeclareInfoList> ThreeRecords() {
        for (auto [sdyf, bblb] : {std::pair{"202610", "SB0603"}, {"202611", "SB0603"}, {"202611", "SB0636"}})
            EXPECT_TRUE(Record(sdyf, bblb));
        // SBSJ is not set here, which is what leaves the declaration time blank in the printed
        // row.
        SetRecordValues("202610", "SB0603", "SBBZ=1, NSRS=3, YKKJE=0.5, WJSE=0.5");
        SetRecordValues("202611", "SB0603",
                        "SBBZ=2, SBZT=3, SBSJ='2026-12-05 10:20:30.456', NSRS=12, YKKJE=1234.56, WJSE=1234.56, "
                        "SBFKXX='<script>alert(1)</script>申报成功 & 已入库', KKFKXX='扣款成功'");
        // The updates went straight to the table, past the service, so its list is reloaded before
        // the manager hands it out.
        Service()->ReloadDeclareInfoList();
        return manager_->GetDeclareInfoList1();
    }
    // Reads the error info of the fixture's manager_; a test that creates another manager has to
    // ask that one.
    std::string Message() { return manager_->GetErrorInfo()->GetErrorMsg(); }
    int32_t Code() { return manager_->GetErrorInfo()->GetErrorCode(); }

    ComPtr<IReportPrinter> printer_;
};

TEST_F(PrintTest, ThePageHoldsTheAgentAndOneRowPerRecord) {
    auto list = ThreeRecords();
    ASSERT_EQ(list->Count(), 3);
    // Currency is scaled by 10000, so 1234.56 becomes 12345600.
    ASSERT_EQ(list->Item(1)->GetYKKJE(), Currency::FromScaled(12345600));
    ASSERT_EQ(manager_->PrintDeclareInfos(list.get(), nullptr), 0) << Message();
    std::string path = printer_->GetLastOutputFile();
    ASSERT_FALSE(path.empty());

    THtmlPage page = THtmlPage::FromFile(path);
    ASSERT_TRUE(page.Ok());
    std::vector<std::string> heading;
    for (xmlNode* item : page.All("div", "item")) heading.push_back(THtmlPage::Text(item));
    // The name is compared with its plain characters, as a reader of the page sees them. The date
    // is that of the clock the fixture fixed, 15 December 2026.
    EXPECT_EQ(heading,
              (std::vector<std::string>{"扣缴义务人名称：测试<扣缴>单位&分公司", "纳税人识别号：91110000100000000X",
                                        "主管税务机关：国家税务总局某区税务局", "打印日期：2026年12月15日"}));
    auto rows = page.Rows("records", "tbody");
    // Three records and the total row, which stands in the same table body.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"扣缴所得税报告表", "2026年10月", "", "3", "0.50", "0.50", "", ""}));
    // The stored time 10:20:30.456 is cut to the minute, and the month 202611 is written as
    // 2026年11月.
    EXPECT_EQ(rows[1], (std::vector<std::string>{"扣缴所得税报告表", "2026年11月", "2026-12-05 10:20", "12", "1234.56",
                                                 "1234.56", "<script>alert(1)</script>申报成功 & 已入库", "扣款成功"}));
    EXPECT_EQ(rows[2],
              (std::vector<std::string>{"限售股转让所得报告表", "2026年11月", "", "0", "0.00", "0.00", "", ""}));
    // People add up to 3 + 12 + 0 = 15 and each amount column to 0.50 + 1234.56 + 0.00 = 1235.06.
    EXPECT_EQ(rows[3], (std::vector<std::string>{"合计", "", "", "15", "1235.06", "1235.06", "", ""}));
    // The feedback text contains a script tag; it has to appear as text in its cell and must not
    // become an element of the page.
    EXPECT_TRUE(page.All("script").empty());
}

TEST_F(PrintTest, TheDataSetAndParametersReachTheHostInOrder) {
    auto recording = MakeCom<TRecordingPrinter>(printer_);
    // Takes the place of the reference printer under the same IID, so the manager finds the
    // recorder when it looks for the service.
    host_.Host().Factory()->RegisterService(IReportPrinter::IID, static_cast<IReportPrinter*>(recording.get()));
    // The application handle is set outside the manager and has to arrive as an argument of
    // PrintReport; it is put back to 0 after the call.
    SetApplicationHandle(4711);
    auto list = ThreeRecords();
    // A month of four and one of five characters, as older data may hold.
    Exec("UPDATE SBZB SET SDYF='1107' WHERE SDYF='202610'");
    Exec("UPDATE SBZB SET SDYF='20261' WHERE BBLB='SB0636'");
    Service()->ReloadDeclareInfoList();
    // The list fetched by ThreeRecords was made before the months were changed, so it is replaced
    // by one taken after the reload.
    list = manager_->GetDeclareInfoList1();
    ASSERT_EQ(list->Count(), 3);
    EXPECT_EQ(manager_->PrintDeclareInfos(list.get(), nullptr), 0) << Message();
    SetApplicationHandle(0);

    std::string app = HostApplication()->GetAppDirectory();
    // After the three paths, which lie in the application's folder, come the two flags 1 and 0,
    // the handle, and the mark that an extra list was passed.
    EXPECT_EQ(recording->args, (std::vector<std::string>{app + "TaxDeclareReport.rav", app + "rpt_declarefeedback.xml",
                                                         app + "PrinterSet.xml", "1", "0", "4711", "extra"}));
    // Names are compared with their case and order: nsrmc and nsrsbh in small letters, ZGSWJGMC in
    // capitals.
    EXPECT_EQ(recording->params,
              (std::vector<std::string>{"nsrmc=测试<扣缴>单位&分公司", "nsrsbh=91110000100000000X",
                                        "ZGSWJGMC=国家税务总局某区税务局", "PrintTime=2026年12月15日"}));
    auto data = recording->data;
    ASSERT_TRUE(data);
    std::vector<std::string> fields;
    // Each field becomes one text: the name, then ":float" or its size, then "!" if it is
    // required. No "!" in the expected list means that every field may stay empty.
    for (int32_t i = 0; i < data->FieldCount(); ++i)
        fields.push_back(data->FieldName(i) +
                         (data->FieldType(i) == ftFloat ? ":float" : ":" + std::to_string(data->FieldSize(i))) +
                         (data->FieldRequired(i) ? "!" : ""));
    EXPECT_EQ(fields, (std::vector<std::string>{"BBMC:100", "SDYF:100", "SBSJ:100", "NSRS:20", "WJSE:float",
                                                "SJYNSE:float", "SBFKXX:100", "KKFKXX:100"}));
    ASSERT_EQ(data->RecordCount(), 3);
    // Rows in the list's order: the four-character month, then 202611 and
    // the five-character month copied as it is.
    std::vector<std::string> months;
    for (int32_t r = 0; r < 3; ++r) months.push_back(data->GetText(r, 1));
    // Sorted because this check concerns the conversion, not the row order. In byte order "20261"
    // precedes "2026年11月", since the digit 1 is lower than the first byte of 年.
    std::sort(months.begin(), months.end());
    // Four characters are split in the middle, so 1107 becomes 11年07月; five characters fit neither
    // form and pass through unchanged.
    EXPECT_EQ(months, (std::vector<std::string>{"11年07月", "20261", "2026年11月"}));
    for (int32_t r = 0; r < 3; ++r) {
        // The row is found by its month, so the checks do not depend on its position.
        if (data->GetText(r, 1) != "2026年11月") continue;
        EXPECT_EQ(data->GetText(r, 2), "2026-12-05 10:20");
        EXPECT_DOUBLE_EQ(data->GetFloat(r, 4), 1234.56);  // the unpaid tax, in yuan
        EXPECT_DOUBLE_EQ(data->GetFloat(r, 5), 1234.56);  // 12345600 scaled
        // The number of people travels as text, in a field of size 20, unlike the two amounts,
        // which are floats.
        EXPECT_EQ(data->GetText(r, 3), "12");
    }
    EXPECT_EQ(data->GetText(0, 2), "");  // never declared

    // The printer's own text comes back under 2002024.
    recording->answer = "打印机未就绪";
    EXPECT_EQ(manager_->PrintDeclareInfos(list.get(), nullptr), -1);
    EXPECT_EQ(Code(), ErrHostPrint);
    EXPECT_EQ(Message(), "打印机未就绪");

    // No data set: 2002020, the step's exception only logged.
    recording->failNewDataSet = true;
    // The answer from the previous step is still set, yet the code is that of the data set: it is
    // requested before PrintReport, so the printer's refusal is not reached.
    EXPECT_EQ(manager_->PrintDeclareInfos(list.get(), nullptr), -1);
    EXPECT_EQ(Code(), ErrCreatePrintDataSet);
    EXPECT_EQ(Message(), "创建打印数据集失败！");
    // The caller sees only the fixed text, so the log is searched for an entry that starts with
    // the name of the step.
    bool logged = false;
    for (const auto& e : host_.Debugger().entries)
        logged = logged || e.text.rfind("[TDeclareManager.DoCreatePrintDataSet]", 0) == 0;
    EXPECT_TRUE(logged);
}

TEST_F(PrintTest, NoRecordMeansNothingToDo) {
    auto empty = GlobalAccess()->GetDeclareInfoService()->GetDeclareInfoList(1);
    ASSERT_TRUE(empty);
    ASSERT_EQ(empty->Count(), 0);
    // An empty list and a null one must give the same result. The cast gives both elements one
    // type, which the braced list needs.
    for (IDeclareInfoList* list : {empty.get(), static_cast<IDeclareInfoList*>(nullptr)}) {
        EXPECT_EQ(manager_->PrintDeclareInfos(list, nullptr), -1);
        EXPECT_EQ(Code(), 1);
        EXPECT_EQ(Message(), "没有可处理的数据！");
    }
    // Nothing was printed, so the reference printer has no output file to name.
    EXPECT_EQ(printer_->GetLastOutputFile(), "");
}

TEST_F(PrintTest, OneRecordShowsItsProgressTextOnce) {
    ASSERT_TRUE(Record("202611", "SB0603"));
    Service()->ReloadDeclareInfoList();
    auto list = manager_->GetDeclareInfoList1();
    ASSERT_EQ(list->Count(), 1);
    auto view = MakeCom<TTextRecorder>();
    ASSERT_EQ(manager_->PrintDeclareInfos(list.get(), view.get()), 0) << Message();
    // The maximum of 1 is the number of records, and [1/1] is the current record out of that
    // number. The exact list also rules out a second text and shows that End is called.
    EXPECT_EQ(view->calls, (std::vector<std::string>{"Begin(,1,进度)", "Position(0)",
                                                     "Text(正在准备打印数据[1/1]，请稍等)", "End"}));
}

TEST_F(PrintTest, ARemovedLayoutFailsWithThePrintersText) {
    auto manager = CreateBusinessObject<TRelocatedManager>();
    ASSERT_TRUE(manager);
    TRelocatedManager* relocated = manager.get();
    // The folder lies in the test host's own directory and ends with a slash, as DoSetPrintParams
    // needs.
    relocated->folder = host_.Dir() + "files/";
    fs::create_directories(relocated->folder);
    // The other two files are copied so that the layout is the only one absent and the failure can
    // be put down to it alone.
    for (const char* name : {"rpt_declarefeedback.xml", "PrinterSet.xml"})
        fs::copy_file(HostApplication()->GetAppDirectory() + name, relocated->folder + name);
    auto list = ThreeRecords();
    EXPECT_EQ(manager->PrintDeclareInfos(list.get(), nullptr), -1);
    auto error = manager->GetErrorInfo();
    EXPECT_EQ(error->GetErrorCode(), ErrHostPrint);
    // The printer's text carries the full path, which shows that the overridden folder was really
    // used.
    EXPECT_EQ(error->GetErrorMsg(),
              "打印申报信息失败：报表格式文件不存在：" + relocated->folder + "TaxDeclareReport.rav");
    // Holds if the print folder is absent or empty. The existence test comes first because
    // is_empty throws for a path that does not exist.
    EXPECT_FALSE(fs::exists(host_.Dir() + "print") && !fs::is_empty(host_.Dir() + "print"));
}

}  // namespace
}  // namespace taxdecl::test
