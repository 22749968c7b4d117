/*
 * Turns bytes or whole files into padded Base64 text and strictly decodes such text back. The
 * encoders share EncodeBlock; the two file versions get their bytes from EncodeFileBlocks, which
 * hands each block to a callback that either fills one presized string or writes to a stream.
 * Decoding looks characters up in a reverse table built at compile time from the same alphabet, so
 * both directions agree.
 */
#include "reportfile/f_Base64.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>

namespace taxdecl {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of each byte in the alphabet, -1 for any other byte.
constexpr std::array<int16_t, 256> MakeDecodeTable() {
    std::array<int16_t, 256> t{};
    for (auto& v : t) v = -1;
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int16_t>(i);
    return t;
}
constexpr std::array<int16_t, 256> kDecode = MakeDecodeTable();

// Rounds up to whole groups of three: 4 bytes give (4 + 2) / 3 * 4 = 8 characters, and 0 bytes
// give 0.
constexpr size_t EncodedSize(size_t n) { return (n + 2) / 3 * 4; }

// Encodes n bytes at in into out; writes EncodedSize(n) characters.
// Padding appears only for a final group shorter than three bytes.
void EncodeBlock(const unsigned char* in, size_t n, char* out) {
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        // Three bytes form one 24-bit number, cut into four 6-bit indexes: "Man" is 0x4D616E,
        // which gives 19, 22, 5, 46 and so "TWFu".
        uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
        *out++ = kAlphabet[v >> 18];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = kAlphabet[(v >> 6) & 63];
        *out++ = kAlphabet[v & 63];
    }
    size_t rest = n - i;
    if (rest == 1) {
        // The low four bits of the second character stay zero here, which Base64Decode insists on.
        uint32_t v = uint32_t(in[i]) << 16;
        *out++ = kAlphabet[v >> 18];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = '=';
        *out++ = '=';
    } else if (rest == 2) {
        uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8);
        *out++ = kAlphabet[v >> 18];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = kAlphabet[(v >> 6) & 63];
        *out++ = '=';
    }
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::string Base64Encode(std::string_view bytes) {
    std::string out(EncodedSize(bytes.size()), '\0');
    EncodeBlock(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out.data());
    return out;
}

namespace {

// Hands the file to encode block by block (a multiple of three bytes, so
// only the last block pads). False when it cannot be read.
template <class TEncode>
bool EncodeFileBlocks(std::FILE* f, size_t block, TEncode&& encode) {
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[block]);
    for (;;) {
        size_t got = 0;
        // fread may return less than asked, so the block is filled before it is encoded; a short
        // block in mid-file would put padding inside the text.
        while (got < block) {
            size_t n = std::fread(buffer.get() + got, 1, block - got, f);
            if (n == 0) break;
            got += n;
        }
        // fread also returns 0 at the end of the file, so the error flag must be tested before a
        // partial block is taken for the last one.
        if (std::ferror(f)) return false;
        // Reached for an empty file, or when the length is an exact multiple of block.
        if (got == 0) return true;
        encode(buffer.get(), got);
        if (got < block) return true;
    }
}

}  // namespace

bool Base64EncodeFile(const std::string& path, std::string& out) {
    out.clear();
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
    if (!f) return false;
    if (std::fseek(f.get(), 0, SEEK_END) != 0) return false;
    long size = std::ftell(f.get());
    if (size < 0 || std::fseek(f.get(), 0, SEEK_SET) != 0) return false;

    out.resize(EncodedSize(static_cast<size_t>(size)));
    size_t written = 0;
    const bool read = EncodeFileBlocks(f.get(), size_t{3} * 16384, [&](const unsigned char* bytes, size_t got) {
        size_t need = EncodedSize(got);
        // The file grew since its size was taken: make room.
        if (written + need > out.size()) out.resize(written + need);
        EncodeBlock(bytes, got, out.data() + written);
        written += need;
    });
    if (!read) {
        out.clear();
        return false;
    }
    // A file that shrank since it was measured leaves zero characters at the end, which are cut
    // off here.
    out.resize(written);
    return true;
}

bool Base64EncodeFileTo(const std::string& path, std::ostream& out) {
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
    if (!f) return false;
    constexpr size_t kBlock = size_t{3} * 65536;
    // One buffer serves all blocks: 196608 bytes become 262144 characters, and a shorter last
    // block uses only its front part.
    std::string encoded(EncodedSize(kBlock), '\0');
    const bool read = EncodeFileBlocks(f.get(), kBlock, [&](const unsigned char* bytes, size_t got) {
        EncodeBlock(bytes, got, encoded.data());
        out.write(encoded.data(), static_cast<std::streamsize>(EncodedSize(got)));
    });
    // The stream state is tested only after reading ends; on false, blocks already written stay in
    // out.
    return read && static_cast<bool>(out);
}

std::optional<std::string> Base64Decode(std::string_view text) {
    // Empty text passes this test and decodes to an empty string.
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        // Padding is accepted only in the last group; elsewhere "=" has the value -1 and is
        // refused.
        bool last = i + 4 == text.size();
        int a = kDecode[static_cast<unsigned char>(text[i])];
        int b = kDecode[static_cast<unsigned char>(text[i + 1])];
        if (a < 0 || b < 0) return std::nullopt;
        char c3 = text[i + 2], c4 = text[i + 3];
        if (last && c3 == '=' && c4 == '=') {
            // Two characters carry 12 bits for one byte, so the low four must be zero: "TQ==" has
            // b = 16 and gives "M", while "TR==" has b = 17 and is refused.
            if (b & 15) return std::nullopt;
            out.push_back(static_cast<char>((a << 2) | (b >> 4)));
            break;
        }
        int c = kDecode[static_cast<unsigned char>(c3)];
        if (c < 0) return std::nullopt;
        if (last && c4 == '=') {
            // Three characters carry 18 bits for two bytes, so the low two bits of c must be zero.
            if (c & 3) return std::nullopt;
            out.push_back(static_cast<char>((a << 2) | (b >> 4)));
            out.push_back(static_cast<char>(((b & 15) << 4) | (c >> 2)));
            break;
        }
        int d = kDecode[static_cast<unsigned char>(c4)];
        if (d < 0) return std::nullopt;
        uint32_t v = (uint32_t(a) << 18) | (uint32_t(b) << 12) | (uint32_t(c) << 6) | uint32_t(d);
        out.push_back(static_cast<char>(v >> 16));
        out.push_back(static_cast<char>((v >> 8) & 255));
        out.push_back(static_cast<char>(v & 255));
    }
    return out;
}

}  // namespace taxdecl
