/*
 * Converts text to integers, amounts and dates, and supplies the ASCII case and trimming helpers
 * these conversions and the property lookup rely on. Integer and amount parsers tell malformed
 * text from values that do not fit, while date parsers simply return no value. ParseDateTimeText
 * scans the raw text first and then a normalised form, with ScanDate and ScanTime advancing one
 * shared TScanner position. Dates without a year or with a short year depend on the current clock.
 */
#include "frame/f_Convert.h"

#include <limits>

#include "frame/f_Clock.h"

namespace taxdecl {
namespace {

constexpr int TwoDigitYearCenturyWindow = 50;

// Without the cast, bytes of UTF-8 sequences would be negative where char is signed and would be
// trimmed as blanks.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reading position over a text, in the manner of the framework's date
// scanner: blanks are skipped before every number and separator.
struct TScanner {
    std::string_view s;
    size_t pos = 0;

    // Only the space counts here, unlike in IsBlank. A tab stops the scan.
    void SkipBlanks() {
        while (pos < s.size() && s[pos] == ' ') ++pos;
    }
    bool AtEnd() {
        SkipBlanks();
        return pos >= s.size();
    }
    bool Char(char c) {
        SkipBlanks();
        if (pos < s.size() && s[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }
    // Up to maxDigits digits; digits gives how many were read.
    bool Number(int& value, int& digits, int maxDigits = 4) {
        SkipBlanks();
        value = 0;
        digits = 0;
        while (pos < s.size() && IsDigit(s[pos])) {
            // One digit too many fails the whole number instead of splitting it, so "20110701" is
            // refused here and left to NormaliseDateText.
            if (digits == maxDigits) return false;
            value = value * 10 + (s[pos] - '0');
            ++digits;
            ++pos;
        }
        return digits > 0;
    }
};

// Date in the order of the short date format "yyyy-m-d", separator "-".
// Two numbers mean month and day of the current year.
bool ScanDate(TScanner& sc, int& y, int& m, int& d) {
    int n1, n2, n3, l1, l2, l3;
    if (!sc.Number(n1, l1) || !sc.Char('-') || !sc.Number(n2, l2)) return false;
    // Position after the second number, restored when no third one follows. "7-1 8:30" thus
    // becomes month 7, day 1 and leaves the time unread.
    size_t save = sc.pos;
    if (sc.Char('-') && sc.Number(n3, l3)) {
        y = n1;
        m = n2;
        d = n3;
        // Goes by digits typed, not by value, so "0011" stays year 11. In 2024 centuryBase is
        // 1974: "80" becomes 1980, while "11" first becomes 1911, lies below the base and moves to
        // 2011.
        if (l1 <= 2) {
            int currentYear = clock::Now().Split().year;
            int centuryBase = currentYear - TwoDigitYearCenturyWindow;
            y += centuryBase / 100 * 100;
            if (y < centuryBase) y += 100;
        }
        return true;
    }
    sc.pos = save;
    y = clock::Now().Split().year;
    m = n1;
    d = n2;
    return true;
}

bool ScanTime(TScanner& sc, int& h, int& mi, int& s, int& ms) {
    int digits;
    // Seconds and milliseconds are optional, so they must be 0 when the text ends early.
    h = mi = s = ms = 0;
    if (!sc.Number(h, digits, 2) || !sc.Char(':') || !sc.Number(mi, digits, 2)) return false;
    if (sc.Char(':')) {
        if (!sc.Number(s, digits, 2)) return false;
        if (sc.Char('.') && !sc.Number(ms, digits, 3)) return false;
    }
    return true;
}

std::string ReplaceAll(std::string s, std::string_view from, std::string_view to) {
    // The search resumes behind the inserted text, so a replacement containing the search text
    // cannot loop. The search text must not be empty.
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
    return s;
}

}  // namespace

std::string UpperCase(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string LowerCase(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool SameText(std::string_view a, std::string_view b) {
    // Folding never changes the length, so unequal sizes settle the answer.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

std::string TrimText(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

size_t Utf8Length(std::string_view s) {
    size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// The out parameter is written only on Ok; on failure the caller's value stays.
TParseStatus ParseIntegerText(std::string_view text, int64_t minValue, int64_t maxValue, int64_t& out) {
    std::string t = TrimText(text);
    size_t i = 0;
    bool neg = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) {
        neg = t[i] == '-';
        ++i;
    }
    // The sign comes before the prefix, so "-$1F" gives -31.
    int base = 10;
    if (i < t.size() && t[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Empty text, a lone sign or a bare prefix has no digits.
    if (i >= t.size()) return TParseStatus::Format;
    // Accumulate in 128 bits so that overflow is seen as a range failure
    // rather than wrapping; long digit runs saturate.
    __int128 v = 0;
    const __int128 cap = (__int128)1 << 100;
    for (; i < t.size(); ++i) {
        char c = t[i];
        int d;
        if (IsDigit(c))
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return TParseStatus::Format;
        // Beyond the cap digits are no longer added, but the loop goes on, so a bad character
        // further along still yields Format rather than Range.
        if (v < cap) v = v * base + d;
    }
    // Negating in 128 bits lets the lowest int64 through, whose magnitude does not fit in int64.
    if (neg) v = -v;
    if (v < minValue || v > maxValue) return TParseStatus::Range;
    out = static_cast<int64_t>(v);
    return TParseStatus::Ok;
}

TParseStatus TryParseAmountText(std::string_view text, Currency& out) {
    std::string t(text);
    t = ReplaceAll(t, ",", "");
    t = ReplaceAll(t, "\xEF\xBF\xA5", "");  // full-width yuan sign
    t = TrimText(t);
    if (t.empty()) t = "0.0";
    if (auto c = Currency::Parse(t)) {
        out = *c;
        return TParseStatus::Ok;
    }
    // Well-formed but unparsed means the value does not fit.
    size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
    bool digits = false, dot = false, wellFormed = i < t.size();
    for (; i < t.size(); ++i) {
        if (IsDigit(t[i]))
            digits = true;
        else if (t[i] == '.' && !dot)
            dot = true;
        else
            wellFormed = false;
    }
    // A lone "." has no digits and "1.2.3" has a second point, so both are Format.
    return wellFormed && digits ? TParseStatus::Range : TParseStatus::Format;
}

int64_t IntegerOrZero(std::string_view text) {
    int64_t v = 0;
    return ParseIntegerText(text, INT64_MIN, INT64_MAX, v) == TParseStatus::Ok ? v : 0;
}

// Passes the text on as it stands, without the removal of "," and "￥" that TryParseAmountText
// does.
Currency AmountOrZero(std::string_view text) { return Currency::Parse(text).value_or(Currency()); }

std::optional<Currency> ParseAmountText(std::string_view text) {
    Currency c;
    if (TryParseAmountText(text, c) != TParseStatus::Ok) return std::nullopt;
    return c;
}

std::optional<TDateTime> ScanDateTimeText(std::string_view text) {
    int y = 0, m = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    TScanner sc{text};
    bool dateRead = ScanDate(sc, y, m, d);
    // Whatever follows the date must be a complete time that reaches the end of the text.
    if (dateRead && !sc.AtEnd() && (!ScanTime(sc, h, mi, s, ms) || !sc.AtEnd())) dateRead = false;
    if (dateRead) return TDateTime::FromParts(y, m, d, h, mi, s, ms);
    // A time alone lies on day 0 of the framework's calendar.
    TScanner tc{text};
    // Starts over from the beginning with a fresh scanner; ScanTime resets its outputs, so nothing
    // of the failed attempt remains.
    if (!ScanTime(tc, h, mi, s, ms) || !tc.AtEnd()) return std::nullopt;
    return TDateTime::FromParts(1899, 12, 30, h, mi, s, ms);
}

std::string NormaliseDateText(std::string_view text) {
    std::string t(text);
    // Counts characters, not bytes, and cuts in UTF-16 for the same reason. "20110701" becomes
    // "2011-07-01"; "2011年7月1" also has eight characters and becomes "2011-年7-月1", which the
    // filter below reduces to "2011-7-1".
    if (Utf8Length(t) == 8 && t.find_first_of("-/.") == std::string::npos) {
        std::u16string w = Utf8ToUtf16(t);
        t = Utf16ToUtf8(w.substr(0, 4) + u"-" + w.substr(4, 2) + u"-" + w.substr(6, 2));
    } else {
        t = TrimText(t);
        t = ReplaceAll(t, ".", "-");
        t = ReplaceAll(t, "/", "-");
        t = ReplaceAll(t, "年", "-");
        t = ReplaceAll(t, "月", "-");
        t = ReplaceAll(t, "日", "");
    }
    std::string out;
    int dashes = 0;
    // Keeps digits, spaces, colons and the first two dashes, and drops everything else.
    for (char c : t) {
        if (c == ' ' || c == ':' || IsDigit(c)) {
            out += c;
        } else if (c == '-' && dashes < 2) {
            out += c;
            ++dashes;
        }
    }
    return out;
}

std::optional<TDateTime> ParseDateTimeText(std::string_view text) {
    // The raw text goes first because normalising turns "." into "-" and would lose the point
    // before milliseconds.
    if (auto v = ScanDateTimeText(text)) return v;
    return ScanDateTimeText(NormaliseDateText(text));
}

}  // namespace taxdecl
