// Reading the GenReportDataConfig file in Init.
#include <filesystem>

#include "tests/generation/gen_fixture.h"

namespace taxdecl::test {
namespace {

namespace fs = std::filesystem;

// The display name occurs in this document only, so finding it after Init shows which file was
// read.
constexpr const char* kOneEntry = R"(<?xml version="1.0" encoding="UTF-8"?>
<GenReportDatas>
  <GenReportData TABLE="ZCGZXJMXB" DISPLAY="相对路径明细表" SBTABLE="KJSDSBGB">
    <GenReportDataField NAME="KJYWRID" TOFIELD="KJYWRID"/>
  </GenReportData>
</GenReportDatas>)";

// The host's temporary folder holds nothing: no deciphered copy is left.
void ExpectNoTempFiles(GenerationHost& h) {
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(h.Dir() + "tmp")) left.push_back(e.path().string());
    // The message is streamed only when the check fails, that is when the list has an entry, so
    // front() is never called on an empty list.
    EXPECT_TRUE(left.empty()) << left.front();
}

class InitTest : public ::testing::Test {
protected:
    // The library parameters are global to the process. Without the reset, the directory set by
    // one test would decide where the next one looks for relative paths. The host is a member and
    // so is new for each test.
    void TearDown() override { SetLibraryParameters(""); }
    GenerationHost h;
};

TEST_F(InitTest, ShippedConfigurationLoadsAndLeavesNoTemporaryFile) {
    auto gen = NewGenerator();
    ASSERT_EQ(gen->Init(), 0) << ErrorText(gen.get());
    EXPECT_TRUE(gen->Initialized());
    auto root = gen->GenReportDatas();
    // The count and the entries are read through this pointer, so a null root has to end the test
    // here.
    ASSERT_TRUE(root);
    ASSERT_EQ(root->Count(), 3);
    EXPECT_EQ(root->GetGenReportData(0)->GetTABLE(), "ZCGZXJMXB");
    EXPECT_EQ(root->GetGenReportData(2)->GetTABLE(), "NTBCB");
    EXPECT_EQ(root->GetGenReportData(0)->Count(), 27);
    EXPECT_EQ(gen->GetErrorInfo()->GetErrorCode(), 0);
    ExpectNoTempFiles(h);
}

TEST_F(InitTest, MissingRegistrationOrFileRecords2003001WithTheConfigurationName) {
    struct Case {
        const char* name;
        std::string path;
    } cases[] = {
        {"not registered", ""},
        {"absolute path without a file", h.Dir() + "config/none.xml.enc"},
        {"relative path without a file", "none/GenReportDataConfig.xml.enc"},
    };
    // The library directory is set so that the relative case is resolved under a known place and
    // fails for the missing file, not for a missing directory setting.
    SetLibraryParameters("SERVICEDLL=" + h.Dir() + "lib/libtaxdecl.so");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h.RegisterConfig(c.path);
        auto gen = NewGenerator();
        EXPECT_EQ(gen->Init(), -1);
        EXPECT_FALSE(gen->Initialized());
        EXPECT_EQ(gen->GetErrorInfo()->GetErrorCode(), ErrConfigFileMissing);
        // The three causes give the same code and text, so a caller cannot tell an unregistered
        // configuration from a missing file.
        EXPECT_EQ(gen->GetErrorInfo()->GetErrorMsg(), "获取配置文件[GenReportDataConfig]出错：文件不存在！");
    }
    ExpectNoTempFiles(h);
}

TEST_F(InitTest, RelativePathIsTakenUnderTheLibraryDirectory) {
    fs::create_directories(h.Dir() + "lib/conf");
    // The file exists only below lib, and the registered name conf/gen.xml.enc is meaningful only
    // together with the directory of SERVICEDLL.
    h.EncipherTo(kOneEntry, h.Dir() + "lib/conf/gen.xml.enc");
    SetLibraryParameters("SERVICEDLL=" + h.Dir() + "lib/libtaxdecl.so");
    h.RegisterConfig("conf/gen.xml.enc");
    auto gen = NewGenerator();
    ASSERT_EQ(gen->Init(), 0) << ErrorText(gen.get());
    ASSERT_EQ(gen->GenReportDatas()->Count(), 1);
    EXPECT_EQ(gen->GenReportDatas()->GetGenReportData(0)->GetDISPLAY(), "相对路径明细表");

    // The same name under the current directory is not looked at.
    SetLibraryParameters("SERVICEDLL=" + h.Dir() + "other/libtaxdecl.so");
    // The same generator had just loaded the file. The failure shows that each Init resolves the
    // path anew from the current parameters and does not fall back on the earlier result.
    EXPECT_EQ(gen->Init(), -1);
    EXPECT_EQ(gen->GetErrorInfo()->GetErrorCode(), ErrConfigFileMissing);
}

TEST_F(InitTest, DecipheringFailureReturnsMinusOneWithoutErrorAndRemovesTheCopy) {
    // A file that is not enciphered, and the right file under a wrong key.
    std::string plain = h.Dir() + "plain.xml";
    {
        // The inner block closes the stream, so the text is completely written before Init opens
        // the file.
        std::ofstream out(plain);
        out << kOneEntry;
    }
    h.RegisterConfig(plain);
    auto gen = NewGenerator();
    // An old error is planted to show that Init clears it. A deciphering failure is then reported
    // by the return value alone, with code 0 and an empty text.
    gen->GetErrorInfo()->SetError(7, "earlier");
    EXPECT_EQ(gen->Init(), -1);
    EXPECT_EQ(gen->GetErrorInfo()->GetErrorCode(), 0);
    EXPECT_EQ(gen->GetErrorInfo()->GetErrorMsg(), "");
    ExpectNoTempFiles(h);

    h.RegisterConfig(h.Dir() + "config/GenReportDataConfig.xml.enc");
    // The successful run in between shows that file and key fit, so the next failure is due to the
    // changed key. It also sets the initialized state, which the failed Init has to take back.
    ASSERT_EQ(gen->Init(), 0) << ErrorText(gen.get());
    h.Set("ConfigFileKey", "another-key");
    EXPECT_EQ(gen->Init(), -1);
    EXPECT_FALSE(gen->Initialized());
    EXPECT_EQ(gen->GetErrorInfo()->GetErrorCode(), 0);
    ExpectNoTempFiles(h);
}

TEST_F(InitTest, UnreadableDocumentIsRecordedAsExceptionOfInit) {
    struct Case {
        const char* name;
        std::string xml;
    } cases[] = {
        {"not well-formed", "<GenReportDatas><GenReportData></GenReportDatas>"},
        {"wrong root", "<Other/>"},
        {"document type", "<!DOCTYPE GenReportDatas [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><GenReportDatas/>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h.InstallConfig("<GenReportDatas/>");  // the host checks well-formedness; write around it
        h.EncipherTo(c.xml, h.Dir() + "config/GenReportDataConfig.xml.enc");
        auto gen = NewGenerator();
        EXPECT_EQ(gen->Init(), -1);
        EXPECT_EQ(gen->GetErrorInfo()->GetErrorCode(), ErrCodeException);
        // Only the prefix is compared, because the text after it depends on what the parser or the
        // root check reports.
        EXPECT_EQ(gen->GetErrorInfo()->GetErrorMsg().rfind("[TGenerateReportData.Init]", 0), 0u)
            << gen->GetErrorInfo()->GetErrorMsg();
        ExpectNoTempFiles(h);
    }
    // The debugger collects the errors of all rounds, so the last entry belongs to the last case.
    // It shows that the exception is logged as well as kept in the error info.
    auto errors = h.Scoped().Debugger().Texts(TRecordingDebugger::ErrorW);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back().rfind("[TGenerateReportData.Init]", 0), 0u);
}

TEST_F(InitTest, InitClearsTheVerifiedFlag) {
    auto gen = NewGenerator();
    ASSERT_EQ(gen->Init(), 0);
    // The flag is set by hand so that the second Init has something to clear. A month verified
    // under one configuration must not count as verified after another has been loaded.
    gen->ForceVerified();
    ASSERT_EQ(gen->Init(), 0);
    EXPECT_FALSE(gen->Verified());
}

}  // namespace
}  // namespace taxdecl::test
