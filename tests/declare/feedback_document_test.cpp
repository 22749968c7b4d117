// The readers of feedback values: amounts read exactly and truncated past
// the fourth decimal, result codes read as plain integers.
#include <gtest/gtest.h>

#include "declare/f_FeedbackDocument.h"

namespace taxdecl::declare {
namespace {

// Checks the readers that turn feedback text into numbers against tables of input and expected
// result. Amounts are integers scaled by 10000 and cut towards zero, so "12.34567" gives 123456
// and "-1.00009" gives -10000; malformed text and values past int64_t give no amount. Result codes
// have no such empty answer: text that is not a plain integer gives 0.
TEST(FeedbackValues, AmountsAreReadExactlyAndTruncated) {
    const std::pair<const char*, std::optional<int64_t>> cases[] = {
        {"0.29", 2900},        {"0.50", 5000},      {"12.34567", 123456}, {"-1.00009", -10000},
        {" 180.00 ", 1800000}, {"1.", 10000},       {".5", 5000},         {"+3", 30000},
        {"1e3", std::nullopt}, {"", std::nullopt},  {".", std::nullopt},  {"1,000.00", std::nullopt},
        {"0x10", std::nullopt}, {"922337203685477.5807", INT64_MAX},      {"922337203685478", std::nullopt},
    };
    for (const auto& [text, scaled] : cases) {
        SCOPED_TRACE(text);
        auto got = ParseTruncatedAmount(text);
        ASSERT_EQ(got.has_value(), scaled.has_value());
        if (got) {
            EXPECT_EQ(got->Scaled(), *scaled);
        }
    }
}

// 99999999999 does not fit int32_t and reads as 0, not wrapped.
TEST(FeedbackValues, ResultCodesArePlainIntegers) {
    const std::pair<const char*, int32_t> cases[] = {{"1", 1},   {" 7 ", 7},     {"-1", -1}, {"x", 0},
                                                     {"$10", 0}, {"0x1", 0},     {"", 0},    {"1.0", 0},
                                                     {"99999999999", 0}};
    for (const auto& [text, code] : cases) EXPECT_EQ(IntegerOrZero(text), code) << text;
}

}  // namespace
}  // namespace taxdecl::declare
