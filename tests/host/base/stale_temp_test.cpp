// What a killed run leaves in the temporary folder is removed when the
// next one makes its first temporary file; nothing of a live run is.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/host/base/base_test_util.h"

namespace taxdecl::test {
namespace {

TEST(StaleTempTest, FilesOfAGoneProcessAreRemovedOthersStay) {
    TTempDir dir;
    const std::string tmp = dir.Path() + "tmp/";
    std::filesystem::create_directories(tmp);
    pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) _exit(0);
    int status = 0;
    ASSERT_EQ(waitpid(gone, &status, 0), gone);
    const std::string dead = "td" + std::to_string(gone) + "_0A1B.~tmp";
    const std::string live = "td" + std::to_string(getpid()) + "_2C3D.~tmp";
    for (const std::string& name : {dead, live, std::string("notes.~tmp"), "td" + std::to_string(gone) + "_0A1B.txt",
                                    std::string("tdx_1.~tmp")})
        std::ofstream(tmp + name) << "";

    auto funcs = NewBaseFuncs(tmp);
    const std::string made = funcs->NewTempFileName(".~tmp");
    ASSERT_FALSE(made.empty()) << funcs->LastError();
    EXPECT_EQ(made.rfind(tmp + "td" + std::to_string(getpid()) + "_", 0), 0u) << made;
    EXPECT_FALSE(std::filesystem::exists(tmp + dead));
    for (const std::string& name : {live, std::string("notes.~tmp"), "td" + std::to_string(gone) + "_0A1B.txt",
                                    std::string("tdx_1.~tmp")})
        EXPECT_TRUE(std::filesystem::exists(tmp + name)) << name;
}

}  // namespace
}  // namespace taxdecl::test
