// Outside text as the terminal and the log get it.
#include <gtest/gtest.h>

#include "host/net/f_OutsideText.h"

namespace taxdecl::test {
namespace {

// Runs a table of raw strings through OutsideText, each with its own limit and line-break setting,
// and compares the result byte for byte. A failing row is named by its label, and the rows after
// it still run.
TEST(OutsideTextTest, ControlsBecomeMarksAndLongTextsAreCut) {
    struct TCase {
        const char* what;
        std::string text;
        size_t max;
        bool keepLines;
        std::string shown;
    };
    const std::string e = "\u2026";
    // A control character gives one mark even when it takes two bytes (C2 9B); bytes that are not
    // UTF-8 give one mark each. The limit counts bytes: with 7, two 3-byte characters (6) fit and
    // a third (9) does not. The ellipsis comes on top of the limit.
    const std::vector<TCase> cases = {
        {"plain", "申报已接收。", 100, false, "申报已接收。"},
        {"escape sequences", "\x1b[2J\x1b]0;t\x07ok", 100, false, "?[2J?]0;t?ok"},
        {"NUL, DEL, C1", std::string("a\0b\x7f" "c\xc2\x9b" "d", 8), 100, false, "a?b?c?d"},
        {"bidirectional controls", "x\u202eabc\u2066y", 100, false, "x?abc?y"},
        {"not UTF-8", "a\xff\xfe" "b\xe4\xb8" "c", 100, false, "a??b??c"},
        {"overlong and surrogate", "\xc0\xaf\xed\xa0\x80", 100, false, "?????"},
        {"tab stays", "a\tb", 100, false, "a\tb"},
        {"line feed without keepLines", "a\nb\r", 100, false, "a?b?"},
        {"lines kept", "a\r\nb\nc\rd", 100, true, "a\r\nb\nc?d"},
        {"cut at a character", "甲乙丙丁", 7, false, "甲乙" + e},
        {"exactly the limit", "abc", 3, false, "abc"},
        {"each line cut", "abcdef\nxy\nabcdef", 4, true, "abcd" + e + "\nxy\nabcd" + e},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(host::OutsideText(c.text, c.max, c.keepLines), c.shown);
    }
}

}  // namespace
}  // namespace taxdecl::test
