// Reading CSV text (RFC 4180): fields separated by commas, records by
// CRLF or LF, fields in double quotes may hold commas, line breaks and
// doubled quotes. A UTF-8 byte-order mark at the start is skipped.
#pragma once

#include <string>
#include <vector>

namespace taxdecl::cli {

struct TCsvRecord {
    int32_t line = 0;  // the line of the file the record starts on (1-based)
    std::vector<std::string> fields;
};

struct TCsvError {
    int32_t line = 0;
    std::string reason;
};

// Splits text into records; a blank line is skipped. False when the text
// is not valid UTF-8 or a quoted field is broken, with where and why.
bool ParseCsv(const std::string& text, std::vector<TCsvRecord>& records, TCsvError& error);

// Whether text is valid UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(const std::string& text);

}  // namespace taxdecl::cli
