// Media declaration (the media service's save) and the export of the media
// packages into a folder the user names.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "host/net/f_NetWrapper.h"
#include "tests/declare/declare_fixture.h"

namespace taxdecl::test {
namespace {

// The member names of a zip, in the zip's order.
std::vector<std::string> ZipMembers(const std::string& zip, const std::string& scratch) {
    std::filesystem::create_directories(scratch);
    std::string extracted;
    EXPECT_TRUE(HostBaseFuncs()->ExtractZip(zip, scratch, extracted)) << zip;
    std::vector<std::string> names;
    std::istringstream in(extracted);
    for (std::string line; std::getline(in, line);) {
        // getline stops at the line feed, so a list with Windows line ends leaves a carriage
        // return that would become part of the file name.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Only the file name is kept, which frees the expected lists from the scratch folder.
        if (!line.empty()) names.push_back(std::filesystem::path(line).filename().string());
    }
    // Sorted by name, so expected lists must be written in ascending order, whatever the order
    // inside the zip.
    std::sort(names.begin(), names.end());
    return names;
}

// Fixture for packages that are saved by the media service or exported to a folder.
// ExpectMediaLock describes a record after either way out: SBBZ 2, SBZT 0, the given channel and a
// declaring time later than the start of the test.
class MediaTest : public DeclareTest {
protected:
    // A second record of the month (amendment count 1) with its own
    // unique declaration number, generated like the first.
    ComPtr<IDeclareInfo> SecondRecordOf(const std::string& sdyf) {
        // The copy differs from its source in XZCS 1 and a B appended to WYSBH. The condition XZCS
        // = 0 keeps the source to the first record.
        Exec("INSERT INTO SBZB (KJYWRID, SDYF, BBLB, BBMC, XZCS, SBBZ, SBZT, WYSBH) SELECT KJYWRID, SDYF, BBLB, BBMC, "
             "1, SBBZ, SBZT, WYSBH || 'B' FROM SBZB WHERE SDYF = '" + sdyf + "' AND XZCS = 0");
        // The row was inserted behind the record store, whose list has to be read again before
        // Stored can find it.
        Records()->ReloadDeclareInfoList();
        return Stored(sdyf, 1);
    }
    void ExpectMediaLock(const std::string& sdyf, int32_t xzcs, int32_t channel) {
        auto r = Stored(sdyf, xzcs);
        // A failed assertion here leaves only this helper; the calling test goes on with its next
        // line.
        ASSERT_TRUE(r);
        EXPECT_EQ(r->GetSBBZ(), 2);
        EXPECT_EQ(r->GetSBZT(), 0);
        EXPECT_EQ(r->GetSBQD(), channel);
        EXPECT_GT(r->GetSBSJ(), start_);
    }
};

TEST_F(MediaTest, RecordsOfOneMonthShareOneZipWhichTheMediaServiceSaves) {
    auto first = GeneratedMonth("202611");
    ASSERT_TRUE(first);
    auto second = SecondRecordOf("202611");
    ASSERT_TRUE(second);
    auto view = MakeCom<TRecordingView>();
    ASSERT_EQ(service_->Declare(Condition(1).get(), Select({first, second}).get(), view.get()), 0) << Message();

    ASSERT_EQ(ca_->saves.size(), 1u);
    // Two records but a single path: the month, not the record, decides how many zips there are.
    ASSERT_EQ(ca_->saves[0].size(), 1u);
    const std::string zip = ca_->saves[0][0];
    std::smatch m;
    // The inner replacement puts a backslash before each character that has a meaning in a regular
    // expression, so the work folder is matched literally. The rest asks for a folder of 17 digits
    // and a file name ending in another 17.
    ASSERT_TRUE(std::regex_match(zip, m, std::regex(std::regex_replace(WorkDir(), std::regex(R"([.^$|()\[\]{}*+?\\])"),
                                                                       R"(\$&)") +
                                                    R"((\d{17})/SQSB06_91330100MA00000001_(\d{17})\.zip)")))
        << zip;
    // Without and with the B, the names compare as 0 against B at the first difference, and 0
    // sorts lower, so the first record leads the sorted list.
    EXPECT_EQ(ZipMembers(zip, host_.Dir() + "x/"),
              (std::vector<std::string>{first->GetWYSBH() + "00040.zip", second->GetWYSBH() + "00040.zip"}));
    ExpectMediaLock("202611", 0, 1);
    ExpectMediaLock("202611", 1, 1);
    EXPECT_EQ(Stored("202611")->GetZTZT(), 4);
    // The count runs up to 2 for the two records, although only one zip is made.
    EXPECT_EQ(ca_->countsSet, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(ResultText(), "介质申报文件已保存。");
    EXPECT_EQ(view->begins.at(1), "正在进行介质申报，请稍等|进度");
    EXPECT_TRUE(net_->sent.empty());
}

TEST_F(MediaTest, MonthsGetTheirOwnZipsInTheOrderOfFirstAppearance) {
    auto oct = GeneratedMonth("202610");
    auto nov = GeneratedMonth("202611");
    ASSERT_TRUE(oct && nov);
    // November is selected before October on purpose: the zips must follow the selection, not the
    // calendar.
    ASSERT_EQ(service_->Declare(Condition(1).get(), Select({nov, oct}).get(), nullptr), 0) << Message();
    ASSERT_EQ(ca_->saves.size(), 1u);
    ASSERT_EQ(ca_->saves[0].size(), 2u);
    EXPECT_NE(ca_->saves[0][0], ca_->saves[0][1]);
    // Each zip is unpacked into a folder of its own, so the members of one cannot mix with those
    // of the other.
    EXPECT_EQ(ZipMembers(ca_->saves[0][0], host_.Dir() + "a/"),
              (std::vector<std::string>{nov->GetWYSBH() + "00040.zip"}));
    EXPECT_EQ(ZipMembers(ca_->saves[0][1], host_.Dir() + "b/"),
              (std::vector<std::string>{oct->GetWYSBH() + "00040.zip"}));
    ExpectMediaLock("202610", 0, 1);
    ExpectMediaLock("202611", 0, 1);
}

TEST_F(MediaTest, AFailedSaveLocksNothing) {
    auto nov = GeneratedMonth("202611");
    ASSERT_TRUE(nov);
    // The service's own result 5 does not come through: the caller gets -1 and code 1000001, while
    // the message is passed on as it is.
    ca_->result = 5;
    ca_->message = "介质不可写。";
    EXPECT_EQ(service_->Declare(Condition(1).get(), Select({nov}).get(), nullptr), -1);
    EXPECT_EQ(Code(), 1000001) << Errors();
    EXPECT_EQ(Message(), "介质不可写。");
    EXPECT_TRUE(Logged("介质不可写。"));
    // Still 3, the status before declaring; a successful save would have made it 4.
    EXPECT_EQ(Stored("202611")->GetZTZT(), 3);
}

TEST_F(MediaTest, TheDeclarationKindIsTheConditionsChannel) {
    auto nov = GeneratedMonth("202611");
    ASSERT_TRUE(nov);
    const std::string initFile = WorkDir() + "I_SHGS_SB_099.xml";
    for (int32_t kind : {2, 1}) {
        SCOPED_TRACE(kind);
        // Removed in each round, so that a file left by an earlier one cannot satisfy or spoil the
        // check below.
        std::filesystem::remove(initFile);
        // Puts the record back to undeclared, since the round before left it locked with SBBZ 2.
        Exec("UPDATE SBZB SET SBBZ = 1, SBZT = 0, SBQD = 0, SBSJ = '' WHERE KJYWRID = " + std::to_string(agentId_));
        ASSERT_EQ(service_->Declare(Condition(kind).get(), Select({Stored("202611")}).get(), nullptr), 0) << Message();
        EXPECT_EQ(std::filesystem::exists(initFile), kind == 1);
        // Both kinds end with channel 1 in the record; kind 2 shows only in the missing init file.
        ExpectMediaLock("202611", 0, 1);
    }
}

TEST_F(MediaTest, ExportCopiesIntoTheNamedFolderAndSaysWhetherAWithdrawalPreceded) {
    struct TCase {
        const char* what;
        bool withdrawn;
        std::string message;
    };
    const TCase cases[] = {
        {"first export", false, "介质申报文件导出成功，请尽快带至税局大厅完成申报。"},
        {"after a withdrawal", true, "介质申报文件导出成功。请使用最新介质包进行申报，否则会造成申报数据不一致！"},
    };
    auto nov = GeneratedMonth("202611");
    ASSERT_TRUE(nov);
    Records()->SetCurSDYF("202611");
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Exec("UPDATE SBZB SET SBBZ = 1, SBZT = 0, SBSJ = '' WHERE KJYWRID = " + std::to_string(agentId_));
        // The withdrawal row is never removed, so a case without a withdrawal has to come before
        // this one.
        if (c.withdrawn)
            Exec("INSERT INTO SBCXRZB (KJYWRID, SDYF, CXQWYSBH) VALUES (" + std::to_string(agentId_) +
                 ", '202611', 'OLD')");
        ui_->revealed.clear();
        const std::string target = host_.Dir() + "export" + std::to_string(++n);  // no trailing separator
        auto view = MakeCom<TRecordingView>();
        ASSERT_EQ(service_->MediaDeclare_DSF(Select({Stored("202611")}).get(), Condition(1).get(), view.get(), target),
                  0)
            << Message();
        std::vector<std::string> copies;
        // The test does not create the folder; the iterator throws if the export has not done so.
        for (const auto& e : std::filesystem::directory_iterator(target)) copies.push_back(e.path().string());
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(std::filesystem::path(copies[0]).filename().string().rfind("SQSB06_91330100MA00000001_", 0), 0u);
        EXPECT_EQ(ResultText(), c.message + "\r\n" + copies[0]);
        // The copy is revealed to the user only when a withdrawal came before; after a first
        // export the list stays empty.
        EXPECT_EQ(ui_->revealed, c.withdrawn ? std::vector<std::string>{copies[0]} : std::vector<std::string>{});
        EXPECT_TRUE(ca_->saves.empty());
        EXPECT_EQ(view->begins.at(0), "正在进行介质申报，请稍等|进度");
        auto r = Stored("202611");
        EXPECT_EQ(r->GetSBBZ(), 2);
        // Exported packages are media declarations, whatever the service
        // declared by before (a fresh service holds the network channel).
        EXPECT_EQ(r->GetSBQD(), 1);
        EXPECT_EQ(r->GetZTZT(), 4);
    }
}

TEST_F(MediaTest, AFailedCopyFailsTheExportAndLocksNothing) {
    auto nov = GeneratedMonth("202611");
    ASSERT_TRUE(nov);
    // A plain file stands where the folder should be, so nothing can be copied into it. The
    // temporary stream closes at the end of its statement, so the file exists before the export
    // starts.
    const std::string blocker = host_.Dir() + "not-a-folder";
    std::ofstream(blocker) << "x";
    EXPECT_EQ(service_->MediaDeclare_DSF(Select({nov}).get(), Condition(1).get(), nullptr, blocker), -1);
    EXPECT_EQ(Code(), 1000001);
    // Only the beginning is compared, because what follows depends on the path and the cause of
    // the failed copy.
    EXPECT_EQ(Message().rfind("导出介质申报文件失败。原因：复制文件[", 0), 0u) << Message();
    EXPECT_EQ(Stored("202611")->GetZTZT(), 3);
    EXPECT_TRUE(ui_->revealed.empty());
}

// The exported packages leave past the media service's save: its check
// sees exactly the month zips first, and a refusal, or a media service
// that cannot check, leaves nothing exported and nothing locked.
TEST_F(MediaTest, AnExportThatIsNotCheckedOrIsRefusedCopiesAndLocksNothing) {
    struct TCase {
        const char* what;
        bool canCheck;
        const char* reason;
    };
    const TCase cases[] = {
        {"refused by the check", true, "介质申报包未通过税务机关的检查：\n业务报文[TaxMLBd_BDA0610135.xml]第9行：合计不符"},
        {"a media service without the check", false, "主机的介质服务不能检查介质申报包。"},
    };
    auto nov = GeneratedMonth("202611");
    ASSERT_TRUE(nov);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ca_->checks.clear();
        ca_->checkResult = -1;
        ca_->checkMessage = c.reason;
        // A media service that passes the calls on but offers no check.
        ComPtr<ICAManager> previous;
        // The wrapper holds the same ca_, so a save or check that did get through would still be
        // recorded there.
        if (!c.canCheck) previous = host_.Host().ReplaceCAManager(MakeCom<host::TCAManagerWrapper>(ca_));
        const std::string target = host_.Dir() + "refused" + std::to_string(++n);
        EXPECT_EQ(service_->MediaDeclare_DSF(Select({Stored("202611")}).get(), Condition(1).get(), nullptr, target), -1);
        // The original service goes back before the checks, and the call above uses EXPECT, so a
        // failure there cannot skip this step.
        if (previous) host_.Host().ReplaceCAManager(previous);
        EXPECT_EQ(Code(), 1000001);
        EXPECT_EQ(Message(), std::string("导出介质申报文件失败，未导出任何文件。原因：") + c.reason);
        EXPECT_FALSE(std::filesystem::exists(target));
        EXPECT_TRUE(ca_->saves.empty());
        EXPECT_TRUE(ui_->revealed.empty());
        EXPECT_EQ(Stored("202611")->GetSBBZ(), 1);
        EXPECT_EQ(Stored("202611")->GetZTZT(), 3);
        if (!c.canCheck) {
            EXPECT_TRUE(ca_->checks.empty());
            // Nothing was recorded for this case, so the lines below would have no package to look
            // at.
            continue;
        }
        ASSERT_EQ(ca_->checks.size(), 1u);
        ASSERT_EQ(ca_->checks[0].size(), 1u);
        // The path lies in the work folder: the check is given the packages themselves, before a
        // copy is made.
        EXPECT_EQ(ca_->checks[0][0].rfind(WorkDir(), 0), 0u) << ca_->checks[0][0];
        EXPECT_EQ(std::filesystem::path(ca_->checks[0][0]).filename().string().rfind("SQSB06_91330100MA00000001_", 0),
                  0u);
    }

    // Passed by the check: the packages it saw are the ones copied.
    ca_->checks.clear();
    // No reset is needed before this export, since the refusals left the record at SBBZ 1.
    ca_->checkResult = 0;
    const std::string target = host_.Dir() + "passed";
    ASSERT_EQ(service_->MediaDeclare_DSF(Select({Stored("202611")}).get(), Condition(1).get(), nullptr, target), 0)
        << Message();
    ASSERT_EQ(ca_->checks.size(), 1u);
    ASSERT_EQ(ca_->checks[0].size(), 1u);
    // The file name holds 17 digits that differ from run to run, so it is taken from the path the
    // check recorded.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(target) /
                                        std::filesystem::path(ca_->checks[0][0]).filename()));
    EXPECT_EQ(Stored("202611")->GetSBBZ(), 2);
}

}  // namespace
}  // namespace taxdecl::test
