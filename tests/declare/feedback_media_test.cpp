// Media feedback: a package from the tax office, enciphered or plain, with
// its head file, the bureau's initialisation data and the feedback files.
#include <gtest/gtest.h>

#include "tests/declare/feedback_fixture.h"

namespace taxdecl::test {
namespace {

// Builds media feedback packages, feeds them to the service on channel 1 and checks the stored
// records, the messages and the initialisation data. The members are written first, each into a
// folder of its own; Package zips them and may encipher the zip, and MediaFeedback passes the
// resulting path on. A month has to be declared on media beforehand, because with no declaration
// the service refuses before it looks at the package. Failures are checked by return value, code
// and message, and in the table of unopenable packages also by comparing Rows() before and after.
class MediaFeedbackTest : public FeedbackTest {
protected:
    // A package of the files (name, path) under name; enciphered with the
    // bureau cipher when asked.
    std::string Package(const std::string& name, const std::vector<std::string>& files, bool encipher) {
        // zips_ is the counter that Zip and WriteFile also advance, so packages and members with
        // the same name never overwrite each other within a test.
        std::string dir = host_.Dir() + "pkg/" + std::to_string(++zips_) + "/";
        std::filesystem::create_directories(dir);
        std::string error;
        // The cipher reads one file and writes another, so an enciphered package needs a second
        // name for its plain zip; the returned path is the enciphered file.
        std::string zip = dir + (encipher ? "plain.zip" : name);
        EXPECT_TRUE(host::ZipFiles(files, zip, host::TZipForm::Best, error)) << error;
        if (!encipher) return zip;
        EXPECT_TRUE(HostBaseFuncs()->BureauCipher(zip, dir + name, GlobalAccess()->GetBureauCipherParam(), 1));
        return dir + name;
    }
    // The stem of each member name is the LXID its hash is looked up under: 01.txt is found as
    // "01", 07.dat as "07".
    std::string InitData() {
        return Zip("jcxx_cshgzwj.zip", {{"01.txt", "first"}, {"07.dat", "seventh"}});
    }
    std::string Md5Of(const std::string& lxid) {
        auto q = host_.Host().DB()->NewQuery("SELECT MD5BM FROM DKDJCSHXX WHERE LXID = '" + lxid + "'");
        EXPECT_TRUE(q->Open());
        // "(none)" tells a missing row from a row whose MD5BM is empty.
        return q->Eof() ? std::string("(none)") : q->AsString(0);
    }
};

TEST_F(MediaFeedbackTest, EncipheredAndPlainPackagesAreApplied) {
    struct TCase {
        const char* name;
        bool enciphered;
    };
    // Each case takes its own month, 202609 to 202611, so no case starts from a record that
    // already has feedback.
    const TCase cases[] = {{"FK_91330100MA00000001_20261215_0001.zip", true},
                           {"FK_91330100MA00000001_20261215_0004.zip", true},
                           {"FK_91330100MA00000001_20261215_0005.zip", false}};
    int month = 9;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sdyf = "2026" + std::string(month < 10 ? "0" : "") + std::to_string(month);
        ++month;
        auto rec = DeclaredOnMedia(sdyf);
        ASSERT_TRUE(rec);
        // Pins the state before feedback, so the values checked below are the work of this
        // package.
        ASSERT_EQ(rec->GetZTZT(), 4);
        const std::string n = rec->GetWYSBH();
        // Accepted uses "180" both as the amount due and as the amount debited, which is why JKZT
        // ends at 1.
        auto package = Package(c.name, {HeadFile(), InitData(), FeedbackFile(n, Accepted(n, "180"))}, c.enciphered);
        ASSERT_EQ(MediaFeedback(package), 0) << Message();
        auto s = Stored(sdyf);
        EXPECT_EQ(s->GetSBZT(), 3);
        EXPECT_EQ(s->GetJKZT(), 1);
        EXPECT_EQ(s->GetFKQD(), 1);
        EXPECT_EQ(s->GetFKLYXX(), "FK");
        // The text has no network heading.
        EXPECT_EQ(ResultText().rfind("\r\n【扣缴所得税报告表】\r\n", 0), 0u);
        EXPECT_EQ(Md5Of("01"), "8B04D5E3775D298E78455EFC5CA404D5");  // md5("first")
        EXPECT_EQ(Md5Of("07"), "5098D245AA911C02A50E276087C0B4A9");  // md5("seventh")
    }
    // Nothing of the package is left in the work folder.
    for (const auto& e : std::filesystem::directory_iterator(WorkDir()))
        EXPECT_NE(e.path().filename().string().rfind("MediaFK_", 0), 0u) << e.path();
}

TEST_F(MediaFeedbackTest, PackagesThatCannotBeOpenedSayWhy) {
    auto rec = DeclaredOnMedia("202611");
    const std::string n = rec->GetWYSBH();
    struct TCase {
        std::string package, message;
        int32_t code;
    };
    // The first three paths name no regular file (missing, empty, a folder) and give code 1. The
    // other three exist and fail one stage later each, at deciphering, unzipping and listing, with
    // code 1000001. The last is a valid but empty zip: the 4-byte end-of-directory signature and
    // 18 zero bytes, with explicit lengths so the zeros are kept.
    const TCase cases[] = {
        {host_.Dir() + "missing_0005.zip", "介质反馈包文件不存在！", 1},
        {"", "介质反馈包文件不存在！", 1},
        {host_.Dir(), "介质反馈包文件不存在！", 1},
        {WriteFile("FK_x_0003.zip", "not enciphered"), "解析反馈文件失败。原因：总局解密失败。", 1000001},
        {WriteFile("FK_x_0005.zip", "not a zip"), "解析反馈文件失败。原因：解压缩失败。", 1000001},
        {WriteFile("FK_y_0005.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0')),
         "解析反馈文件失败。原因：反馈包中没有文件。", 1000001},
    };
    // Taken after the declaration, so the comparison in the loop shows that a failed package
    // leaves the tables as they were.
    const std::string before = Rows();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.package);
        EXPECT_EQ(MediaFeedback(c.package), -1);
        EXPECT_EQ(Code(), c.code);
        EXPECT_EQ(Message(), c.message);
        EXPECT_TRUE(Logged(c.message));
        EXPECT_EQ(Rows(), before);
    }
}

// Media feedback matches the head file's name by exact case, unlike the network run, which skips
// sb_head.xml. Here the file is processed as feedback, matches no declaration and fails the run.
TEST_F(MediaFeedbackTest, AHeadFileInAnotherCaseIsTakenForAFeedbackFile) {
    auto rec = DeclaredOnMedia("202611");
    auto package = Package("FK_x_0005.zip", {HeadFile("sb_head.xml")}, false);
    EXPECT_EQ(MediaFeedback(package), -1);
    EXPECT_EQ(Code(), 1);
    EXPECT_NE(Message().find("反馈文件[sb_head.xml]未能处理："), std::string::npos) << Message();
    EXPECT_NE(Message().find("本地校验信息：局端反馈信息与本次申报信息不符，请联系服务商！"), std::string::npos);
}

TEST_F(MediaFeedbackTest, AFailedImportOfTheInitialisationDataIsOnlyLogged) {
    auto rec = DeclaredOnMedia("202611");
    const std::string n = rec->GetWYSBH();
    auto package = Package("FK_x_0005.zip",
                           {WriteFile("jcxx_cshgzwj.zip", "not a zip"), FeedbackFile(n, Accepted(n, "180"))}, false);
    ASSERT_EQ(MediaFeedback(package), 0) << Message();
    EXPECT_EQ(Stored("202611")->GetSBZT(), 3);
    bool logged = false;
    // Compares the start of the log text alone, so the reason after the colon may vary.
    for (const auto& t : host_.Debugger().Texts(TRecordingDebugger::ErrorW))
        logged = logged || t.rfind("[DKDJManager.GetRevenueInfos]导入局端初始化信息失败：", 0) == 0;
    EXPECT_TRUE(logged) << Errors();
}

// The content "x" is no zip, yet the message is about missing declarations: that check comes
// before the package is opened.
TEST_F(MediaFeedbackTest, WithoutAnyDeclarationThereIsNothingToApply) {
    EXPECT_EQ(MediaFeedback(WriteFile("FK_x_0005.zip", "x")), -1);
    EXPECT_EQ(Code(), 1);
    EXPECT_EQ(Message(), "没有申报过的数据，不能导入反馈信息！");
}

}  // namespace
}  // namespace taxdecl::test
