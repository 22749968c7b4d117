// Values of an imported file that taxdecl echoes when it refuses them reach
// the terminal harmless and cut, in the plain form and under --json.
#include <nlohmann/json.hpp>

#include "tests/cli/cli_fixture.h"

namespace taxdecl {
namespace {

class OutsideTextTest : public test::CliDataTest {};

TEST_F(OutsideTextTest, ARefusedImportEchoesItsValuesHarmlessAndCut) {
    auto r = Run({"init", "--sample", "2", "--month", "202610", "--seed", "5"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string csv = WriteFile("bad.csv", "XM,ZZLX,ZZHM\nab,201,\x1b[2J\x1b]0;t\x07\xc2\x9b" +
                                                     std::string(6000, '!') + "\n");
    for (bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "text");
        std::vector<std::string> args = {"import", "--taxpayers", csv};
        if (json) args.insert(args.begin(), "--json");
        r = Run(args);
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        const std::string shown = r.out + r.err;
        EXPECT_NE(shown.find("第2行"), std::string::npos) << shown.substr(0, 300);
        for (const char* bad : {"\x1b", "\x07", "\xc2\x9b"}) EXPECT_EQ(shown.find(bad), std::string::npos);
        if (json) {
            EXPECT_FALSE(nlohmann::json::parse(r.out, nullptr, false).is_discarded()) << r.out.substr(0, 300);
        } else {
            EXPECT_EQ(shown.find(std::string(2100, '!')), std::string::npos) << "each line is cut";
            EXPECT_NE(shown.find("!\u2026"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace taxdecl
