// The media service's check of packages that leave by another way than
// its save: offered beside the service, it refuses what the save would
// refuse, and saves nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "frame/f_HostAccess.h"
#include "host/core/f_Lists.h"
#include "host/net/f_PackageGate.h"
#include "tests/support/test_host.h"

namespace taxdecl::test {
namespace {

namespace fs = std::filesystem;

// Unlike the copying tests this one holds no TPackageGateOff, so the content of the package
// matters.
TEST(MediaPackageCheckTest, RefusesWhatTheSaveWouldRefuseAndSavesNothing) {
    ScopedHost host;
    TTempDir packages;
    auto ca = GlobalAccess()->GetCAManager();
    ASSERT_TRUE(ca);
    // The check is a second interface of the media service, and its failures land in the error
    // record that is read through ca below.
    auto check = ca.As<IMediaPackageCheck>();
    ASSERT_TRUE(check) << "the media service offers no package check";

    // The name has the form of a package name, so the refusal comes from the content, which cannot
    // be unpacked.
    const std::string notAZip = packages.Path() + "SQSB06_9133_20261222183000001.zip";
    std::ofstream(notAZip, std::ios::binary) << "not a zip";
    struct TCase {
        const char* what;
        std::vector<std::string> paths;
        const char* reason;
    };
    const TCase cases[] = {
        {"no package", {}, "没有需要检查的介质申报文件。"},
        {"a package that is no zip", {notAZip}, "介质申报包[SQSB06_9133_20261222183000001.zip]无法解压"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto list = MakeCom<host::TStringList>();
        for (const auto& p : c.paths) list->Add(p);
        // Filled beforehand to show that a refusal writes its own reason, the same text as in the
        // error record.
        std::string message = "stale";
        EXPECT_EQ(check->CheckSBFiles(list.get(), message), -1);
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        EXPECT_EQ(ca->GetErrorInfo()->GetErrorCode(), 1);
        EXPECT_EQ(ca->GetErrorInfo()->GetErrorMsg(), message);
    }
    const fs::path media = fs::path(host.Dir()) / "media";
    // The folder may be absent or empty. Existence is tested first because is_empty throws for a
    // path that does not exist.
    EXPECT_TRUE(!fs::exists(media) || fs::is_empty(media));
    EXPECT_EQ(ca->GetSecondCount(), 0);
}

}  // namespace
}  // namespace taxdecl::test
