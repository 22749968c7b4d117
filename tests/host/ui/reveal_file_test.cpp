// Showing a file on a terminal: its location is printed, nothing is run.
#include <gtest/gtest.h>

#include <sstream>

#include "host/ui/f_UserInterface.h"

namespace taxdecl::test {
namespace {

TEST(RevealFileTest, PrintsTheLocationOnTheMessageStream) {
    std::ostringstream progress, messages;
    auto ui = MakeCom<host::TUserInterface>(progress, false, messages);
    const std::vector<std::string> paths = {"/tmp/导出/SQSB06_1.zip", "/a b/$(touch x); `y`.zip", ""};
    std::string expected;
    for (const auto& p : paths) {
        ui->RevealFile(p);
        expected += "文件位置：" + p + "\n";
    }
    EXPECT_EQ(messages.str(), expected);
    EXPECT_EQ(progress.str(), "");
}

}  // namespace
}  // namespace taxdecl::test
