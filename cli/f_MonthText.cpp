/*
 * Checks and derives the six-digit month texts and ten-character dates used by the commands. The
 * two checks test length and digits before std::stoi runs, so malformed input yields false instead
 * of an exception. The first-day and last-day builders check nothing and rely on a month that
 * IsMonthText has accepted.
 */
#include "cli/f_MonthText.h"

#include <cstdio>

namespace taxdecl::cli {
namespace {

bool allDigits(const std::string& s, size_t from, size_t count) {
    for (size_t i = from; i < from + count; ++i)
        if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
    return true;
}

}  // namespace

bool IsMonthText(const std::string& month) {
    if (month.size() != 6 || !allDigits(month, 0, 6)) return false;
    int y = std::stoi(month.substr(0, 4)), m = std::stoi(month.substr(4, 2));
    return y >= 1900 && m >= 1 && m <= 12;
}

// January steps back into the year before: for a date in 2024-01 the month becomes 0, is set to
// 12, and the year drops to 2023, giving "202312".
std::string PreviousMonth(TDateTime now) {
    auto p = now.Split();
    int y = p.year, m = p.month - 1;
    if (m == 0) {
        m = 12;
        --y;
    }
    char b[32];
    std::snprintf(b, sizeof b, "%04d%02d", y, m);
    return b;
}

std::string MonthFirstDay(const std::string& month) { return month.substr(0, 4) + "-" + month.substr(4, 2) + "-01"; }

std::string MonthLastDay(const std::string& month) {
    int y = std::stoi(month.substr(0, 4)), m = std::stoi(month.substr(4, 2));
    char b[40];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", y, m, TDateTime::DaysInMonth(y, m));
    return b;
}

bool IsDateText(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    if (!allDigits(text, 0, 4) || !allDigits(text, 5, 2) || !allDigits(text, 8, 2)) return false;
    return TDateTime::FromParts(std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)),
                                std::stoi(text.substr(8, 2)))
        .has_value();
}

}  // namespace taxdecl::cli
