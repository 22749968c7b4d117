// GBK text (the library's result files) as UTF-8 for the terminal.
#pragma once

#include <string>

namespace taxdecl::cli {

// False when the bytes are not GBK; out then holds what converted.
bool GbkToUtf8(const std::string& gbk, std::string& out);

}  // namespace taxdecl::cli
