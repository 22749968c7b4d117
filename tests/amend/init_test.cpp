// Reading the AmendDeclareConfig file in Init.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "frame/f_Registry.h"
#include "tests/amend/amend_fixture.h"

namespace taxdecl::test {
namespace {

namespace fs = std::filesystem;

// The message is evaluated only when the expectation fails, so left.front() is never read from an
// empty list.
void ExpectNoTempFiles(AmendHost& h) {
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(h.Dir() + "tmp")) left.push_back(e.path().string());
    EXPECT_TRUE(left.empty()) << left.front();
}

class AmendInitTest : public ::testing::Test {
protected:
    // The parameters are set through a free function and not through h, so without this a library
    // path set by one test would still hold in the next.
    void TearDown() override { SetLibraryParameters(""); }
    void Register(const std::string& path) {
        h.Host().Factory()->GetConfigFileRegistry()->Register("AmendDeclareConfig", path);
    }
    AmendHost h;
};

TEST_F(AmendInitTest, RegisteredConfigurationLoadsAndLeavesNoTemporaryFile) {
    auto amend = NewAmend();
    ASSERT_EQ(amend->Init(), 0) << ErrorText(amend.get());
    EXPECT_TRUE(amend->Initialized());
    ASSERT_EQ(amend->AmendDeclareConfig()->Count(), 4);
    EXPECT_EQ(amend->GetErrorInfo()->GetErrorCode(), 0);
    ExpectNoTempFiles(h);
}

TEST_F(AmendInitTest, MissingRegistrationOrFileRecords2003001WithTheConfigurationName) {
    struct Case {
        const char* name;
        std::string path;
    } cases[] = {
        {"not registered", ""},
        {"absolute path without a file", h.Dir() + "config/none.xml.enc"},
        {"relative path without a file", "none/AmendDeclareConfig.xml.enc"},
    };
    // Gives the third case its base: "none/AmendDeclareConfig.xml.enc" is looked for as
    // lib/none/AmendDeclareConfig.xml.enc under h.Dir(), where nothing was written.
    SetLibraryParameters("SERVICEDLL=" + h.Dir() + "lib/libtaxdecl.so");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Register(c.path);
        // A new object for each case, so that an error code or message kept from the case before
        // cannot satisfy the checks.
        auto amend = NewAmend();
        EXPECT_EQ(amend->Init(), -1);
        EXPECT_FALSE(amend->Initialized());
        EXPECT_EQ(amend->GetErrorInfo()->GetErrorCode(), ErrConfigFileMissing);
        EXPECT_EQ(amend->GetErrorInfo()->GetErrorMsg(), "获取配置文件[AmendDeclareConfig]出错：文件不存在！");
        // The operations that need it try again and fail the same way.
        auto info = h.Record();
        EXPECT_EQ(amend->StartAmendDeclare(info.get(), nullptr), -1);
        EXPECT_EQ(amend->GetErrorInfo()->GetErrorCode(), ErrConfigFileMissing);
    }
    ExpectNoTempFiles(h);
}

TEST_F(AmendInitTest, RelativePathIsTakenUnderTheLibraryDirectory) {
    fs::create_directories(h.Dir() + "lib/conf");
    h.EncipherTo("<AmendDeclareConfig><Tables BBLB=\"SB0636\"/></AmendDeclareConfig>", h.Dir() + "lib/conf/a.enc");
    SetLibraryParameters("SERVICEDLL=" + h.Dir() + "lib/libtaxdecl.so");
    Register("conf/a.enc");
    auto amend = NewAmend();
    ASSERT_EQ(amend->Init(), 0) << ErrorText(amend.get());
    EXPECT_EQ(amend->AmendDeclareConfig()->GetTables(0)->GetBBLB(), "SB0636");
    // The file stays in lib/conf while the library directory becomes other, so the same relative
    // path now leads nowhere. The second Init must fail although the first succeeded: the path is
    // worked out again on each call, not kept from the first.
    SetLibraryParameters("SERVICEDLL=" + h.Dir() + "other/libtaxdecl.so");
    EXPECT_EQ(amend->Init(), -1);
    EXPECT_EQ(amend->GetErrorInfo()->GetErrorCode(), ErrConfigFileMissing);
}

// The file exists, so the check for a missing file passes, but its text was never enciphered. Init
// then reports failure by its return value alone and the error code stays 0, so a caller that
// looks only at the code would miss it.
TEST_F(AmendInitTest, DecipheringFailureReturnsMinusOneWithoutError) {
    std::string plain = h.Dir() + "plain.xml";
    {
        // The inner block closes the stream, which puts the whole text on disk before Init opens
        // the file.
        std::ofstream out(plain);
        out << kAmendConfig;
    }
    Register(plain);
    auto amend = NewAmend();
    EXPECT_EQ(amend->Init(), -1);
    EXPECT_EQ(amend->GetErrorInfo()->GetErrorCode(), 0);
    ExpectNoTempFiles(h);
}

// The three documents fail for different reasons: a tag that is not closed, a root element of
// another name, and a document type declaration with an entity. All end in the same exception
// code, unlike a deciphering failure, which records none.
TEST_F(AmendInitTest, UnreadableDocumentIsRecordedAsExceptionOfInit) {
    for (const char* xml : {"<AmendDeclareConfig><Tables></AmendDeclareConfig>", "<GenReportDatas/>",
                            "<!DOCTYPE AmendDeclareConfig [<!ENTITY e \"x\">]><AmendDeclareConfig/>"}) {
        SCOPED_TRACE(xml);
        h.InstallAmendConfig(xml);
        auto amend = NewAmend();
        EXPECT_EQ(amend->Init(), -1);
        EXPECT_EQ(amend->GetErrorInfo()->GetErrorCode(), ErrCodeException);
        // rfind with position 0 tests only the start of the text: the prefix is fixed, while what
        // follows depends on the document.
        EXPECT_EQ(amend->GetErrorInfo()->GetErrorMsg().rfind("[TAmendDeclare.Init]", 0), 0u)
            << amend->GetErrorInfo()->GetErrorMsg();
    }
    ExpectNoTempFiles(h);
}

}  // namespace
}  // namespace taxdecl::test
