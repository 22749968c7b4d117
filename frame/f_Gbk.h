// GBK text, where the system's files or its name test need it. Texts are
// UTF-8 everywhere else in the library, and this is the library's one
// conversion. It goes through iconv with the code set name "GBK"; each
// thread keeps one converter per direction, so calls of different threads
// share nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace taxdecl {

// nullopt when the text is not valid UTF-8 or holds a character that GBK
// cannot represent (no character is dropped or replaced).
std::optional<std::string> Utf8ToGbk(std::string_view utf8);
// nullopt when the bytes are not valid GBK.
std::optional<std::string> GbkToUtf8(std::string_view gbk);
// Whether every character of the UTF-8 text has a GBK form; false also for
// text that is not valid UTF-8. A person name that fails this test travels
// as a "[xm%d]" placeholder.
bool GbkCanHold(std::string_view utf8);

}  // namespace taxdecl
