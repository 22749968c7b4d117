// The host opened by any program (whatever its umask) makes its data, log,
// temporary, configuration and work folders 0700 and its database and log
// 0600.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "host/core/f_Host.h"
#include "tests/support/test_host.h"

namespace taxdecl {
namespace {

mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 01000;
}

TEST(PrivateFolders, TheHostsFoldersAndFilesAreTheOwnersAloneUnderAnOpenUmask) {
    test::TTempDir dir;
    mode_t old = ::umask(002);
    std::string data = dir.Path() + "a/b/";
    host::THostOptions options;
    options.dbPath = data + "taxdecl.db";
    options.dataDir = data;  // everything in one folder, as TAXDECL_HOME gives it
    options.publish = false;
    std::string error;
    auto h = host::THost::Open(options, error);
    ASSERT_TRUE(h) << error;
    std::string work = h->Global()->GetApplication()->GetWorkDirectory();
    std::string temp = h->Global()->GetBaseFuncs()->NewTempFileName(".tmp");
    h.reset();
    ::umask(old);
    for (const std::string& folder : {dir.Path() + "a", data, data + "log", data + "tmp", data + "config", work})
        EXPECT_EQ(modeOf(folder), 0700u) << folder;
    for (const std::string& file : {data + "taxdecl.db", data + "log/taxdecl.log", temp})
        EXPECT_EQ(modeOf(file), 0600u) << file;
}

}  // namespace
}  // namespace taxdecl
