// The progress bar of a declaration as a clerk sees it: taxdecl run on a
// pseudo-terminal, its bar lines read back.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>

#include "tests/cli/cli_fixture.h"

namespace taxdecl {
namespace {

class ProgressTest : public test::CliDataTest {
protected:
    // Runs taxdecl with args on a new pseudo-terminal; everything it wrote.
    std::string RunOnTerminal(const std::vector<std::string>& args) {
        std::vector<std::string> all = {TAXDECL_CLI_PATH, "--db", DbPath()};
        all.insert(all.end(), args.begin(), args.end());
        int master = -1;
        winsize size{};
        size.ws_col = 200;
        size.ws_row = 40;
        pid_t pid = forkpty(&master, nullptr, nullptr, &size);
        if (pid == 0) {
            setenv("TAXDECL_HOME", dir.Path().c_str(), 1);
            setenv("TAXDECL_FIXED_CLOCK", test::FixedClock, 1);
            std::vector<char*> argv;
            for (auto& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        std::string out;
        if (pid < 0) return out;
        char buf[4096];
        for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
        close(master);
        int status = 0;
        waitpid(pid, &status, 0);
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return out;
    }
    int exitCode = -1;
};

// The percentages of each drawn bar, a clearing of the line ending one.
std::vector<std::vector<int>> Bars(const std::string& out) {
    std::vector<std::vector<int>> bars(1);
    static const std::regex percent(R"(\] (\d+)%)");
    size_t at = 0;
    while (at < out.size()) {
        size_t next = out.find('\r', at + 1);
        std::string piece = out.substr(at, next == std::string::npos ? std::string::npos : next - at);
        std::smatch m;
        if (std::regex_search(piece, m, percent))
            bars.back().push_back(std::stoi(m[1]));
        else if (piece.rfind("\r\033[K", 0) == 0 && !bars.back().empty())
            bars.emplace_back();
        if (next == std::string::npos) break;
        at = next;
    }
    if (bars.back().empty()) bars.pop_back();
    return bars;
}

TEST_F(ProgressTest, TheBarOfADeclarationOnlyMovesForward) {
    ASSERT_EQ(Run({"init", "--sample", "30", "--month", "202610"}).exitCode, 0);
    ASSERT_EQ(Run({"generate", "--month", "202610"}).exitCode, 0);
    std::string out = RunOnTerminal({"declare", "--month", "202610", "--media"});
    ASSERT_EQ(exitCode, 0) << out;
    auto bars = Bars(out);
    ASSERT_FALSE(bars.empty()) << out;
    for (const auto& bar : bars) {
        std::string shown;
        for (int p : bar) shown += std::to_string(p) + " ";
        for (size_t i = 1; i < bar.size(); ++i) EXPECT_GE(bar[i], bar[i - 1]) << shown;
    }
    // The package's files fill most of the first bar, in many steps.
    EXPECT_GE(bars.front().back(), 90);
    EXPECT_GE(bars.front().size(), 10u);
}

}  // namespace
}  // namespace taxdecl
