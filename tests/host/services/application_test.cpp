/*
 * Runs TApplication against a real settings store in a fresh database and looks at the directories
 * and version it reports. SetUp builds config_ over the fixture's database, and the tests change
 * what the application sees by storing or removing settings there. Directories are compared as
 * strings and also looked up on disk, because asking for the work directory creates it.
 */
#include "host/config/f_Application.h"

#include <filesystem>

#include "host/config/f_SysConfig.h"
#include "tests/host/services/services_fixture.h"

namespace taxdecl::host::testing {
namespace {

namespace fs = std::filesystem;

class ApplicationTest : public DatabaseTest {
protected:
    void SetUp() override {
        // The base opens db_, so it has to run before config_ is built on it.
        DatabaseTest::SetUp();
        config_ = MakeCom<TSysConfig>(db_);
    }
    ComPtr<TSysConfig> config_;
};

TEST_F(ApplicationTest, WorkDirectoryComesFromArgumentSettingOrDefault) {
    struct Case {
        const char* name;
        std::string given, setting, fallback, expected;
    } cases[] = {
        {"given wins", Path("given"), Path("setting"), Path("fallback"), Path("given") + "/"},
        {"setting next", "", Path("setting/"), Path("fallback"), Path("setting") + "/"},
        {"fallback last", "", "", Path("fallback"), Path("fallback") + "/"},
        {"nested and normalised", Path("a/./b/../c"), "", "", Path("a/c") + "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one database, so each must overwrite or remove the setting of the case
        // before. An empty setting is removed, not stored, because a stored empty text counts as a
        // value.
        ASSERT_EQ(c.setting.empty() ? config_->Unset("WorkDir") : config_->SetText("WorkDir", c.setting), 0);
        auto app = MakeCom<TApplication>(config_, c.given, c.fallback);
        std::string dir = app->GetWorkDirectory();
        EXPECT_EQ(dir, c.expected);
        EXPECT_TRUE(fs::is_directory(dir));
        EXPECT_TRUE(app->LastError().empty());
    }
}

TEST_F(ApplicationTest, RelativeWorkDirectoryIsTakenFromTheCurrentDirectory) {
    fs::path old = fs::current_path();
    fs::current_path(dir_);
    auto app = MakeCom<TApplication>(config_, "rel/out");
    fs::current_path(old);  // a later change of directory does not move it
    // The current directory is reported with symbolic links resolved, so the expected path needs
    // canonical() where the temporary folder lies behind a link.
    EXPECT_EQ(app->GetWorkDirectory(), fs::canonical(dir_).string() + "/rel/out/");
    EXPECT_TRUE(fs::is_directory(dir_ / "rel/out"));
}

TEST_F(ApplicationTest, UncreatableWorkDirectoryIsReported) {
    // A plain file now stands where a parent directory would be needed, so creating "file/sub"
    // must fail.
    std::FILE* f = std::fopen(Path("file").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    auto app = MakeCom<TApplication>(config_, Path("file/sub"));
    // The path comes back even though it could not be created; only LastError() tells the caller.
    EXPECT_EQ(app->GetWorkDirectory(), Path("file/sub/"));
    EXPECT_FALSE(app->LastError().empty());
}

TEST_F(ApplicationTest, ProductVersionAndAppDirectory) {
    auto app = MakeCom<TApplication>(config_, Path("w"));
    EXPECT_EQ(app->GetProductVersion(), "1.0.0");
    ASSERT_EQ(config_->SetText("ProductVersion", "2.3.4"), 0);
    // The same object gives the new version, so the setting is not fixed at construction or at the
    // first call.
    EXPECT_EQ(app->GetProductVersion(), "2.3.4");

    std::string appDir = app->GetAppDirectory();
    ASSERT_FALSE(appDir.empty());
    EXPECT_EQ(appDir.back(), '/');
    EXPECT_TRUE(fs::exists(appDir + "test_host_services")) << appDir;
}

}  // namespace
}  // namespace taxdecl::host::testing
