// Media declaration (the media service's save) and the export of the media
// packages into a folder the user names.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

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
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) names.push_back(std::filesystem::path(line).filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class MediaTest : public DeclareTest {
protected:
    // A second record of the month (amendment count 1) with its own
    // unique declaration number, generated like the first.
    ComPtr<IDeclareInfo> SecondRecordOf(const std::string& sdyf) {
        Exec("INSERT INTO SBZB (KJYWRID, SDYF, BBLB, BBMC, XZCS, SBBZ, SBZT, WYSBH) SELECT KJYWRID, SDYF, BBLB, BBMC, "
             "1, SBBZ, SBZT, WYSBH || 'B' FROM SBZB WHERE SDYF = '" + sdyf + "' AND XZCS = 0");
        Records()->ReloadDeclareInfoList();
        return Stored(sdyf, 1);
    }
    void ExpectMediaLock(const std::string& sdyf, int32_t xzcs, int32_t channel) {
        auto r = Stored(sdyf, xzcs);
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
    ASSERT_EQ(ca_->saves[0].size(), 1u);
    const std::string zip = ca_->saves[0][0];
    std::smatch m;
    ASSERT_TRUE(std::regex_match(zip, m, std::regex(std::regex_replace(WorkDir(), std::regex(R"([.^$|()\[\]{}*+?\\])"),
                                                                       R"(\$&)") +
                                                    R"((\d{17})/SQSB06_91330100MA00000001_(\d{17})\.zip)")))
        << zip;
    EXPECT_EQ(ZipMembers(zip, host_.Dir() + "x/"),
              (std::vector<std::string>{first->GetWYSBH() + "00040.zip", second->GetWYSBH() + "00040.zip"}));
    ExpectMediaLock("202611", 0, 1);
    ExpectMediaLock("202611", 1, 1);
    EXPECT_EQ(Stored("202611")->GetZTZT(), 4);
    EXPECT_EQ(ca_->countsSet, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(ResultText(), "介质申报文件已保存。");
    EXPECT_EQ(view->begins.at(1), "正在进行介质申报，请稍等|进度");
    EXPECT_TRUE(net_->sent.empty());
}

TEST_F(MediaTest, MonthsGetTheirOwnZipsInTheOrderOfFirstAppearance) {
    auto oct = GeneratedMonth("202610");
    auto nov = GeneratedMonth("202611");
    ASSERT_TRUE(oct && nov);
    ASSERT_EQ(service_->Declare(Condition(1).get(), Select({nov, oct}).get(), nullptr), 0) << Message();
    ASSERT_EQ(ca_->saves.size(), 1u);
    ASSERT_EQ(ca_->saves[0].size(), 2u);
    EXPECT_NE(ca_->saves[0][0], ca_->saves[0][1]);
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
    ca_->result = 5;
    ca_->message = "介质不可写。";
    EXPECT_EQ(service_->Declare(Condition(1).get(), Select({nov}).get(), nullptr), -1);
    EXPECT_EQ(Code(), 1000001) << Errors();
    EXPECT_EQ(Message(), "介质不可写。");
    EXPECT_TRUE(Logged("介质不可写。"));
    EXPECT_EQ(Stored("202611")->GetZTZT(), 3);
}

TEST_F(MediaTest, TheDeclarationKindIsTheConditionsChannel) {
    auto nov = GeneratedMonth("202611");
    ASSERT_TRUE(nov);
    const std::string initFile = WorkDir() + "I_SHGS_SB_099.xml";
    for (int32_t kind : {2, 1}) {
        SCOPED_TRACE(kind);
        std::filesystem::remove(initFile);
        Exec("UPDATE SBZB SET SBBZ = 1, SBZT = 0, SBQD = 0, SBSJ = '' WHERE KJYWRID = " + std::to_string(agentId_));
        ASSERT_EQ(service_->Declare(Condition(kind).get(), Select({Stored("202611")}).get(), nullptr), 0) << Message();
        EXPECT_EQ(std::filesystem::exists(initFile), kind == 1);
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
        for (const auto& e : std::filesystem::directory_iterator(target)) copies.push_back(e.path().string());
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(std::filesystem::path(copies[0]).filename().string().rfind("SQSB06_91330100MA00000001_", 0), 0u);
        EXPECT_EQ(ResultText(), c.message + "\r\n" + copies[0]);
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
    const std::string blocker = host_.Dir() + "not-a-folder";
    std::ofstream(blocker) << "x";
    EXPECT_EQ(service_->MediaDeclare_DSF(Select({nov}).get(), Condition(1).get(), nullptr, blocker), -1);
    EXPECT_EQ(Code(), 1000001);
    EXPECT_EQ(Message().rfind("导出介质申报文件失败。原因：复制文件[", 0), 0u) << Message();
    EXPECT_EQ(Stored("202611")->GetZTZT(), 3);
    EXPECT_TRUE(ui_->revealed.empty());
}

}  // namespace
}  // namespace taxdecl::test
