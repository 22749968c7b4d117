// Names of files on the wire between the host and the tax authority.
#pragma once

#include <string>

namespace taxdecl::host {

// A bare file name: not empty, not "." or "..", no "/", "\\" or NUL, no
// control character, at most 255 bytes. Only such names are sent, and only
// such names of an answer are written to disk.
bool IsBareFileName(const std::string& name);

}  // namespace taxdecl::host
