// Base64 of the business archive inside the transmission envelope: the
// standard alphabet (A-Z a-z 0-9 + /), "=" padding, no line breaks.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace taxdecl {

std::string Base64Encode(std::string_view bytes);
// The encoded text of a whole file, read in blocks into an output sized
// once for the file. False (out cleared) when the file cannot be read.
bool Base64EncodeFile(const std::string& path, std::string& out);
// The encoded text of a whole file appended to out block by block (never
// the whole in memory). False when the file cannot be read or out fails.
bool Base64EncodeFileTo(const std::string& path, std::ostream& out);
// nullopt for text that is not canonical padded Base64 (wrong length, a
// character outside the alphabet, misplaced padding, or padding bits set).
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace taxdecl
