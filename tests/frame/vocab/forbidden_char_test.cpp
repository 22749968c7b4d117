// Characters a TaxML text may not carry, and what a one-line value may not.
#include <gtest/gtest.h>

#include <string>

#include "frame/f_Text.h"

namespace taxdecl {
namespace {

// Without strict, tabs, line breaks and DEL pass; strict also refuses line breaks, DEL and C1
// controls such as U+0085. Broken UTF-8 is reported in both modes, at the first byte of the bad
// sequence.
TEST(ForbiddenCharTest, FindsTheFirstCharacterXmlOrOneLineValuesRefuse) {
    struct Case {
        // A std::string with a given length, because a plain literal would end at the NUL being
        // tested.
        std::string text;
        bool strict;
        bool found;
        // Counted in bytes, not characters: after "张", which takes three bytes, the next offset is
        // 3.
        size_t offset;
        char32_t code;
    };
    const Case cases[] = {
        {"张三", true, false, 0, 0},
        {"", true, false, 0, 0},
        {std::string("ab\0c", 4), false, true, 2, 0},
        {"张\x07三", false, true, 3, 7},
        {"line\nbreak\ttab\r", false, false, 0, 0},
        {"line\nbreak", true, true, 4, 0x0A},
        {"del\x7F", false, false, 0, 0},
        {"del\x7F", true, true, 3, 0x7F},
        {"c1\xC2\x85", true, true, 2, 0x85},
        {"nonchar\xEF\xBF\xBE", false, true, 7, 0xFFFE},
        {"nonchar\xEF\xBF\xBF", false, true, 7, 0xFFFF},
        {"ok\xEF\xBF\xBD", true, false, 0, 0},
        {"\xF0\x9F\x98\x80", true, false, 0, 0},
        {"bad\xC3", false, true, 3, TForbiddenChar::InvalidUtf8},
        {"bad\xED\xA0\x80", false, true, 3, TForbiddenChar::InvalidUtf8},
        {"over\xC0\xAF", false, true, 4, TForbiddenChar::InvalidUtf8},
    };
    for (const auto& c : cases) {
        auto found = FindForbiddenChar(c.text, c.strict);
        ASSERT_EQ(found.has_value(), c.found) << c.text;
        if (!found) continue;
        EXPECT_EQ(found->offset, c.offset) << c.text;
        EXPECT_EQ(found->code, c.code) << c.text;
    }
    // At least four hex digits are written, and more when the code needs them.
    EXPECT_EQ(CharCodeText(0), "U+0000");
    EXPECT_EQ(CharCodeText(0xFFFE), "U+FFFE");
    EXPECT_EQ(CharCodeText(0x1F600), "U+1F600");
}

}  // namespace
}  // namespace taxdecl
