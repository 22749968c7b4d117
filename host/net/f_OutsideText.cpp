/*
 * Copies a text one UTF-8 sequence at a time, putting "?" in place of what must not be shown.
 * sequence() decodes and checks the bytes, harmful() judges the code point, and OutsideText()
 * counts the bytes written to the current line to decide where to cut.
 */
#include "host/net/f_OutsideText.h"

namespace taxdecl::host {

namespace {

constexpr std::string_view kCut = "\u2026";

// The length of the UTF-8 sequence at p and its code point; 0 when it is
// not one.
size_t sequence(const unsigned char* p, size_t left, char32_t& cp) {
    const unsigned char c = p[0];
    size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || len > left) return 0;
    // Keeps the data bits of the lead byte; the loop adds six from each further byte. E2 80 A6
    // gives 2, then 0x80, then 0x2026.
    cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < len; ++k) {
        if ((p[k] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[k] & 0x3F);
    }
    // Indexed by length: the smallest code point that needs that many bytes. C0 AF decodes to
    // 0x2F, below 0x80, and is refused as an overlong form.
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

bool harmful(char32_t cp, bool keepLines) {
    if (cp == '\t' || (keepLines && cp == '\n')) return false;
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
           (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string OutsideText(std::string_view text, size_t maxBytes, bool keepLines) {
    std::string out;
    out.reserve(text.size() < maxBytes ? text.size() : maxBytes + kCut.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t line = 0;  // bytes of the current line (of the whole text without keepLines)
    bool cut = false;
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        size_t len = sequence(p + i, text.size() - i, cp);
        std::string_view piece = len == 0 ? std::string_view("?") : text.substr(i, len);
        // After a bad byte only that byte is skipped, so a valid character right behind it is
        // still read.
        i += len == 0 ? 1 : len;
        // The test of len matters because a refused sequence can leave a partial cp: the byte CD
        // before a line feed leaves 0x0D, which would pass for a carriage return.
        if (keepLines && cp == '\r' && len == 1 && i < text.size() && text[i] == '\n') {
            out += '\r';
            continue;
        }
        if (len != 0 && harmful(cp, keepLines)) piece = "?";
        if (keepLines && cp == '\n' && len == 1) {
            out += '\n';
            line = 0;
            cut = false;
            continue;
        }
        if (cut) continue;
        // The mark comes on top of maxBytes: with a limit of 4, "abcdef" becomes "abcd…", 7 bytes.
        if (line + piece.size() > maxBytes) {
            out += kCut;
            cut = true;
            // With keepLines the scan goes on, dropping the rest of the line until a line feed
            // clears cut.
            if (!keepLines) break;
            continue;
        }
        out += piece;
        line += piece.size();
    }
    return out;
}

}  // namespace taxdecl::host
