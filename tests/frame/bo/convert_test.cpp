/*
 * Runs the parsers for dates, amounts and integers, and the text helpers, over fixed inputs. Most
 * tests loop over a table and stream the input text into the failure message, so a broken row
 * names itself. Failure comes back either as an empty optional or as a TParseStatus, and both
 * forms are checked. The test of two-digit years also fixes the process-wide clock and has to
 * release it again before it ends.
 */
#include <gtest/gtest.h>

#include "frame/f_Clock.h"
#include "frame/f_Convert.h"

namespace taxdecl {
namespace {

// Turns the optional into one string, so a failed parse shows up as a readable mismatch against
// "none" instead of an access to an empty value. Milliseconds are printed so that a lost fraction
// is noticed.
std::string Text(const std::optional<TDateTime>& d) { return d ? d->Format("yyyy-mm-dd hh:nn:ss.zzz") : "none"; }

TEST(DateTimeParser, ReadsTheUsualWaysOfWritingADate) {
    // Parts missing from the text come out as zero: "2011-7-1" gives midnight, and "2011-7-1 8:05"
    // gives 08:05:00.000.
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"2011-07-01", "2011-07-01 00:00:00.000"},
        {"2011-7-1", "2011-07-01 00:00:00.000"},
        {"2011年7月1日", "2011-07-01 00:00:00.000"},
        {"2011/7/1", "2011-07-01 00:00:00.000"},
        {"2011.07.01", "2011-07-01 00:00:00.000"},
        {"20110701", "2011-07-01 00:00:00.000"},
        {" 2011/07/01 ", "2011-07-01 00:00:00.000"},
        {"2011-7-1 8:05", "2011-07-01 08:05:00.000"},
        {"2011-07-01 23:59:58", "2011-07-01 23:59:58.000"},
        {"2011/07/01 23:59:58", "2011-07-01 23:59:58.000"},
        {"2011年07月01日 12:30:00", "2011-07-01 12:30:00.000"},
        {"2011-07-01 10:11:12.345", "2011-07-01 10:11:12.345"},
        // A time alone lies on day 0 of the calendar.
        {"12:30:15", "1899-12-30 12:30:15.000"},
        {"2012-02-29", "2012-02-29 00:00:00.000"},
    };
    for (const auto& c : cases) EXPECT_EQ(Text(ParseDateTimeText(c.text)), c.expected) << c.text;
}

TEST(DateTimeParser, RejectsWhatIsNoDate) {
    // Rows fail for different reasons: 2011 is no leap year, month 13 and hour 25 don't exist,
    // "2011" lacks month and day, an hour without minutes is no time, and "1234567" is one digit
    // short of yyyymmdd.
    const char* bad[] = {"", "abc", "2011-02-29", "2011-13-01", "2011-07-32", "2011-07-01 25:00", "2011",
                         "2011-07-01 12", "1234567", "20111301", "2011-07-01x12:00"};
    for (const char* text : bad) EXPECT_FALSE(ParseDateTimeText(text).has_value()) << text;
}

TEST(DateTimeParser, TwoDigitYearsFallInTheWindowAroundNow) {
    // Two-digit and missing years depend on the current date, so "now" is pinned to 2024. From
    // there 80 means 1980, as 2080 would lie 56 years ahead.
    clock::SetFixedNow(TDateTime::FromParts(2024, 5, 1));
    EXPECT_EQ(Text(ParseDateTimeText("11-7-1")), "2011-07-01 00:00:00.000");
    EXPECT_EQ(Text(ParseDateTimeText("80-7-1")), "1980-07-01 00:00:00.000");
    // Month and day alone: the current year.
    EXPECT_EQ(Text(ParseDateTimeText("7-1")), "2024-07-01 00:00:00.000");
    // The fixed time outlives this test unless cleared, and later tests in the same process would
    // still see 2024.
    clock::SetFixedNow(std::nullopt);
}

TEST(DateTimeParser, NormalisesBeforeTheSecondAttempt) {
    EXPECT_EQ(NormaliseDateText("20110701"), "2011-07-01");
    // The year and month signs turn into "-", the day sign is dropped, and single digits are not
    // padded.
    EXPECT_EQ(NormaliseDateText(" 2011年7月1日 "), "2011-7-1");
    EXPECT_EQ(NormaliseDateText("2011.07.01"), "2011-07-01");
    // Only the first two "-" survive, and stray characters go.
    EXPECT_EQ(NormaliseDateText("2011-07-01-05x"), "2011-07-0105");
    EXPECT_EQ(NormaliseDateText("2011/7/1 8:05"), "2011-7-1 8:05");
    // Eight characters with a separator are not read as yyyymmdd.
    EXPECT_EQ(NormaliseDateText("11/07/01"), "11-07-01");
}

TEST(AmountParser, StripsSeparatorsAndTheYuanSign) {
    // The scaled value counts ten-thousandths: 1,234.50 becomes 12345000. Finer digits are
    // rounded, so 0.00005 gives 1 while 0.12344 gives 1234. Blank text is a valid zero, not a
    // failure.
    struct Case {
        const char* text;
        int64_t scaled;
    } cases[] = {
        {"￥1,234.50", 12345000}, {"", 0},          {"   ", 0},           {"12.5", 125000}, {"-3", -30000},
        {"1,000,000", 10000000000}, {" ￥ 8 ", 80000}, {"0.00005", 1},      {"0.12344", 1234},
    };
    for (const auto& c : cases) {
        auto v = ParseAmountText(c.text);
        // ASSERT leaves the test here, because the next line dereferences the optional.
        ASSERT_TRUE(v.has_value()) << c.text;
        EXPECT_EQ(v->Scaled(), c.scaled) << c.text;
    }
}

TEST(AmountParser, TellsMalformedFromTooLarge) {
    Currency c;
    EXPECT_EQ(TryParseAmountText("12abc", c), TParseStatus::Format);
    EXPECT_EQ(TryParseAmountText("1.2.3", c), TParseStatus::Format);
    EXPECT_EQ(TryParseAmountText("$12", c), TParseStatus::Format);
    // Well-formed digits, but about 10^20, which no 64-bit count of ten-thousandths can hold;
    // hence Range and not Format.
    EXPECT_EQ(TryParseAmountText("99999999999999999999", c), TParseStatus::Range);
    EXPECT_FALSE(ParseAmountText("abc").has_value());
}

TEST(IntegerParser, DetectsRangeByKind) {
    struct Case {
        const char* text;
        // Both bounds are inclusive. They alone decide the outcome for 2147483648, which is Range
        // with the 32-bit pair and Ok with the 64-bit pair.
        int64_t lo, hi;
        TParseStatus status;
        int64_t value;
    } cases[] = {
        {"42", INT32_MIN, INT32_MAX, TParseStatus::Ok, 42},
        {" -17 ", INT32_MIN, INT32_MAX, TParseStatus::Ok, -17},
        {"+5", INT32_MIN, INT32_MAX, TParseStatus::Ok, 5},
        {"$FF", INT32_MIN, INT32_MAX, TParseStatus::Ok, 255},
        {"0x10", INT32_MIN, INT32_MAX, TParseStatus::Ok, 16},
        {"2147483647", INT32_MIN, INT32_MAX, TParseStatus::Ok, INT32_MAX},
        {"2147483648", INT32_MIN, INT32_MAX, TParseStatus::Range, 0},
        {"-2147483649", INT32_MIN, INT32_MAX, TParseStatus::Range, 0},
        {"2147483648", INT64_MIN, INT64_MAX, TParseStatus::Ok, 2147483648LL},
        {"9223372036854775807", INT64_MIN, INT64_MAX, TParseStatus::Ok, INT64_MAX},
        {"9223372036854775808", INT64_MIN, INT64_MAX, TParseStatus::Range, 0},
        {"123456789012345678901234567890123", INT64_MIN, INT64_MAX, TParseStatus::Range, 0},
        {"", INT32_MIN, INT32_MAX, TParseStatus::Format, 0},
        {"-", INT32_MIN, INT32_MAX, TParseStatus::Format, 0},
        {"12a", INT32_MIN, INT32_MAX, TParseStatus::Format, 0},
        {"1.5", INT32_MIN, INT32_MAX, TParseStatus::Format, 0},
    };
    for (const auto& c : cases) {
        int64_t v = 0;
        EXPECT_EQ(ParseIntegerText(c.text, c.lo, c.hi, v), c.status) << c.text;
        // On failure rows the 0 in the table is filler; nothing is demanded of the output value
        // there.
        if (c.status == TParseStatus::Ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(TextHelpers, CompareWithoutCaseAndTrim) {
    EXPECT_TRUE(SameText("Boolean", "BOOLEAN"));
    EXPECT_TRUE(SameText("税款", "税款"));
    EXPECT_FALSE(SameText("Bool", "Boolean"));
    EXPECT_EQ(UpperCase("tDate年"), "TDATE年");
    EXPECT_EQ(TrimText("\t a b \r\n"), "a b");
    // Counts characters, not bytes: five digits and two signs make 7, though the text takes 11
    // bytes in UTF-8.
    EXPECT_EQ(Utf8Length("2011年7月"), 7u);
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16("扣缴义务人")), "扣缴义务人");
}

}  // namespace
}  // namespace taxdecl
