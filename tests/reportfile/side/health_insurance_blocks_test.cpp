// The commercial health-insurance file written a block at a time: the same
// bytes and the same verdicts at every block size, with the host's block
// reads and without them.
#include "frame/f_ErrorCode.h"
#include "frame/f_SYJKBXBlockIntf.h"
#include "host/sidefile/f_SYJKBXManager.h"
#include "tests/reportfile/side/side_fixture.h"

namespace taxdecl::test {
namespace {

// The host's manager without its block reads, as a host of the earlier
// kind has it.
class TListsOnly final : public TInterfaced<ISYJKBXManager> {
public:
    // Forwards the manager interface to the wrapped object and implements nothing else, so a query
    // for ISYJKBXBlocks comes back empty even though the wrapped manager does support it. A method
    // added to ISYJKBXManager needs a forwarder here too.
    explicit TListsOnly(ComPtr<ISYJKBXManager> real) : real_(std::move(real)) {}
    ComPtr<IErrorInfo> GetErrorInfo() override { return real_->GetErrorInfo(); }
    void Reset() override { real_->Reset(); }
    ComPtr<ISYJKBXCondition> NewCondition(const std::string& sdyf, const std::string& bblb) override {
        return real_->NewCondition(sdyf, bblb);
    }
    ComPtr<ISYJKBXRowList> NewRowList() override { return real_->NewRowList(); }
    void SetSDYF(const std::string& sdyf) override { real_->SetSDYF(sdyf); }
    ComPtr<ISYJKBXKeyList> NewKeyList() override { return real_->NewKeyList(); }
    int32_t CollectVerifyEntries(ISYJKBXCondition* c, ISYJKBXKeyList* k, IProgressView* v,
                                 ISYJKBXKeyList* k2) override {
        return real_->CollectVerifyEntries(c, k, v, k2);
    }
    bool VerifyEntry(const std::string& entry) override { return real_->VerifyEntry(entry); }
    int32_t LoadRows(ISYJKBXCondition* c, ISYJKBXRowList* rows, IProgressView* v) override {
        return real_->LoadRows(c, rows, v);
    }
    int32_t CheckMonth(const std::string& sdyf) override { return real_->CheckMonth(sdyf); }

private:
    ComPtr<ISYJKBXManager> real_;
};

// withBlocks: the host's own manager, else one without block reads.
class PremiumBlocksTest : public SideFilesTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        SideFilesTest::SetUp();
        if (!GetParam()) {
            // The lambda holds plain by value, so lookups share one wrapper and therefore one
            // error record. A wrapper built per lookup would give a caller a record that some
            // other instance had filled.
            auto plain = MakeCom<TListsOnly>(MakeCom<host::TSYJKBXManager>(host_.Host().Global()));
            host_.Host().Factory()->RegisterHostClass(
                ISYJKBXManager::IID, [plain] { return ComPtr<IInterface>(static_cast<ISYJKBXManager*>(plain.get())); });
        }
        // Proves that the registration took effect. Without this check both parameter values could
        // run the same path and still pass.
        ASSERT_EQ(static_cast<bool>(SYJKBXManager().As<ISYJKBXBlocks>()), GetParam());
    }
    // Agent, month and NSRID are the same for all rows, so a test tells rows apart by category,
    // document and amounts. Values are bound as parameters, which lets a name such as O'Neil
    // through without quoting.
    void AddPremium(const std::string& bblb, const std::string& xm, const std::string& zzlx, const std::string& zzhm,
                    const std::string& sysbh, double ndbf, double ydbf, double bqkcje) {
        auto cmd = db_->NewCommand(
            "INSERT INTO SYJKBXXX (KJYWRID, SDYF, BBLB, NSRID, XM, ZZLX, ZZHM, SYSBH, NDBF, YDBF, BQKCJE) "
            "VALUES (1, '202611', :BBLB, 1, :XM, :ZZLX, :ZZHM, :SYSBH, :NDBF, :YDBF, :BQKCJE)");
        cmd->SetParamText("BBLB", bblb);
        cmd->SetParamText("XM", xm);
        cmd->SetParamText("ZZLX", zzlx);
        cmd->SetParamText("ZZHM", zzhm);
        cmd->SetParamText("SYSBH", sysbh);
        cmd->SetParamFloat("NDBF", ndbf);
        cmd->SetParamFloat("YDBF", ydbf);
        cmd->SetParamFloat("BQKCJE", bqkcje);
        ASSERT_TRUE(cmd->Execute()) << cmd->LastError();
    }
    // The month of the file's layout test (side_files_test.cpp), with a
    // row of another category between.
    void AddMonth() {
        // Three SB0603 rows go to the file. The SB0611 row sits second on purpose: it must stay
        // out of the bytes and must not upset the counting of blocks.
        AddPremium("SB0603", "  李四  ", "201", "330102199001012345", " SY001 ", 2400, 200, 200);
        AddPremium("SB0611", "赵六", "201", "330102199404045678", "SY009", 100, 100, 100);
        AddPremium("SB0603", " 张\xF0\xA0\x80\x80", "201", "330102199202023456", "SY&002", 1200.5, 100.04, 100.04);
        AddPremium("SB0603", "O'Neil", "208", "E12345678", "SY003", 600, 50, 50);
    }
};

TEST_P(PremiumBlocksTest, TheFileHasTheSameBytesAtEveryBlockSize) {
    AddMonth();
    // With three rows to write, 1 gives a block per row, 2 leaves a last block of one row, 3 is
    // filled exactly, and 1000 is never reached.
    for (const char* rows : {"1", "2", "3", "1000"}) {
        SCOPED_TRACE(rows);
        SetSetting("FlushThreshold", rows);
        // A new generator per pass keeps its file list to that pass, which is why exactly one file
        // is expected below.
        auto generator = Generator("202611");
        ASSERT_EQ(generator->GenerateRptSYJKBS(nullptr), 0) << generator->GetErrorInfo()->GetErrorMsg();
        ASSERT_EQ(generator->FileList().size(), 1u);
        EXPECT_EQ(ReadFile(generator->FileList()[0]), SideFixture("health_insurance.xml"));
    }
}

// Rows with the same document number form one entry. The entries come from the SB0603 rows, in
// their order, but an entry is judged on its rows of all categories.
TEST_P(PremiumBlocksTest, TheFirstFailingEntryOfTheCategorySpeaksWithItsFirstFailingRow) {
    struct TCase {
        const char* what;
        std::vector<std::vector<std::string>> rows;  // bblb, xm, zzhm, ydbf
        std::string reason;                          // empty: the file is written
    };
    // In the second case H2 holds the earliest failing row (-1), but that row is SB0611. The first
    // SB0603 row is H3 with 300, so H3 is reported. In the last case H7 has 201, over the limit of
    // 200, yet no SB0603 row carries H7, so it is not checked and the file is written.
    const std::vector<TCase> cases = {
        {"a failing row of another category fails the entry",
         {{"SB0603", "甲", "H1", "100"}, {"SB0611", "甲二", "H1", "250"}},
         "纳税人[甲二]的商业健康保险月度保费250.00元超过每月200.00元的限额。"},
        {"the category's order decides, not the failing row's",
         {{"SB0611", "乙", "H2", "-1"}, {"SB0603", "丙", "H3", "300"}, {"SB0603", "乙二", "H2", "10"}},
         "纳税人[丙]的商业健康保险月度保费300.00元超过每月200.00元的限额。"},
        {"an entry's first failing row, after a passing one",
         {{"SB0603", "丁", "H4", "10"}, {"SB0603", "丁二", "H4", "-5"}, {"SB0603", "丁三", "H4", "999"}},
         "纳税人[丁二]的商业健康保险保费或本期扣除金额不能为负数。"},
        {"a blank document number", {{"SB0603", "戊", " \t", "10"}}, "纳税人[戊]的商业健康保险信息缺少证照号码。"},
        {"only another category fails", {{"SB0603", "己", "H6", "10"}, {"SB0611", "庚", "H7", "201"}}, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one database, so rows left from the case before would change which entry
        // comes first.
        Exec("DELETE FROM SYJKBXXX");
        // Yearly premium 10 and deduction 0 pass in all cases, so a verdict can come only from the
        // document number or the monthly premium.
        for (const auto& r : c.rows) AddPremium(r[0], r[1], "201", r[2], "SY", 10, std::stod(r[3]), 0);
        auto generator = Generator("202611");
        const int32_t result = generator->GenerateRptSYJKBS(nullptr);
        if (c.reason.empty()) {
            EXPECT_EQ(result, 0) << generator->GetErrorInfo()->GetErrorMsg();
            EXPECT_EQ(generator->FileList().size(), 1u);
            continue;
        }
        EXPECT_EQ(result, -1);
        EXPECT_EQ(generator->GetErrorInfo()->GetErrorCode(), ErrCodeException);
        // The generator puts its own prefix before the reason, so the table holds the reason
        // alone.
        EXPECT_EQ(generator->GetErrorInfo()->GetErrorMsg(), "商业健康保险中" + c.reason);
        EXPECT_TRUE(generator->FileList().empty());
    }
}

// Runs both tests with and without block reads, against the same expected bytes and messages.
INSTANTIATE_TEST_SUITE_P(BlockReads, PremiumBlocksTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "WithBlockReads" : "WithoutBlockReads";
                         });

}  // namespace
}  // namespace taxdecl::test
