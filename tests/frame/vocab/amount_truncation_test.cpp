// Amounts read from real numbers and stored truncated.
#include <gtest/gtest.h>

#include "frame/f_Types.h"

namespace taxdecl {
namespace {

TEST(CurrencyFromDouble, TruncatesButKeepsTwoDecimalAmountsExact) {
    struct {
        double value;
        int64_t scaled;
    } cases[] = {{0.57, 5700}, {1.13, 11300}, {1234.56, 12345600}, {0.12345, 1234}, {-0.57, -5700}, {2.99999, 29999}};
    for (const auto& c : cases) EXPECT_EQ(Currency::FromDoubleTruncated(c.value).Scaled(), c.scaled) << c.value;
}

}  // namespace
}  // namespace taxdecl
