// The specific-industry report and its attachment: golden files byte for
// byte, the certificate's statistics, the period dates, the package's
// steps and the checks that stop the report before it is in place.
#include <gtest/gtest.h>

#include <filesystem>

#include "frame/f_ItemStreamIntf.h"
#include "tests/reportfile/categories/categories_fixture.h"

namespace taxdecl::test {
namespace {

std::string TdhyPath(CategoryHost& h) { return h.WorkDir() + "TaxMLBd_BDA0610355.xml"; }
std::string AttachmentPath(CategoryHost& h) { return h.WorkDir() + "TaxMLBd_tdhyndsbfjxxcj_v1.0.xml"; }

// Fills the month with four persons and one row each. The persons cover blanks around a name, a
// character that takes four bytes in UTF-8, and a foreign person. The rows are stored in the order
// 1, 3, 4, 2, so stored order and id order differ.
void AddTdhyMonth(CategoryHost& h) {
    h.AddTaxNsr(1, "张三", "201", "110101199001011001");
    h.AddTaxNsr(2, "  李四  ", "201", "110101199002021002", "156", 0, "P2");
    h.AddTaxNsr(3, "张𠀀 ", "201", "110101199003031003");
    h.AddTaxNsr(4, "John Smith", "208", "E12345678", "840", 1);
    // The amounts fit together: 9600 + 2400 + 600 + 14400 is SQKCXMHJ 27000, YNSSDE 33000 over
    // FTYFS 6 is YYNSSDE 5500, and 780.03 less 100 and 200 is SJYNSE 480.03. The ampersand in BZ
    // has to be escaped in the report.
    h.AddRow("TSHYGZXJB", 1,
             {{"SDXM", "'0101'"},
              {"SL", "10"},
              {"SRE", "120000"},
              {"YLBX", "9600"},
              {"YLOBX", "2400"},
              {"SYBX", "600"},
              {"ZFGJJ", "14400"},
              {"SQKCXMHJ", "27000"},
              {"FYKCBZ", "60000"},
              {"YYNSSDE", "5500"},
              {"YNSSDE", "33000"},
              {"SSKCS", "2520"},
              {"FTYFS", "6"},
              {"YNSE", "780.03"},
              {"YSBSE", "100"},
              {"YJSE", "200"},
              {"SJYNSE", "480.03"},
              {"BZ", "'A&B'"}});
    // FTYFS is 0 here, so a division by it would fail. The tax is a few cents, 0.03 less 0.01
    // giving 0.02, which shows lost digits at once.
    h.AddRow("TSHYGZXJB", 3,
             {{"SDXM", "'0101'"},
              {"SL", "3"},
              {"SRE", "60000.1"},
              {"FYKCBZ", "60000"},
              {"YYNSSDE", "0.1"},
              {"FTYFS", "0"},
              {"YNSE", "0.03"},
              {"YJSE", "0.01"},
              {"SJYNSE", "0.02"}});
    // A foreign person's row is declared as item "0102" whatever its SDXM.
    h.AddRow("TSHYGZXJB", 4,
             {{"SDXM", "'0101'"},
              {"SL", "20"},
              {"QSRQ", "'2026-01-01'"},
              {"ZZRQ", "'2026-12-31'"},
              {"SRE", "240000.2"},
              {"FYKCBZ", "60000"},
              {"YYNSSDE", "15000"},
              {"SSKCS", "1410"},
              {"FTYFS", "13"},
              {"YNSE", "36000.04"},
              {"JMSE", "50"},
              {"YSBSE", "0.5"},
              {"YJSE", "1000"},
              {"SJYNSE", "34999.54"}});
    // Stored last although its person has id 2. The rate has a fraction and most columns are left
    // to the table's defaults.
    h.AddRow("TSHYGZXJB", 2,
             {{"SDXM", "'0101'"},
              {"SL", "2.5"},
              {"SRE", "50000"},
              {"MSSD", "500.5"},
              {"FYKCBZ", "60000"},
              {"FTYFS", "12"},
              {"YNSE", "1200"},
              {"SJYNSE", "1200"}});
}

TEST(TdhyReport, GoldenMonthByteForByte) {
    CategoryHost h;
    AddTdhyMonth(h);
    auto gen = h.Generator<TTestTDHY>("SB0611");
    gen->SetBlockEntries(2);  // rows cross a block boundary
    ASSERT_EQ(gen->GenerateRptTDHY(nullptr), 0) << gen->ErrorMsg();
    EXPECT_EQ(ReadFile(TdhyPath(h)), CategoryFixture("tdhy_month.xml"));
    // The list names the finished file, not the part file it was written to.
    EXPECT_EQ(gen->FileList(), std::vector<std::string>{TdhyPath(h)});
    EXPECT_EQ(gen->NsrIds(), (std::unordered_set<std::string>{"1", "2", "3", "4"}));
    // The rows are collected in a file with the suffix ".part", which must be gone once the report
    // has its final name.
    EXPECT_FALSE(std::filesystem::exists(TdhyPath(h) + ".part"));
}

TEST(TdhyReport, AttachmentByteForByteKeepsTheListPositions) {
    CategoryHost h;
    AddTdhyMonth(h);
    auto gen = h.Generator<TTestTDHY>("SB0611");
    gen->Fake = MakeCom<TFakeTDHYManager>();
    auto first = MakeCom<TFakeTDHYItem>();
    first->GH = "G&01", first->QTFY = Currency::FromYuan(100), first->SYJKBX = *Currency::Parse("200.5");
    auto third = MakeCom<TFakeTDHYItem>();
    third->GH = "G03", third->QSYFQ = 7, third->TXF = *Currency::Parse("50.25"), third->FTYFS = 6;
    // The middle object is not an attachment item. It stands between two real items, so the golden
    // file also fixes which number the item after it gets.
    gen->Fake->Items = {ComPtr<IInterface>(first.get()), ComPtr<IInterface>(MakeCom<TOtherObject>().get()),
                        ComPtr<IInterface>(third.get())};
    ASSERT_EQ(gen->GenerateRptTDHYMXXX(nullptr), 0) << gen->ErrorMsg();
    EXPECT_EQ(ReadFile(AttachmentPath(h)), CategoryFixture("tdhy_attachment.xml"));
    // The fake offers no stream, so the items have to be loaded, and a single load must be enough.
    EXPECT_EQ(gen->Fake->Loads, 1);
}

// The rows are written a block at a time: any block size gives the same
// bytes, and a run that cannot put the file in place leaves nothing.
TEST(TdhyReport, AttachmentInBlocksGivesTheSameBytes) {
    // With three list entries, a block of 1 is full after each row, a block of 2 divides the list,
    // and a block of 1000 is never filled, so its rows must come out when the list ends.
    for (size_t block : {size_t{1}, size_t{2}, size_t{1000}}) {
        SCOPED_TRACE(block);
        // A new host for each block size, so no file of the pass before can stand in for one that
        // was not written.
        CategoryHost h;
        AddTdhyMonth(h);
        auto gen = h.Generator<TTestTDHY>("SB0611");
        gen->SetBlockEntries(block);
        gen->Fake = MakeCom<TFakeTDHYManager>();
        auto first = MakeCom<TFakeTDHYItem>();
        first->GH = "G&01", first->QTFY = Currency::FromYuan(100), first->SYJKBX = *Currency::Parse("200.5");
        auto third = MakeCom<TFakeTDHYItem>();
        third->GH = "G03", third->QSYFQ = 7, third->TXF = *Currency::Parse("50.25"), third->FTYFS = 6;
        gen->Fake->Items = {ComPtr<IInterface>(first.get()), ComPtr<IInterface>(MakeCom<TOtherObject>().get()),
                            ComPtr<IInterface>(third.get())};
        ASSERT_EQ(gen->GenerateRptTDHYMXXX(nullptr), 0) << gen->ErrorMsg();
        EXPECT_EQ(ReadFile(AttachmentPath(h)), CategoryFixture("tdhy_attachment.xml"));
        EXPECT_EQ(gen->FileList(), std::vector<std::string>{AttachmentPath(h)});
        EXPECT_FALSE(std::filesystem::exists(AttachmentPath(h) + ".part"));
    }
}

TEST(TdhyReport, AttachmentThatCannotBePutInPlaceLeavesNoFile) {
    CategoryHost h;
    AddTdhyMonth(h);
    // A folder of the attachment's name: the finished rows cannot take it.
    std::filesystem::create_directories(AttachmentPath(h) + "/x");
    auto gen = h.Generator<TTestTDHY>("SB0611");
    // With a block of 1 the rows are in the part file before the last step fails, so there is
    // something to remove.
    gen->SetBlockEntries(1);
    gen->Fake = MakeCom<TFakeTDHYManager>();
    gen->Fake->Items = {ComPtr<IInterface>(MakeCom<TFakeTDHYItem>().get()),
                        ComPtr<IInterface>(MakeCom<TFakeTDHYItem>().get())};
    EXPECT_EQ(gen->GenerateRptTDHYMXXX(nullptr), -1);
    // The message has to name the path that could not be taken, and the file list stays empty
    // because the attachment never got its name.
    EXPECT_NE(gen->ErrorMsg().find(AttachmentPath(h)), std::string::npos) << gen->ErrorMsg();
    EXPECT_TRUE(gen->FileList().empty());
    EXPECT_FALSE(std::filesystem::exists(AttachmentPath(h) + ".part"));
    // The folder that was in the way is left as it was.
    EXPECT_TRUE(std::filesystem::is_directory(AttachmentPath(h)));
}

// The host's specific-industry manager gives one item per row of the
// month, in stored order, from the row's attachment columns.
TEST(TdhyReport, AttachmentFromTheHostsItems) {
    CategoryHost h;
    AddTdhyMonth(h);
    // Builds GH from the id, so a row in the text can be traced to its person: "G1" belongs to
    // person 1.
    h.Exec("UPDATE TSHYGZXJB SET GH = 'G' || NSRID, QSYFQ = 3, QSYFZ = 11, QTFY = 1.5, SYJKBX = 200, TXF = 0.25");
    // Moves one row to another month. Persons 1, 4 and 2 remain, in stored order, and the manager
    // has to leave out the moved row.
    h.Exec("UPDATE TSHYGZXJB SET SDYF = '202610' WHERE NSRID = 3");
    auto gen = h.Generator<TTestTDHY>("SB0611");
    ASSERT_EQ(gen->GenerateRptTDHYMXXX(nullptr), 0) << gen->ErrorMsg();
    const std::string text = ReadFile(AttachmentPath(h));
    EXPECT_EQ(CountOf(text, "<tdhyndsbFjxxMx>"), 3u);
    // The dates are those of the whole report: the row of person 1 was stored with 2026-11-01 to
    // 2026-11-30, while 2026-01-01 and 2026-12-31 are on the row of person 4.
    EXPECT_NE(
        text.find("<tdhyndsbFjxxMx>  <xh>1</xh>  <sdqjq>2026-01-01</sdqjq>  <sdqjz>2026-12-31</sdqjz>  <gh>G1</gh>"
                  "  <qsyfq>3</qsyfq>  <qsyfz>11</qsyfz>    <sqkcxmqtx>      <qtfy>1.50</qtfy>      <syjkbx>200.00"
                  "</syjkbx>      <txf>0.25</txf>    </sqkcxmqtx>  <ftyfs>6</ftyfs></tdhyndsbFjxxMx>"),
        std::string::npos);
    // Person 2 comes third because its row was stored last. Sorted by id it would have number 2.
    EXPECT_NE(text.find("<xh>3</xh>  <sdqjq>2026-01-01</sdqjq>  <sdqjz>2026-12-31</sdqjz>  <gh>G2</gh>"),
              std::string::npos);
    EXPECT_EQ(text.find("<gh>G3</gh>"), std::string::npos);
}

// The host's manager without its stream: the items loaded first.
class THiddenStream : public TInterfaced<ITaxTDHYManager> {
public:
    // Takes a reference to the real manager and passes each call on to it. Since the class names
    // only ITaxTDHYManager, asking it for ITDHYItemStream gives nothing, and the generator has to
    // load the items.
    explicit THiddenStream(ComPtr<ITaxTDHYManager> inner) : inner_(std::move(inner)) {}
    ComPtr<IErrorInfo> GetErrorInfo() override { return inner_->GetErrorInfo(); }
    int32_t LoadTDHYItems(const std::string& sdyf) override { return inner_->LoadTDHYItems(sdyf); }
    int32_t GetTDHYCount() override { return inner_->GetTDHYCount(); }
    ComPtr<IInterface> GetTDHYItem(int32_t index) override { return inner_->GetTDHYItem(index); }

private:
    ComPtr<ITaxTDHYManager> inner_;
};

// A stream that fails after its first row.
class TFailingStream : public TInterfaced<ITaxTDHYManager, ITDHYItemStream> {
public:
    ComPtr<IErrorInfo> Error = NewErrorInfo();
    int32_t Loads = 0;
    ComPtr<IErrorInfo> GetErrorInfo() override { return Error; }
    // Counts the call and reports success, so a test can tell whether the generator turned to
    // loading after the stream had failed.
    int32_t LoadTDHYItems(const std::string&) override { return ++Loads, 0; }
    int32_t GetTDHYCount() override { return 0; }
    ComPtr<IInterface> GetTDHYItem(int32_t) override { return {}; }
    int32_t StreamTDHYItems(const std::string&, ITDHYRowSink* sink) override {
        TTDHYRow row;
        row.GH = "G1";
        // One good row is handed over before the failure, so a generator that writes row by row
        // has already begun the file.
        sink->Row(row);
        // The reason is left in the manager's error object and the return value only says that it
        // failed. The generator has to fetch the text from there.
        Error->SetError(1, "加载特定行业数据失败：磁盘错误");
        return -1;
    }
};

TEST(TdhyReport, StreamedAndLoadedRowsGiveTheSameBytes) {
    for (size_t block : {size_t{1}, size_t{2}, size_t{1000}}) {
        SCOPED_TRACE(block);
        std::string texts[2];
        // The first pass reads the host's stream and the second the same rows as loaded items,
        // each on a new host with equal data.
        for (int loaded = 0; loaded < 2; ++loaded) {
            CategoryHost h;
            AddTdhyMonth(h);
            // The values differ from row to row, with FTYFS running from 3 to 6, so swapped rows
            // would show. SYJKBX is NULL to require that both ways write a missing amount alike,
            // and GH has an ampersand to escape.
            h.Exec(
                "UPDATE TSHYGZXJB SET GH = 'G&' || NSRID, QSYFQ = NSRID, QSYFZ = 11, QTFY = 1.5 * NSRID, "
                "SYJKBX = NULL, TXF = 0.25, FTYFS = NSRID + 2");
            auto gen = h.Generator<TTestTDHY>("SB0611");
            gen->SetBlockEntries(block);
            auto host = gen->HostTDHYManager();
            ASSERT_TRUE(host);
            // If the host's manager had no stream, both passes would load the items and the
            // comparison would prove nothing.
            ASSERT_TRUE(host.As<ITDHYItemStream>());
            if (loaded) gen->Manager = MakeCom<THiddenStream>(host);
            ASSERT_EQ(gen->GenerateRptTDHYMXXX(nullptr), 0) << gen->ErrorMsg();
            texts[loaded] = ReadFile(AttachmentPath(h));
            // Two empty attachments would be equal as well, so the number of rows is checked
            // first.
            EXPECT_EQ(CountOf(texts[loaded], "<tdhyndsbFjxxMx>"), 4u);
        }
        EXPECT_EQ(texts[0], texts[1]);
    }
}

TEST(TdhyReport, AStreamThatFailsPartWayLeavesNoFile) {
    CategoryHost h;
    auto gen = h.Generator<TTestTDHY>("SB0611");
    auto failing = MakeCom<TFailingStream>();
    gen->Manager = ComPtr<ITaxTDHYManager>(failing.get());
    // With a block of 1 the row given before the failure does not wait in memory for more rows.
    gen->SetBlockEntries(1);
    EXPECT_EQ(gen->GenerateRptTDHYMXXX(nullptr), -1);
    EXPECT_EQ(gen->ErrorMsg(), "加载特定行业数据失败：磁盘错误");
    // A failed stream ends the step; it is not tried again by loading the items.
    EXPECT_EQ(failing->Loads, 0);
    EXPECT_TRUE(gen->FileList().empty());
    EXPECT_FALSE(std::filesystem::exists(AttachmentPath(h)));
    EXPECT_FALSE(std::filesystem::exists(AttachmentPath(h) + ".part"));
}

TEST(TdhyReport, AttachmentFailsWhenTheItemsCannotBeLoaded) {
    CategoryHost h;
    auto gen = h.Generator<TTestTDHY>("SB0611");
    gen->Fake = MakeCom<TFakeTDHYManager>();
    // The result is 1, not -1: a positive value from the load counts as a failure too. The
    // manager's message must come through as the generator's own.
    gen->Fake->LoadResult = 1;
    gen->Fake->Error->SetError(1, "加载特定行业数据失败。");
    EXPECT_EQ(gen->GenerateRptTDHYMXXX(nullptr), -1);
    EXPECT_EQ(gen->ErrorMsg(), "加载特定行业数据失败。");
    EXPECT_FALSE(std::filesystem::exists(AttachmentPath(h)));
}

TEST(TdhyReport, PeriodDatesAreLoadedOnce) {
    CategoryHost h;
    AddTdhyMonth(h);
    auto gen = h.Generator<TTestTDHY>("SB0611");
    // True asks for the first day of the period and false for the last.
    EXPECT_EQ(gen->GetSSRQ(true), "2026-01-01");
    EXPECT_EQ(gen->GetSSRQ(false), "2026-12-31");
    // The rows change after the dates were read. The generator keeps the dates it has until
    // InitSSRQ() reads them again, so a caller that changes rows must call it.
    h.Exec("UPDATE TSHYGZXJB SET QSRQ = '2025-06-01'");
    EXPECT_EQ(gen->GetSSRQ(true), "2026-01-01");
    gen->InitSSRQ();
    EXPECT_EQ(gen->GetSSRQ(true), "2025-06-01");
}

// Residents' and foreign persons' groups with equal rate, count and sums
// are two rows of the certificate.
TEST(TdhyReport, CertificateKeepsEqualGroupsOfBothItems) {
    CategoryHost h;
    h.AddTaxNsr(1, "张三", "201", "110101199001011001");
    h.AddTaxNsr(4, "John Smith", "208", "E12345678", "840", 1);
    // The two rows agree in each figure, and SDXM is left to the table's default. Only the person
    // differs: 1 is a resident and 4 a foreigner.
    for (int64_t nsrid : {1, 4})
        h.AddRow("TSHYGZXJB", nsrid, {{"SL", "10"}, {"SRE", "100"}, {"YNSE", "10"}, {"SJYNSE", "10"}});
    auto gen = h.Generator<TTestTDHY>("SB0611");
    auto q = h.DB()->NewQuery(gen->GetStatSQL());
    ASSERT_TRUE(q->Open()) << q->LastError();
    std::vector<std::string> rows;
    Currency tax;
    for (; !q->Eof(); q->Next()) {
        rows.push_back(q->AsStringByName("SDXM"));
        tax += q->AsCurrencyByName("SJYNSE");
    }
    // The item comes from the kind of person, which keeps the equal groups apart. If one were
    // dropped as a duplicate, the tax below would be 10 in place of 10 + 10 = 20.
    EXPECT_EQ(rows, (std::vector<std::string>{"0101", "0102"}));
    EXPECT_EQ(tax, Currency::FromYuan(20));
}

TEST(TdhyReport, EmptyMonthIsAReportWithoutRows) {
    CategoryHost h;
    auto gen = h.Generator<TTestTDHY>("SB0611");
    // A month without rows is not an error: the report is still written, with a head count of 0.
    ASSERT_EQ(gen->GenerateRptTDHY(nullptr), 0) << gen->ErrorMsg();
    std::string text = ReadFile(TdhyPath(h));
    EXPECT_EQ(Between(text, "kjrs"), "0");
    EXPECT_EQ(CountOf(text, "<tdhyndsdssbbMx>"), 0u);
}

// One row that must stop the report. The values are laid over the defaults of AddRow, and message
// is the full text expected from the generator.
struct TTdhyStop {
    const char* name;
    TRowValues values;
    const char* message;
};

// Shared by the cases below; each test builds its own host, so the class needs no state.
class TdhyStops : public ::testing::TestWithParam<TTdhyStop> {};

TEST_P(TdhyStops, NothingIsLeftInTheWorkDirectory) {
    CategoryHost h;
    h.AddTaxNsr(1, "张三", "201", "110101199001011001");
    // This row is acceptable and is stored first, so the report has begun when it comes to the row
    // that stops it.
    h.AddRow("TSHYGZXJB", 1, {{"SL", "20"}, {"SRE", "100"}});
    h.AddRow("TSHYGZXJB", 1, GetParam().values);
    auto gen = h.Generator<TTestTDHY>("SB0611");
    gen->SetBlockEntries(1);  // the first row is already in the part file
    EXPECT_EQ(gen->GenerateRptTDHY(nullptr), -1);
    EXPECT_EQ(gen->ErrorCode(), 1);
    EXPECT_EQ(gen->ErrorMsg(), GetParam().message);
    // Neither the final name nor the part file may remain, since a file left in the work directory
    // would look like a finished report.
    EXPECT_FALSE(std::filesystem::exists(TdhyPath(h)));
    EXPECT_FALSE(std::filesystem::exists(TdhyPath(h) + ".part"));
    EXPECT_TRUE(gen->FileList().empty());
}

// In the first case the rate of one row is enough. In the second, 9999999999999 and 1 make
// 10000000000000 together, and the message speaks of a total over the limit, not of a single
// amount.
INSTANTIATE_TEST_SUITE_P(
    Cases, TdhyStops,
    ::testing::Values(
        TTdhyStop{"Rate100",
                  {{"SL", "100"}},
                  "系统检测到您本次申报数据中存在税率为100%的异常数据，无法完成申报。请联系服务商40093-58210处理。"},
        TTdhyStop{
            "PaidBeforeOverLimit",
            {{"YSBSE", "9999999999999"}, {"YJSE", "1"}},
            "当前月份【特定行业工资薪金报告表】【全年预缴税额项】合计值超上限，本系统暂不支持申报，请至税局办税大厅处"
            "理。"}),
    [](const ::testing::TestParamInfo<TTdhyStop>& i) { return std::string(i.param.name); });

// The package's business files in the order of the step table; the
// taxpayer files clear the need flag.
TEST(TdhyReport, StepsWriteTheirFilesInOrder) {
    CategoryHost h;
    AddTdhyMonth(h);
    h.Exec("UPDATE NSRJCXXZB SET DJBZ = 1 WHERE NSRID = 4");
    auto gen = h.Generator<TTestTDHY>("SB0611");
    // The manager is empty, yet the attachment step still has to write its file, as the last name
    // below shows.
    gen->Fake = MakeCom<TFakeTDHYManager>();
    bool need = true;
    ASSERT_EQ(gen->GenerateBusinessReportFile(need, nullptr), 0) << gen->ErrorMsg();
    // It was set to true before the call, so false here can only come from the steps.
    EXPECT_FALSE(need);
    std::vector<std::string> names;
    for (const auto& path : gen->FileList()) names.push_back(std::filesystem::path(path).filename().string());
    // Stops the test before names[1] and back() are used on a list that is too short. The number
    // of files is not fixed beyond that; what counts is that the report comes first and the
    // attachment last.
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names.front(), "TaxMLBd_BDA0610355.xml");
    EXPECT_EQ(names[1], "TaxMLBd_BDA0610416.xml");
    EXPECT_EQ(names.back(), "TaxMLBd_tdhyndsbfjxxcj_v1.0.xml");
}

}  // namespace
}  // namespace taxdecl::test
