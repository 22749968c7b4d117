// Small text checks of names the host pastes into statements and compares
// without regard to case.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>

namespace taxdecl::host {

// The text with ASCII letters in upper case.
inline std::string UpperAscii(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

// A plain SQL name (ASCII letters, digits and '_', not starting with a
// digit): the only kind of table name an item manager pastes into its
// statements.
inline bool IsPlainSqlName(const std::string& s) {
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

}  // namespace taxdecl::host
