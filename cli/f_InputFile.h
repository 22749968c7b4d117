// Reading a file the user names as input: only a regular file, at most a
// given size, so a device, a pipe or a huge file is refused with a plain
// message instead of being read until memory runs out.
#pragma once

#include <cstdint>
#include <string>

namespace taxdecl::cli {

// The largest CSV file import reads: far above a month of the largest
// agents (200,000 taxpayers take about 40 MB).
inline constexpr uint64_t MaxImportBytes = uint64_t(256) << 20;

// Reads the whole file into text. False with a message for the user that
// names the file and the reason.
bool ReadInputFile(const std::string& path, uint64_t maxBytes, std::string& text, std::string& error);

// A setting's value read from standard input or a file (at most 64 KiB),
// so a secret stays out of the process arguments and the shell history.
// One line end at the end is dropped. False with a message.
inline constexpr uint64_t MaxSettingBytes = 64 << 10;
bool ReadSettingValue(bool fromStdin, const std::string& path, std::string& value, std::string& error);

}  // namespace taxdecl::cli
