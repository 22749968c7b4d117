/*
 * Converts GBK to UTF-8 with a single iconv call, keeping what converted before a bad byte.
 */
#include "cli/f_GbkText.h"

#include <iconv.h>

#include <cerrno>

namespace taxdecl::cli {

bool GbkToUtf8(const std::string& gbk, std::string& out) {
    out.clear();
    iconv_t cd = iconv_open("UTF-8", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // Two GBK bytes become at most three in UTF-8, so this buffer holds the whole result.
    std::string buffer(gbk.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(gbk.data());
    size_t inLeft = gbk.size();
    char* to = buffer.data();
    size_t toLeft = buffer.size();
    size_t rc = iconv(cd, &in, &inLeft, &to, &toLeft);
    iconv_close(cd);
    out.assign(buffer.data(), buffer.size() - toLeft);
    return rc != static_cast<size_t>(-1) && inLeft == 0;
}

}  // namespace taxdecl::cli
