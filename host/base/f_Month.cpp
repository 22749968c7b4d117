/*
 * Checks six-digit months and does arithmetic on them, with ParseMonth as the gate for the day
 * functions.
 */
#include "host/base/f_Month.h"

#include <cstdio>

#include "frame/f_Types.h"

namespace taxdecl::host {
namespace {

std::string dayText(int year, int month, int day) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
    return buf;
}

}  // namespace

bool ParseMonth(const std::string& sdyf, int& year, int& month) {
    if (sdyf.size() != 6) return false;
    for (char c : sdyf)
        if (c < '0' || c > '9') return false;
    // The digit check above keeps stoi from throwing. The outputs are set before the range check,
    // so "202413" leaves month at 13 and returns false.
    year = std::stoi(sdyf.substr(0, 4));
    month = std::stoi(sdyf.substr(4, 2));
    return year >= 1 && month >= 1 && month <= 12;
}

bool IsValidMonth(const std::string& sdyf) {
    int year = 0, month = 0;
    return ParseMonth(sdyf, year, month);
}

std::string AddMonths(const std::string& sdyf, int64_t delta) {
    // Months are counted from year 0: 202411 gives 2024 * 12 + 10 = 24298, and three more give
    // 24301, which divides back into 202502.
    int64_t index = std::stoll(sdyf.substr(0, 4)) * 12 + (std::stoll(sdyf.substr(4, 2)) - 1);
    const int64_t lowest = int64_t{1} * 12, highest = int64_t{9999} * 12 + 11;
    // The delta is clamped before it is added, so that an extreme value cannot overflow the sum.
    if (delta > highest - index) delta = highest - index;
    if (delta < lowest - index) delta = lowest - index;
    index += delta;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d", static_cast<int>(index / 12), static_cast<int>(index % 12 + 1));
    return buf;
}

std::string MonthFirstDay(const std::string& sdyf) {
    int year = 0, month = 0;
    return ParseMonth(sdyf, year, month) ? dayText(year, month, 1) : std::string();
}

std::string MonthLastDay(const std::string& sdyf) {
    int year = 0, month = 0;
    return ParseMonth(sdyf, year, month) ? dayText(year, month, TDateTime::DaysInMonth(year, month)) : std::string();
}

}  // namespace taxdecl::host
