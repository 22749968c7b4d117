/*
 * Accepts or refuses a file name by its length and its bytes, without touching the disk.
 */
#include "host/net/f_WireName.h"

namespace taxdecl::host {

bool IsBareFileName(const std::string& name) {
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    // Read as unsigned: where char is signed, UTF-8 bytes from 0x80 up would be negative and fail
    // the first test.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
    return true;
}

}  // namespace taxdecl::host
