/*
 * Checks the conversion between UTF-8 and GBK in both directions. A text that cannot be converted
 * gives an empty optional rather than a partial or substituted text, so an empty input, which
 * converts to "", stays distinct from a failure.
 */
#include <gtest/gtest.h>

#include "frame/f_Gbk.h"

namespace taxdecl {
namespace {

TEST(Gbk, ChineseTextRoundTripsWithTheKnownBytes) {
    auto gbk = Utf8ToGbk("张三");
    ASSERT_TRUE(gbk);
    EXPECT_EQ(*gbk, "\xD5\xC5\xC8\xFD");
    EXPECT_EQ(GbkToUtf8(*gbk), "张三");

    const std::string mixed = "扣缴所得税报告表 SB0603·ABC，（）【】";
    auto back = Utf8ToGbk(mixed);
    ASSERT_TRUE(back);
    EXPECT_EQ(GbkToUtf8(*back), mixed);
    EXPECT_EQ(Utf8ToGbk(""), "");
}

TEST(Gbk, LongTextIsConvertedWhole) {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "纳税人";
    auto gbk = Utf8ToGbk(text);
    ASSERT_TRUE(gbk);
    // Three characters of two bytes each make 6 bytes a round, so a fixed-size buffer that cuts
    // the text would show here.
    EXPECT_EQ(gbk->size(), 5000u * 6);
    EXPECT_EQ(GbkToUtf8(*gbk), text);
}

// GbkCanHold must agree with Utf8ToGbk on each text, so its answer can be relied on before
// converting.
TEST(Gbk, CanHoldTellsWhichNamesNeedAPlaceholder) {
    struct Case {
        const char* text;
        bool holds;
    } cases[] = {
        {"张三", true},
        {"阿依古丽·买买提", true},
        {"Smith John", true},
        {"", true},
        {"\xF0\xA0\x80\x80", false},  // U+20000, outside GBK
        {"李\xF0\x9F\x98\x80", false},  // an emoji after a name
        {"\xFF\xFE", false},            // not UTF-8
        {"\xE5\xBC", false},            // cut sequence
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GbkCanHold(c.text), c.holds) << c.text;
        EXPECT_EQ(Utf8ToGbk(c.text).has_value(), c.holds) << c.text;
    }
}

TEST(Gbk, InvalidGbkBytesAreRefused) {
    EXPECT_FALSE(GbkToUtf8("\xD5"));          // lead byte without its trail
    EXPECT_FALSE(GbkToUtf8("\x81\x20"));      // invalid trail byte
}

}  // namespace
}  // namespace taxdecl
