// The host's configuration files: shipped enciphered, exported and
// installed through the base functions; an install or export that fails
// at any of its file steps leaves the installed file as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/core/f_ConfigFiles.h"
#include "tests/support/fault_scope.h"
#include "tests/support/test_host.h"

namespace taxdecl::test {
namespace {

// Installs and exports configuration files in a scoped host and compares the bytes on disk before
// and after. The fixture reads the installed file directly from disk, so it sees the enciphered
// form and its own reads are not among the calls made to fail. One test exports the shipped file
// and then tries a table of inputs that must be refused, and another installs the shipped files
// themselves. The last makes the base-function calls of an install, then of an export, fail one
// after another; its export relies on the install before it having succeeded in the end.
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string, not an error.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string writeFile(const std::string& path, const std::string& bytes) {
    // The unnamed stream is closed at the end of this statement, so the bytes are written before
    // the path is returned. That lets the case table create its files inside its own initializer.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

class ConfigFilesTest : public ::testing::Test {
protected:
    IConfigFileRegistry* Registry() { return registry_.get(); }
    ComPtr<IGlobalAccess> Global() { return host_.Host().Global(); }
    std::string Installed() { return readBytes(Registry()->GetPath(kName)); }
    // Every file of the host's temporary folder.
    std::vector<std::string> TempFiles() {
        // The iterator throws when the folder does not exist, so a missing tmp folder fails the
        // test and does not pass as an empty list.
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(host_.Dir() + "tmp")) out.push_back(e.path());
        return out;
    }

    static constexpr const char* kName = "GenReportDataConfig";
    // Declared before registry_, which is obtained from it; on destruction the registry reference
    // is released first.
    ScopedHost host_;
    ComPtr<IConfigFileRegistry> registry_ = host_.Host().Factory()->GetConfigFileRegistry();
    TTempDir files_;
};

TEST_F(ConfigFilesTest, TheShippedFileIsInstalledEncipheredAndExportsAsShipped) {
    // The first shipped entry has to be the one named kName, because the export of kName is
    // compared with this text.
    const std::string shipped = host::ShippedConfigFiles().front().text;
    EXPECT_EQ(Registry()->GetPath(kName), host_.Dir() + "config/GenReportDataConfig.xml.enc");
    EXPECT_EQ(Installed().find("GenReportData"), std::string::npos);  // not in clear
    std::string error;
    ASSERT_EQ(host::ExportConfigFile(Global().get(), Registry(), kName, files_.Path() + "out.xml", error), 0) << error;
    EXPECT_EQ(readBytes(files_.Path() + "out.xml"), shipped);

    // Only the first row uses an unregistered name; the others are refused because of the file.
    // The expected error is a fragment, so the text around it is free to change. In the column row
    // just the TOFIELD is wrong: the last test installs the same pair of tables with success.
    struct TCase {
        const char* name;
        std::string plain;
        const char* error;
    } cases[] = {
        {"NoSuchConfig", writeFile(files_.Path() + "a.xml", "<a/>"), "no configuration file is registered under"},
        {kName, files_.Path() + "missing.xml", "no such file"},
        {kName, writeFile(files_.Path() + "bad.xml", "<a>"), "is not well-formed XML"},
        {kName, writeFile(files_.Path() + "dtd.xml", "<!DOCTYPE GenReportDatas [<!ENTITY x \"y\">]><GenReportDatas/>"),
         "document type definition"},
        {kName, writeFile(files_.Path() + "root.xml", "<AmendDeclareConfig><Tables/></AmendDeclareConfig>"),
         "needs <GenReportDatas>"},
        {kName, writeFile(files_.Path() + "empty.xml", "<GenReportDatas/>"), "maps nothing"},
        {kName,
         writeFile(files_.Path() + "table.xml", "<GenReportDatas><GenReportData TABLE=\"NOSUCH\" SBTABLE=\"KJSDSBGB\"/>"
                                               "</GenReportDatas>"),
         "names table NOSUCH"},
        {kName,
         writeFile(files_.Path() + "column.xml",
                   "<GenReportDatas><GenReportData TABLE=\"ZCGZXJMXB\" SBTABLE=\"KJSDSBGB\"><GenReportDataField "
                   "NAME=\"SRE\" TOFIELD=\"NOSUCH\"/></GenReportData></GenReportDatas>"),
         "names column KJSDSBGB.NOSUCH"},
        {kName,
         writeFile(files_.Path() + "long.xml", "<GenReportDatas><GenReportData TABLE=\"ZCGZXJMXB\" DISPLAY=\"" +
                                                   std::string(5000, 'x') + "\"/></GenReportDatas>"),
         "longer than"},
    };
    const std::string before = Installed();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain);
        // Cleared so that the message of the row before cannot satisfy the search below.
        error.clear();
        EXPECT_EQ(host::InstallConfigFile(Global().get(), Registry(), c.name, c.plain, error), -1);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(Installed(), before);
    }
}

// Each shipped file passes the checks an installed one must pass.
TEST_F(ConfigFilesTest, TheShippedFilesPassTheInstallChecks) {
    for (const auto& f : host::ShippedConfigFiles()) {
        SCOPED_TRACE(f.name);
        std::string error;
        EXPECT_EQ(host::InstallConfigFile(Global().get(), Registry(), f.name,
                                          writeFile(files_.Path() + f.name + ".xml", f.text), error),
                  0)
            << error;
    }
}

TEST_F(ConfigFilesTest, EveryFailingFileStepOfAnInstallOrExportChangesNothing) {
    // This has to pass the install checks and still differ from the shipped file, or the run
    // without a fault could not show that the installed file changes.
    const std::string plain = writeFile(
        files_.Path() + "new.xml", "<GenReportDatas><GenReportData TABLE=\"ZCGZXJMXB\" SBTABLE=\"KJSDSBGB\"/></GenReportDatas>\n");
    const std::string out = files_.Path() + "out.xml";
    const std::string before = Installed();
    TFaultScope faults(host_.Host());
    int32_t result = 0;
    std::string error;

    // With two calls there are three runs: call 1 fails, call 2 fails, then nothing fails. The
    // check expects -1 and so covers only the failing runs; result and error keep the values of
    // the last run for the assertions that follow.
    const int64_t installCalls = FailEachCallInTurn(
        faults.base, {.run = [&](int64_t) {
                          error.clear();
                          result = host::InstallConfigFile(Global().get(), Registry(), kName, plain, error);
                      },
                      .check = [&](int64_t n) {
                          SCOPED_TRACE("failing call " + std::to_string(n));
                          EXPECT_EQ(result, -1);
                          EXPECT_FALSE(error.empty());
                          EXPECT_EQ(Installed(), before);
                          // When the second call fails, the temporary file of the first already
                          // exists, so the install has to remove it on its error path as well.
                          EXPECT_TRUE(TempFiles().empty());
                      }});
    EXPECT_EQ(installCalls, 2);  // the temporary file, the cipher
    ASSERT_EQ(result, 0) << error;
    EXPECT_NE(Installed(), before);
    EXPECT_TRUE(TempFiles().empty());

    const int64_t exportCalls = FailEachCallInTurn(
        faults.base, {.prepare = [&] { std::filesystem::remove(out); },
                      .run = [&](int64_t) {
                          error.clear();
                          result = host::ExportConfigFile(Global().get(), Registry(), kName, out, error);
                      },
                      .check = [&](int64_t) {
                          EXPECT_EQ(result, -1);
                          EXPECT_FALSE(error.empty());
                          EXPECT_FALSE(std::filesystem::exists(out));
                      }});
    // One counted call means one failing run, then a good one that leaves out.xml in place for the
    // comparison below.
    EXPECT_EQ(exportCalls, 1);
    ASSERT_EQ(result, 0) << error;
    // The install above replaced the shipped file, so the export must give back the new text byte
    // for byte, its final newline included.
    EXPECT_EQ(readBytes(out), readBytes(plain));
}

}  // namespace
}  // namespace taxdecl::test
