// Text that came from outside (the authority's messages and file names,
// values of an imported file, the command line) made harmless before it is
// printed or logged: a terminal must never take part of it for a command.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace taxdecl::host {

// Longest outside text shown, in bytes (a line of it with keepLines).
inline constexpr size_t ShownTextBytes = 2000;

// Control characters (C0 but tab, and line feed with keepLines; DEL; C1),
// the bidirectional controls, and bytes that are not UTF-8 each become
// "?" (CR LF stays a line end with keepLines). A text (each line with
// keepLines) longer than maxBytes is cut at a character and ends with "…".
std::string OutsideText(std::string_view text, size_t maxBytes = ShownTextBytes, bool keepLines = false);

}  // namespace taxdecl::host
