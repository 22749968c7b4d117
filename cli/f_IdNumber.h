// Identity-document numbers: the 18-character resident identity number
// (document type "201") with its ISO 7064 MOD 11-2 check character, and a
// plausibility test for the other document types.
#pragma once

#include <string>
#include <string_view>

namespace taxdecl::cli {

// The check character ('0'..'9' or 'X') of the first 17 digits; '\0' when
// they are not 17 digits.
char ResidentIdCheckChar(std::string_view first17);

// Empty when number is a sound number of document type zzlx, else the
// reason for people. Type "201": 18 characters, 17 digits and the right
// check character (a lower-case 'x' is refused), a real birth date.
// Other types: 1 to 30 letters, digits, '-' or '(' ')'.
std::string DocumentNumberProblem(const std::string& zzlx, const std::string& number);

}  // namespace taxdecl::cli
