/*
 * Converts decimal text to a whole number of 10^-8 units in a 128-bit integer and back. Precision
 * can be lost only in Parse; adding is exact after that, and Matches brings in the tolerance when
 * two amounts are compared. Parsed values stay within 10^28 units, so billions of them can be
 * summed before the integer's limit near 1.7 * 10^38.
 */
#include "check/f_Amount.h"

namespace taxdecl::check {

namespace {

// n may be at most 38, the largest power of ten a signed 128-bit integer holds.
constexpr __int128 pow10(int n) {
    __int128 v = 1;
    while (n-- > 0) v *= 10;
    return v;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

bool TAmount::Parse(std::string_view text, TAmount& value) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    // Reset before any check, so blank text and every false return leave 0 behind.
    value = TAmount();
    if (text.empty()) return true;

    size_t i = 0;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';

    // Digits of the mantissa as one integer, and the power of ten that
    // places its decimal point; leading zeros do not count against the
    // digit budget.
    __int128 mantissa = 0;
    int digits = 0, exponent = 0;
    bool anyDigit = false, point = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            anyDigit = true;
            // "0.05" ends with mantissa 5 and exponent -2.
            if (mantissa == 0 && c == '0') {
                if (point) --exponent;
                continue;
            }
            if (digits >= 30) {  // more precision than any amount carries
                if (!point) ++exponent;
                continue;
            }
            mantissa = mantissa * 10 + (c - '0');
            ++digits;
            if (point) --exponent;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!anyDigit) return false;
    if (i < text.size()) {
        if (text[i] != 'e' && text[i] != 'E') return false;
        ++i;
        bool expNegative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) expNegative = text[i++] == '-';
        if (i >= text.size()) return false;
        int e = 0;
        for (; i < text.size(); ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            e = e * 10 + (text[i] - '0');
            // Stops before e can overflow on a long run of digits.
            if (e > 100) return false;
        }
        exponent += expNegative ? -e : e;
    }

    int shift = exponent + kScale;  // units = mantissa * 10^shift
    if (mantissa != 0) {
        // digits + shift is the digit count of the result. "1e20" gives 1 + 28 = 29 and is
        // refused; twenty nines give 20 + 8 = 28 and pass.
        if (digits + shift > 20 + kScale) return false;  // 10^20 or more
        if (shift >= 0) {
            mantissa *= pow10(shift);
        } else if (-shift > 38) {
            // At most 30 digits are moved more than 38 places, far below half a unit.
            mantissa = 0;
        } else {
            __int128 div = pow10(-shift);
            __int128 rest = mantissa % div;
            mantissa /= div;
            if (rest * 2 >= div) ++mantissa;  // half away from zero
        }
    }
    value.units_ = negative ? -mantissa : mantissa;
    return true;
}

bool TAmount::Matches(const TAmount& other) const {
    __int128 diff = units_ - other.units_;
    if (diff < 0) diff = -diff;
    __int128 magnitude = units_ < 0 ? -units_ : units_;
    // 10^8 / 200 is 500,000 units, or 0.005. For 1,000,000,000.00 the second part adds 100,000
    // units, or 0.001.
    __int128 allowance = pow10(kScale) / 200 + magnitude / pow10(12);
    return diff <= allowance;
}

std::string TAmount::Text() const {
    __int128 v = units_ < 0 ? -units_ : units_;
    __int128 whole = v / pow10(kScale), frac = v % pow10(kScale);
    std::string w;
    // Runs at least once, so amounts below one get their "0".
    do {
        w.insert(w.begin(), static_cast<char>('0' + static_cast<int>(whole % 10)));
        whole /= 10;
    } while (whole != 0);
    std::string f(kScale, '0');
    for (int k = kScale - 1; k >= 0; --k) {
        f[k] = static_cast<char>('0' + static_cast<int>(frac % 10));
        frac /= 10;
    }
    while (f.size() > 2 && f.back() == '0') f.pop_back();
    return (units_ < 0 ? "-" : "") + w + "." + f;
}

}  // namespace taxdecl::check
