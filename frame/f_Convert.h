// Text conversions of the library: case-insensitive comparison, trimming,
// and the parsers behind setting published properties from text (numbers,
// amounts, dates). UTF-8 <-> UTF-16 lives in f_Text.h and is re-exported
// here for convenience.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "frame/f_Text.h"
#include "frame/f_Types.h"

namespace taxdecl {

// ASCII case folding; bytes >= 0x80 (UTF-8 sequences) are left as they are.
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);
// Removes leading and trailing characters up to and including blank
// (control characters and spaces).
std::string TrimText(std::string_view s);
// Number of characters (code points) of a UTF-8 text.
size_t Utf8Length(std::string_view s);

// Outcome of a parse that distinguishes a malformed text from a number
// that does not fit.
enum class TParseStatus { Ok, Format, Range };

// Decimal integer with optional sign (or hexadecimal with "$" or "0x"),
// blanks around it allowed. Range when the number is well formed but
// lies outside [minValue, maxValue].
TParseStatus ParseIntegerText(std::string_view text, int64_t minValue, int64_t maxValue, int64_t& out);
// ParseIntegerText over the whole int64 range; 0 when the text is no
// integer.
int64_t IntegerOrZero(std::string_view text);

// Amount text as typed by users: every "," and every "￥" removed, then
// trimmed; empty text is 0. Four decimals kept (further digits round).
// Range when the number is well formed but too large for Currency.
TParseStatus TryParseAmountText(std::string_view text, Currency& out);
std::optional<Currency> ParseAmountText(std::string_view text);
// Currency::Parse (a stored amount, blanks around it allowed); 0 when the
// text is no amount.
Currency AmountOrZero(std::string_view text);

// Date and/or time text. Tried first as it stands in the library's date
// settings (yyyy-m-d[ h:n[:s[.z]]], or a time alone h:n[:s[.z]] on day 0),
// then normalised (yyyymmdd, "/", ".", "年", "月" as separators, "日"
// dropped, stray characters removed) and tried again. So 2011年7月1日,
// 2011/7/1, 2011.07.01 and 20110701 all give 2011-07-01.
std::optional<TDateTime> ParseDateTimeText(std::string_view text);

// The text of the second attempt above (exposed for tests and callers
// that want to show what was read).
std::string NormaliseDateText(std::string_view text);

// Strict reading in the library's date settings only (the first attempt).
std::optional<TDateTime> ScanDateTimeText(std::string_view text);

}  // namespace taxdecl
