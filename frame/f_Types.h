// Value types that cross the host interfaces: money, date-time, tri-state.
// Header-only so that the library and the host share one definition.
#pragma once

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace taxdecl {

// Money: yuan x 10000, exact. Never a double for stored or compared money.
class Currency {
public:
    static constexpr int64_t Scale = 10000;
    constexpr Currency() = default;
    static constexpr Currency FromScaled(int64_t v) { return Currency(v); }
    static constexpr Currency FromYuan(int64_t yuan) { return Currency(yuan * Scale); }
    constexpr int64_t Scaled() const { return v_; }

    // Exact decimal text: optional sign, digits, optional "." and digits.
    // Digits past the fourth decimal round half away from zero. Blanks
    // around the number are allowed; anything else gives nullopt.
    static std::optional<Currency> Parse(std::string_view s) {
        size_t b = 0, e = s.size();
        while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
        while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
        s = s.substr(b, e - b);
        if (s.empty()) return std::nullopt;
        bool neg = false;
        size_t i = 0;
        if (s[0] == '-' || s[0] == '+') {
            neg = s[0] == '-';
            ++i;
        }
        __int128 whole = 0;
        int digits = 0;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digits) {
            whole = whole * 10 + (s[i] - '0');
            if (whole > (__int128)INT64_MAX) return std::nullopt;
        }
        int64_t frac = 0;
        int fdigits = 0;
        bool roundUp = false;
        if (i < s.size() && s[i] == '.') {
            ++i;
            for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++fdigits) {
                if (fdigits < 4)
                    frac = frac * 10 + (s[i] - '0');
                else if (fdigits == 4)
                    roundUp = s[i] >= '5';
            }
        }
        if (i != s.size() || (digits == 0 && fdigits == 0)) return std::nullopt;
        for (int k = fdigits; k < 4; ++k) frac *= 10;
        __int128 v = whole * Scale + frac + (roundUp ? 1 : 0);
        if (v > (__int128)INT64_MAX) return std::nullopt;
        return Currency(static_cast<int64_t>(neg ? -v : v));
    }

    // Fixed decimals, rounding half away from zero ("0.00" style when
    // decimals is 2). No thousands separator.
    std::string ToFixed(int decimals = 2) const {
        if (decimals < 0) decimals = 0;
        if (decimals > 4) decimals = 4;
        __int128 v = v_;
        bool neg = v < 0;
        if (neg) v = -v;
        int64_t div = 1;
        for (int k = decimals; k < 4; ++k) div *= 10;
        v = (v + div / 2) / div;
        int64_t unit = 1;
        for (int k = 0; k < decimals; ++k) unit *= 10;
        std::string whole = std::to_string(static_cast<long long>(v / unit));
        std::string out = (neg && v != 0) ? "-" : "";
        out += whole;
        if (decimals > 0) {
            std::string f = std::to_string(static_cast<long long>(v % unit));
            out += '.';
            out += std::string(decimals - f.size(), '0') + f;
        }
        return out;
    }

    // Shortest decimal text: "12.5", "3", "-0.0001".
    std::string ToShort() const {
        std::string s = ToFixed(4);
        auto dot = s.find('.');
        while (s.back() == '0') s.pop_back();
        if (s.size() == dot + 1) s.pop_back();
        return s;
    }

    double ToDouble() const { return static_cast<double>(v_) / Scale; }
    // Truncates toward zero, as amounts read from a real number are stored;
    // a product within binary noise of a whole number of units is taken as
    // that number (0.57 stays 0.57, not 0.5699).
    static Currency FromDoubleTruncated(double d) {
        double p = d * Scale;
        double r = std::nearbyint(p);
        return Currency(static_cast<int64_t>(std::fabs(p - r) < 1e-6 ? r : std::trunc(p)));
    }

    friend constexpr Currency operator+(Currency a, Currency b) { return Currency(a.v_ + b.v_); }
    friend constexpr Currency operator-(Currency a, Currency b) { return Currency(a.v_ - b.v_); }
    Currency& operator+=(Currency o) {
        v_ += o.v_;
        return *this;
    }
    Currency& operator-=(Currency o) {
        v_ -= o.v_;
        return *this;
    }
    friend constexpr auto operator<=>(Currency, Currency) = default;

private:
    constexpr explicit Currency(int64_t v) : v_(v) {}
    int64_t v_ = 0;
};

// Date-time with the host framework's semantics: a day count from
// 1899-12-30, held here as milliseconds so that arithmetic is exact.
// The smallest value is 0100-01-01 00:00:00.
class TDateTime {
public:
    constexpr TDateTime() = default;
    static constexpr int64_t MsPerDay = 86400000;

    static TDateTime Min() { return *FromParts(100, 1, 1); }
    bool IsMin() const { return ms_ == Min().ms_; }

    static std::optional<TDateTime> FromParts(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
        if (y < 1 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, mo)) return std::nullopt;
        if (h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59 || ms < 0 || ms > 999) return std::nullopt;
        int64_t days = DaysFromCivil(y, mo, d) - DaysFromCivil(1899, 12, 30);
        return TDateTime(days * MsPerDay + ((h * 60 + mi) * 60 + s) * 1000LL + ms);
    }
    static TDateTime FromMs(int64_t ms) { return TDateTime(ms); }
    int64_t Ms() const { return ms_; }

    // The framework's floating day count (fraction = time of day).
    double ToDays() const {
        int64_t days = FloorDiv(ms_, MsPerDay);
        int64_t rest = ms_ - days * MsPerDay;
        // Negative days keep the time as a positive fraction in the
        // framework's encoding: -1.25 is 1899-12-29 06:00.
        double frac = static_cast<double>(rest) / MsPerDay;
        return days >= 0 ? days + frac : days - frac;
    }
    static TDateTime FromDays(double d) {
        double whole = std::trunc(d);
        double frac = std::fabs(d - whole);
        int64_t ms = static_cast<int64_t>(std::llround(frac * MsPerDay));
        return TDateTime(static_cast<int64_t>(whole) * MsPerDay + ms);
    }

    struct Parts {
        int year, month, day, hour, minute, second, ms;
    };
    Parts Split() const {
        int64_t days = FloorDiv(ms_, MsPerDay);
        int64_t rest = ms_ - days * MsPerDay;
        int y, m, d;
        CivilFromDays(days + DaysFromCivil(1899, 12, 30), y, m, d);
        return {y, m, d, int(rest / 3600000), int(rest / 60000 % 60), int(rest / 1000 % 60), int(rest % 1000)};
    }
    TDateTime DateOnly() const { return TDateTime(FloorDiv(ms_, MsPerDay) * MsPerDay); }
    TDateTime AddMs(int64_t ms) const { return TDateTime(ms_ + ms); }

    // Format pictures of the framework: yyyy yy m mm d dd h hh n nn s ss
    // z zzz (case-insensitive); "m"/"mm" right after an hour means
    // minutes; text in quotes is copied. Other characters are copied.
    std::string Format(std::string_view pic) const {
        Parts p = Split();
        std::string out;
        bool afterHour = false;
        for (size_t i = 0; i < pic.size();) {
            char c = static_cast<char>(std::tolower(static_cast<unsigned char>(pic[i])));
            size_t n = 1;
            while (i + n < pic.size() && std::tolower(static_cast<unsigned char>(pic[i + n])) == c) ++n;
            auto num = [&](int v, int width) {
                char b[16];
                std::snprintf(b, sizeof b, "%0*d", width, v);
                out += b;
            };
            switch (c) {
                case 'y': num(n <= 2 ? p.year % 100 : p.year, n <= 2 ? 2 : 4); afterHour = false; break;
                case 'm': num(afterHour ? p.minute : p.month, n >= 2 ? 2 : 1); afterHour = false; break;
                case 'd': num(p.day, n >= 2 ? 2 : 1); afterHour = false; break;
                case 'h': num(p.hour, n >= 2 ? 2 : 1); afterHour = true; break;
                case 'n': num(p.minute, n >= 2 ? 2 : 1); afterHour = false; break;
                case 's': num(p.second, n >= 2 ? 2 : 1); afterHour = false; break;
                case 'z': num(p.ms, n >= 3 ? 3 : 1); afterHour = false; break;
                case '"':
                case '\'': {
                    size_t j = pic.find(pic[i], i + 1);
                    if (j == std::string_view::npos) j = pic.size();
                    out.append(pic.substr(i + 1, j - i - 1));
                    i = j + 1;
                    continue;
                }
                default: out.append(pic.substr(i, n)); break;
            }
            i += n;
        }
        return out;
    }

    friend constexpr auto operator<=>(TDateTime, TDateTime) = default;

    static constexpr bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
    static constexpr int DaysInMonth(int y, int m) {
        constexpr int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        return m == 2 && IsLeap(y) ? 29 : d[m - 1];
    }

private:
    constexpr explicit TDateTime(int64_t ms) : ms_(ms) {}
    static constexpr int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
    // Days since 1970-01-01 of a proleptic Gregorian date.
    static constexpr int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
        y -= m <= 2;
        const int64_t era = (y >= 0 ? y : y - 399) / 400;
        const unsigned yoe = static_cast<unsigned>(y - era * 400);
        const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return era * 146097 + static_cast<int64_t>(doe) - 719468;
    }
    static constexpr void CivilFromDays(int64_t z, int& y, int& m, int& d) {
        z += 719468;
        const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
        const unsigned doe = static_cast<unsigned>(z - era * 146097);
        const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const unsigned mp = (5 * doy + 2) / 153;
        d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
        m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
        y = static_cast<int>(era * 400 + yoe + (m <= 2));
    }
    int64_t ms_ = 0;
};

// The framework's tri-state enumeration: ALL (-1), NO (0), YES (1).
enum class TTriState : int8_t { All = -1, No = 0, Yes = 1 };

}  // namespace taxdecl
