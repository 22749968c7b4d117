// Base64 (standard alphabet, "=" padding) for the files of the tax
// authority's answers.
#pragma once

#include <string>

namespace taxdecl::host {

std::string Base64Encode(const std::string& bytes);
// Strict: length a multiple of 4, padding only at the end, no other
// characters (no line breaks). False when text is not such Base64.
bool Base64Decode(const std::string& text, std::string& bytes);

}  // namespace taxdecl::host
