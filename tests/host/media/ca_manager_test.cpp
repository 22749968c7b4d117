// The media service: packages copied into the medium's folder, its
// messages and its counters.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "frame/f_HostAccess.h"
#include "host/config/f_SysConfig.h"
#include "host/core/f_Lists.h"
#include "host/net/f_PackageGate.h"
#include "tests/support/test_host.h"

namespace taxdecl::test {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes unchanged for comparison. A file that cannot be opened reads as an
// empty string, so a missing copy is noticed only because the expected contents are not empty.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Member order matters here: gateOff_ is built before host_ and destroyed after it, so it covers
// the host's whole life. ca_ comes last and is released before the host that provided it.
class CAManagerTest : public ::testing::Test {
protected:
    // The copying is tested with stand-in files, not declaration packages.
    host::TPackageGateOff gateOff_;

    void SetUp() override {
        ca_ = GlobalAccess()->GetCAManager();
        ASSERT_TRUE(ca_);
    }

    // The temporary stream is destroyed at the end of its statement, which flushes and closes the
    // file before the path is returned. Calling it again with the same name truncates and rewrites
    // that file.
    std::string Package(const std::string& name, const std::string& bytes) {
        fs::create_directories(packages_.Path() + "out");
        std::string path = packages_.Path() + "out/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    ComPtr<host::TStringList> List(const std::vector<std::string>& paths) {
        auto list = MakeCom<host::TStringList>();
        for (const auto& p : paths) list->Add(p);
        return list;
    }

    ScopedHost host_;
    TTempDir packages_;
    ComPtr<ICAManager> ca_;
};

TEST_F(CAManagerTest, CopiesThePackagesIntoTheMediaFolder) {
    // The explicit length of 6 keeps the zero byte and the 0xff after it; without it the string
    // would end after four bytes. A copy that treated the content as text could not reproduce it.
    const std::string first = std::string("PK\x03\x04\0\xff", 6) + "一";
    const std::string second(100000, '\x7f');
    auto paths = List({Package("SQSB06_9133_20261222183000001.zip", first),
                       Package("SQSB06_9133_20261222183000012.zip", second)});
    struct Case {
        // The folder as the message must print it: complete and ending in a slash, whatever form
        // the setting has.
        std::string setting, folder;
    };
    const std::vector<Case> cases = {
        {"", host_.Dir() + "media/"},                                       // the default
        {packages_.Path() + "u盘/介质/", packages_.Path() + "u盘/介质/"},  // made with its parents
        {packages_.Path() + "plain", packages_.Path() + "plain/"},          // without a trailing "/"
        {"relative/media", host_.Dir() + "relative/media/"},                // taken from the data folder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        // The same service object is used for all cases, so a changed setting has to take effect
        // at the next save without a restart.
        ASSERT_EQ(host_.Host().Config()->SetText("media.dir", c.setting), 0);
        // Old text in the message must be replaced, not extended.
        std::string message = "old";
        ASSERT_EQ(ca_->SaveSBFileToMedia(paths.get(), message), 0) << message;
        EXPECT_EQ(message, "介质申报文件已保存到：" + c.folder +
                               "\r\nSQSB06_9133_20261222183000001.zip\r\nSQSB06_9133_20261222183000012.zip");
        EXPECT_EQ(ReadAll(c.folder + "SQSB06_9133_20261222183000001.zip"), first);
        EXPECT_EQ(ReadAll(c.folder + "SQSB06_9133_20261222183000012.zip"), second);
        EXPECT_EQ(ca_->GetErrorInfo()->GetErrorCode(), 0);
        // Still 2 after every round, so a save sets the counter to its own number of files; adding
        // up would reach 8 after the fourth case.
        EXPECT_EQ(ca_->GetSecondCount(), 2);
    }
}

TEST_F(CAManagerTest, ASecondSaveReplacesAFileOfTheSameName) {
    ASSERT_EQ(host_.Host().Config()->SetText("media.dir", packages_.Path() + "medium"), 0);
    std::string path = Package("p.zip", "first, longer content");
    std::string message;
    ASSERT_EQ(ca_->SaveSBFileToMedia(List({path}).get(), message), 0) << message;
    // The new content is shorter on purpose of the check: written over the old bytes without
    // truncation, the copy would read "second longer content".
    Package("p.zip", "second");
    ASSERT_EQ(ca_->SaveSBFileToMedia(List({path}).get(), message), 0) << message;
    EXPECT_EQ(ReadAll(packages_.Path() + "medium/p.zip"), "second");
}

TEST_F(CAManagerTest, FailuresGiveTheReasonInTheMessageAndTheRecord) {
    // An ordinary file standing where a folder is needed, so that creating the subfolder below it
    // must fail.
    std::string blocker = Package("not-a-folder", "x");
    std::string good = Package("good.zip", "g");
    struct Case {
        std::string what, mediaDir;
        // In the missing package case a good file comes first, so one failing file makes the whole
        // save return -1 even when an earlier one could be copied.
        std::vector<std::string> paths;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"no files", packages_.Path() + "m1", {}, "没有需要保存的介质申报文件。"},
        {"missing package", packages_.Path() + "m2", {good, packages_.Path() + "gone.zip"},
         "复制 " + packages_.Path() + "gone.zip 到 " + packages_.Path() + "m2/ 失败："},
        {"folder is a file", blocker + "/sub", {good}, "无法创建文件夹 " + blocker + "/sub/"},
        {"no file name", packages_.Path() + "m3", {packages_.Path() + "out/.."}, "不是文件。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(host_.Host().Config()->SetText("media.dir", c.mediaDir), 0);
        std::string message;
        EXPECT_EQ(ca_->SaveSBFileToMedia(List(c.paths).get(), message), -1);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. The reason is then looked for anywhere, since system text may follow it.
        EXPECT_EQ(message.rfind("介质申报文件保存失败：", 0), 0u) << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        EXPECT_EQ(ca_->GetErrorInfo()->GetErrorCode(), 1);
        EXPECT_EQ(ca_->GetErrorInfo()->GetErrorMsg(), message);
    }
    std::string message;
    // A null list is answered like an empty one, with the same reason and no crash.
    EXPECT_EQ(ca_->SaveSBFileToMedia(nullptr, message), -1);
    EXPECT_EQ(message, "介质申报文件保存失败：没有需要保存的介质申报文件。");
}

TEST_F(CAManagerTest, CountersKeepWhatTheRunSets) {
    EXPECT_EQ(ca_->GetDeclareCount(), 0);
    EXPECT_EQ(ca_->GetSecondCount(), 0);
    ca_->SetDeclareCount(3);
    ca_->SetSecondCount(7);
    // Fetched anew through the global access, the service shows the same numbers, so the counters
    // live in the shared service and not with the caller's pointer.
    EXPECT_EQ(GlobalAccess()->GetCAManager()->GetDeclareCount(), 3);
    EXPECT_EQ(GlobalAccess()->GetCAManager()->GetSecondCount(), 7);
    ca_->SetDeclareCount(ca_->GetDeclareCount() + 1);
    EXPECT_EQ(ca_->GetDeclareCount(), 4);
}

}  // namespace
}  // namespace taxdecl::test
