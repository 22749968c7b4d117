/*
 * Checks the fixed vocabulary of declarations: state and category codes, the underscore-separated
 * declaration number (Wysbh), the six-digit month, the small tax limit and some error codes. The
 * functions are called directly with literal input, without host or database, so the tests share
 * no state and can run in any order. The number tests follow its life: built from five fields,
 * parsed back, then given a new stamp or a new ending.
 */
#include <gtest/gtest.h>

#include "frame/f_DeclareCodes.h"
#include "frame/f_ErrorCode.h"
#include "frame/f_Log.h"
#include "frame/f_Types.h"

namespace taxdecl {
namespace {

// Checked at compile time, so a changed value stops the build instead of failing a test.
static_assert(ErrCodeException == 1000001, "one code for exceptions");

// StateName writes to its second argument only for codes 0 to 6, so callers must fill in their
// fallback text first.
TEST(StateName, NamesTheSevenStatesAndLeavesOtherCodesAlone) {
    struct Case {
        int32_t code;
        const char* expected;
    } cases[] = {
        {0, "未反馈"},   {1, "接收成功"},       {2, "接收失败"}, {3, "申报成功"},
        {4, "申报失败"}, {5, "局端数据处理中"}, {6, "申报作废"},
        // No name: the caller's text stays.
        {7, "keep"},     {-1, "keep"},          {99, "keep"},
    };
    for (const auto& c : cases) {
        std::string text = "keep";
        StateName(c.code, text);
        EXPECT_EQ(text, c.expected) << c.code;
    }
}

// Several overall states fall together: 5, 6 and 9 give 3, while 7 and 8 give 4. A missing value
// and codes outside the mapping, such as 0, 3 or 10, give -1.
TEST(CloudStateCode, MapsTheOverallState) {
    struct Case {
        std::optional<int32_t> overall;
        int32_t expected;
    } cases[] = {
        {std::nullopt, -1}, {4, 9}, {5, 3}, {6, 3}, {9, 3}, {7, 4}, {8, 4}, {99, 8},
        {0, -1},            {3, -1}, {10, -1}, {-1, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CloudStateCode(c.overall), c.expected) << (c.overall ? std::to_string(*c.overall) : "none");
    // The cast picks the overload that takes a declare record; a null record counts as no state.
    EXPECT_EQ(CloudStateCode(static_cast<IDeclareInfo*>(nullptr)), -1);
}

// Name and table are looked up separately: SB0639 has a table but no name, and SB0627 has neither,
// just like an unknown code. Letter case is ignored, as "sb0611" shows.
TEST(Category, NameAndTableOfEachCode) {
    struct Case {
        const char* bblb;
        const char* name;
        const char* table;
    } cases[] = {
        {"SB0603", "扣缴所得税报告表", "KJSDSBGB"},
        {"SB0636", "限售股转让所得报告表", "XSGZRSDB"},
        {"SB0611", "特定行业工资薪金报告表", "TSHYGZXJB"},
        {"sb0611", "特定行业工资薪金报告表", "TSHYGZXJB"},
        {"SB0639", "", "SHGXHLMXB"},
        {"SB0627", "", ""},
        {"SB9999", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CategoryName(c.bblb), c.name) << c.bblb;
        EXPECT_EQ(CategoryTable(c.bblb), c.table) << c.bblb;
    }
    EXPECT_STREQ(BblbKJBGB, "SB0603");
    EXPECT_STREQ(BblbXSG, "SB0636");
    EXPECT_STREQ(BblbTDHY, "SB0611");
    EXPECT_STREQ(BblbSHGXHL, "SB0639");
    EXPECT_STREQ(Bblb12W, "SB0627");
}

// The stamp is year, month, day, hour, minute, second and three digits of milliseconds, each
// padded with zeros: 45 ms becomes "045", giving 4+2+2+2+2+2+3 = 17 digits. A count of 100 is
// written in full, not cut to two digits.
TEST(Wysbh, BuildsFiveFieldsWithSeventeenDigitStampAndTwoDigitCount) {
    TDateTime t = *TDateTime::FromParts(2024, 3, 5, 7, 8, 9, 45);
    EXPECT_EQ(WysbhStamp(t), "20240305070809045");
    EXPECT_EQ(BuildWysbh("SB0603", "91110000123456789X", t, 0, 1), "SB0603_91110000123456789X_20240305070809045_0_01");
    EXPECT_EQ(BuildWysbh("SB0636", "A1", t, 1, 12), "SB0636_A1_20240305070809045_1_12");
    EXPECT_EQ(BuildWysbh("SB0611", "A1", t, 1, 100), "SB0611_A1_20240305070809045_1_100");
}

// Two digits are a minimum, and the sign stands outside them, so -1 becomes "-01".
TEST(Wysbh, CountPicture) {
    struct Case {
        int32_t n;
        const char* text;
    } cases[] = {{0, "00"}, {7, "07"}, {10, "10"}, {100, "100"}, {-1, "-01"}};
    for (const auto& c : cases) EXPECT_EQ(TwoDigitCount(c.n), c.text) << c.n;
}

// The fields stay text, so the count keeps its leading zero. Four fields or six are refused, not
// filled up or cut.
TEST(Wysbh, ParsesExactlyFiveFields) {
    auto p = ParseWysbh("SB0603_91110000123456789X_20240305070809045_0_01");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Bblb, "SB0603");
    EXPECT_EQ(p->Nsrsbh, "91110000123456789X");
    EXPECT_EQ(p->Stamp, "20240305070809045");
    EXPECT_EQ(p->Sblx, "0");
    EXPECT_EQ(p->Sbcs, "01");
    for (const char* bad : {"", "SB0603", "SB0603_X_1_0", "SB0603_X_1_0_01_extra"})
        EXPECT_FALSE(ParseWysbh(bad)) << bad;
}

// More lenient than ParseWysbh: five fields are the minimum, and anything after them is carried
// over unchanged. An underscore in the new stamp would add a field, so it is refused.
TEST(Wysbh, ReplacesOnlyTheStamp) {
    struct Case {
        const char* wysbh;
        const char* stamp;
        std::optional<std::string> expected;
    } cases[] = {
        {"SB0603_N1_20240305070809045_0_01", "20240401000000001", "SB0603_N1_20240401000000001_0_01"},
        {"SB0603_N1_20240305070809045_0_01_x", "20240401000000001", "SB0603_N1_20240401000000001_0_01_x"},
        // Refused: too few fields, or a stamp that would shift them.
        {"SB0603_N1_20240305070809045_0", "20240401000000001", std::nullopt},
        {"garbage", "20240401000000001", std::nullopt},
        {"SB0603_N1_20240305070809045_0_01", "2024_0401", std::nullopt},
        {"SB0603_N1_20240305070809045_0_01", "", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ReplaceWysbhStamp(c.wysbh, c.stamp), c.expected) << c.wysbh;
}

// The ending "0_01" is exactly four characters: type, underscore, two-digit count. With type 1 and
// count 2 it becomes "1_02"; a text shorter than four characters gives no result.
TEST(Wysbh, AnnualRenewalReplacesTheLastFourCharacters) {
    EXPECT_EQ(RenewAnnualWysbh("SB0627_N1_20240305070809045_0_01", 0, 2), "SB0627_N1_20240305070809045_0_02");
    EXPECT_EQ(RenewAnnualWysbh("SB0627_N1_20240305070809045_0_01", 1, 2), "SB0627_N1_20240305070809045_1_02");
    EXPECT_EQ(RenewAnnualWysbh("abc", 0, 1), std::nullopt);
}

// Exactly six digits, with a month from 01 to 12 and a year other than 0000: "000112" passes as
// year 1, while "000001" fails on its year.
TEST(Sdyf, ValidatesSixDigitMonths) {
    for (const char* good : {"202401", "202412", "000112"}) EXPECT_TRUE(IsValidSdyf(good)) << good;
    for (const char* bad : {"", "2024", "20241", "202400", "202413", "2024-1", "2024011", "20a401", "000001"})
        EXPECT_FALSE(IsValidSdyf(bad)) << bad;
}

TEST(Sdyf, MessageForm) {
    EXPECT_EQ(SdyfCaption("202405"), "所得月份：2024年05月");
    EXPECT_EQ(SdyfCaption("201112"), "所得月份：2011年12月");
}

// Amounts are held in ten-thousandths, so 0.50 is 5000 and the limit of 1.00 is 10000. 1.0001 is
// the smallest amount above the limit.
TEST(Amount, HalfAYuanIsBelowTheSmallTaxLimit) {
    auto half = Currency::Parse("0.50");
    ASSERT_TRUE(half);
    EXPECT_EQ(half->Scaled(), 5000);
    EXPECT_EQ(SmallTaxLimit.Scaled(), 10000);
    EXPECT_LT(*half, SmallTaxLimit);
    EXPECT_LE(*Currency::Parse("1.00"), SmallTaxLimit);
    EXPECT_GT(*Currency::Parse("1.0001"), SmallTaxLimit);
}

TEST(ErrorCode, CodesAndATextWithALineBreak) {
    EXPECT_EQ(ErrStoreDeclare, 2003004);
    EXPECT_STREQ(MsgStoreDeclare, "更新申报反馈信息出错，请联系服务商。");
    EXPECT_EQ(ErrWithdrawLogQuery, 1000002);
    // The message must hold a carriage return and a line feed at this place, not a line feed
    // alone.
    EXPECT_NE(std::string(MsgCztfTaxExceeds).find("明细表、\r\n全年"), std::string::npos);
}

}  // namespace
}  // namespace taxdecl
