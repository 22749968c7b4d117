/*
 * Converts date-times to text and back, with the smallest value and empty text standing for each
 * other.
 */
#include "host/records/f_DateText.h"

#include <cstdio>

namespace taxdecl::host {

std::string DateTimeToText(TDateTime value) {
    if (value.IsMin()) return {};
    return value.Format("yyyy-mm-dd hh:nn:ss.zzz");
}

TDateTime DateTimeFromText(const std::string& text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    // "2024-03-05" fills three numbers and leaves the time zero; "2024-03" fills two and is
    // refused.
    if (text.empty() || std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d.%d", &y, &mo, &d, &h, &mi, &s, &ms) < 3)
        return TDateTime::Min();
    auto t = TDateTime::FromParts(y, mo, d, h, mi, s, ms);
    return t ? *t : TDateTime::Min();
}

}  // namespace taxdecl::host
