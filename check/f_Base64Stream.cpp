#include "check/f_Base64Stream.h"

#include <openssl/evp.h>

#include <array>
#include <cstdint>

namespace taxdecl::check {

namespace {

// The value of each Base64 letter; -1 for every other byte.
constexpr std::array<int8_t, 256> makeValues() {
    std::array<int8_t, 256> values{};
    for (auto& v : values) v = -1;
    const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(letters[i])] = static_cast<int8_t>(i);
    return values;
}
constexpr std::array<int8_t, 256> kValue = makeValues();

uint32_t value(char c) { return static_cast<uint32_t>(kValue[static_cast<unsigned char>(c)]); }

// The letters the library gathers before it decodes them.
constexpr size_t kBlock = 64;

}  // namespace

struct TBase64Stream::TContext {
    EVP_ENCODE_CTX* ctx = EVP_ENCODE_CTX_new();
    TContext() {
        if (ctx != nullptr) EVP_DecodeInit(ctx);
    }
    ~TContext() { EVP_ENCODE_CTX_free(ctx); }
    TContext(const TContext&) = delete;
    TContext& operator=(const TContext&) = delete;
};

TBase64Stream::TBase64Stream() : context_(std::make_unique<TContext>()) {}
TBase64Stream::~TBase64Stream() = default;

namespace {

bool libraryUpdate(EVP_ENCODE_CTX* ctx, std::string_view text, std::string& out) {
    if (text.empty()) return true;  // the library takes an empty piece for the end
    const size_t at = out.size();
    out.resize(at + text.size() / 4 * 3 + 96);
    int outLen = 0;
    if (EVP_DecodeUpdate(ctx, reinterpret_cast<unsigned char*>(out.data() + at), &outLen,
                         reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size())) < 0) {
        out.resize(at);
        return false;
    }
    out.resize(at + static_cast<size_t>(outLen));
    return true;
}

// Decodes whole groups of four letters.
void decodeLetters(std::string_view letters, std::string& out) {
    const size_t at = out.size();
    out.resize(at + letters.size() / 4 * 3);
    char* to = out.data() + at;
    for (size_t i = 0; i < letters.size(); i += 4) {
        const uint32_t v =
            value(letters[i]) << 18 | value(letters[i + 1]) << 12 | value(letters[i + 2]) << 6 | value(letters[i + 3]);
        *to++ = static_cast<char>(v >> 16);
        *to++ = static_cast<char>(v >> 8);
        *to++ = static_cast<char>(v);
    }
}

}  // namespace

bool TBase64Stream::Update(std::string_view text, std::string& out) {
    EVP_ENCODE_CTX* ctx = context_->ctx;
    if (ctx == nullptr) return false;
    // The library gathers letters into blocks of 64 and decodes each when
    // it is full; between two blocks, after letters only, it holds nothing
    // (no padding seen, no end mark), just as when a piece begins. So a
    // piece that begins with a long run of letters is given to it up to the
    // end of its current block, the run's whole blocks are decoded here, and
    // the rest is given to it as a piece of its own: the same bytes and the
    // same verdict as the whole piece given to it.
    const size_t before = out.size();
    if (runsHere_) {
        size_t run = 0;
        while (run < text.size() && kValue[static_cast<unsigned char>(text[run])] >= 0) ++run;
        const size_t held = static_cast<size_t>(EVP_ENCODE_CTX_num(ctx)) % kBlock;
        const size_t first = (kBlock - held) % kBlock;
        if (run >= first + kBlock) {
            const size_t blocks = (run - first) / kBlock * kBlock;
            if (!libraryUpdate(ctx, text.substr(0, first), out)) return false;
            decodeLetters(text.substr(first, blocks), out);
            text.remove_prefix(first + blocks);
        }
    }
    if (libraryUpdate(ctx, text, out)) return true;
    out.resize(before);
    return false;
}

bool TBase64Stream::Final(std::string& out) {
    EVP_ENCODE_CTX* ctx = context_->ctx;
    if (ctx == nullptr) return false;
    unsigned char rest[96];
    int outLen = 0;
    if (EVP_DecodeFinal(ctx, rest, &outLen) < 0) return false;
    out.append(reinterpret_cast<const char*>(rest), static_cast<size_t>(outLen));
    return true;
}

}  // namespace taxdecl::check
