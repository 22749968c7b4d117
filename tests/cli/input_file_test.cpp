// import reads only a regular file within its bound: a device, a folder, a
// pipe or a file above the bound is refused at once with a plain message
// naming it, and nothing is written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "cli/f_InputFile.h"
#include "tests/cli/cli_fixture.h"

namespace taxdecl {
namespace {

class InputFileTest : public test::CliDataTest {};

TEST_F(InputFileTest, ImportRefusesWhatIsNotARegularFileWithinTheBound) {
    ASSERT_EQ(Run({"init", "--sample", "4", "--month", "202610", "--seed", "3"}).exitCode, 0);
    std::string fifo = dir.Path() + "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Sparse: above the bound without taking the disk space.
    std::string huge = dir.Path() + "huge.csv";
    int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(cli::MaxImportBytes + 1)), 0);
    ::close(fd);
    struct Case {
        std::string path;
        std::string message;
    } cases[] = {
        {huge, "有257 MB，超过上限256 MB"},
        {"/dev/zero", "是设备，不是普通文件"},
        {dir.Path() + "sub", "是文件夹，不是普通文件"},
        {fifo, "是管道，不是普通文件"},
        {dir.Path() + "missing.csv", "不能读取文件"},
    };
    ::mkdir((dir.Path() + "sub").c_str(), 0700);
    std::string before = Dump("SELECT COUNT(*) FROM ZCGZXJMXB") + Dump("SELECT COUNT(*) FROM NSRJCXXZB");
    for (const auto& c : cases) {
        for (const std::vector<std::string>& kind : {std::vector<std::string>{"--month", "202611", "--item", "0101"},
                                                     std::vector<std::string>{"--taxpayers"}}) {
            std::vector<std::string> args = {"import"};
            args.insert(args.end(), kind.begin(), kind.end());
            args.push_back(c.path);
            auto start = std::chrono::steady_clock::now();
            auto r = Run(args);
            EXPECT_EQ(r.exitCode, 1) << c.path << r.err;
            EXPECT_NE(r.err.find(c.path), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.path;
        }
    }
    EXPECT_EQ(Dump("SELECT COUNT(*) FROM ZCGZXJMXB") + Dump("SELECT COUNT(*) FROM NSRJCXXZB"), before);
    // A file within the bound still lands.
    auto r = Run({"import", "--month", "202611", "--item", "0101", WriteFile("ok.csv", "NSRID,SRE\n1,9000\n")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

}  // namespace
}  // namespace taxdecl
