#include "frame/f_Gbk.h"

#include <iconv.h>

#include <cerrno>

namespace taxdecl {
namespace {

constexpr const char* GbkName = "GBK";
constexpr const char* Utf8Name = "UTF-8";

// A converter; Convert starts from the initial shift state each time, so
// one converter serves many calls of one thread.
class TIconv {
public:
    TIconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~TIconv() {
        if (Valid()) iconv_close(cd_);
    }
    TIconv(const TIconv&) = delete;
    TIconv& operator=(const TIconv&) = delete;
    bool Valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // The whole input converted, or nullopt at the first invalid,
    // incomplete or unrepresentable sequence.
    std::optional<std::string> Convert(std::string_view in) {
        if (!Valid()) return std::nullopt;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // initial state, also after a failed call
        std::string out;
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        char buf[4096];
        while (srcLeft > 0) {
            char* dst = buf;
            size_t dstLeft = sizeof buf;
            size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
            out.append(buf, dst - buf);
            if (r == static_cast<size_t>(-1)) {
                if (errno == E2BIG) continue;
                return std::nullopt;  // EILSEQ or EINVAL
            }
            // glibc counts characters it converted in a non-reversible way
            // (e.g. a replacement); such a text is not held exactly.
            if (r > 0) return std::nullopt;
        }
        char* dst = buf;
        size_t dstLeft = sizeof buf;
        if (iconv(cd_, nullptr, nullptr, &dst, &dstLeft) == static_cast<size_t>(-1)) return std::nullopt;
        out.append(buf, dst - buf);
        return out;
    }

private:
    iconv_t cd_;
};

}  // namespace

// Opening a converter costs more than converting a name: one per thread
// and direction, kept for the thread's life.
std::optional<std::string> Utf8ToGbk(std::string_view utf8) {
    thread_local TIconv converter(GbkName, Utf8Name);
    return converter.Convert(utf8);
}

std::optional<std::string> GbkToUtf8(std::string_view gbk) {
    thread_local TIconv converter(Utf8Name, GbkName);
    return converter.Convert(gbk);
}

bool GbkCanHold(std::string_view utf8) {
    // Plain ASCII is GBK as it stands.
    bool ascii = true;
    for (unsigned char c : utf8) ascii = ascii && c < 0x80;
    return ascii || Utf8ToGbk(utf8).has_value();
}

}  // namespace taxdecl
