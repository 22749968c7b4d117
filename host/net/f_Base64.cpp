#include "host/net/f_Base64.h"

#include <openssl/evp.h>

#include <cstring>

namespace taxdecl::host {

// OpenSSL does the coding, as for the host's other ciphers; the strict
// form (whole quads, padding only at the end, no other characters) is
// checked here because its block decoder is lenient.

std::string Base64Encode(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

bool Base64Decode(const std::string& text, std::string& bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    bytes.clear();
    if (text.size() % 4 != 0) return false;
    size_t pad = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '=') {
            // Only the last two places of the last quad.
            if (i + 2 < text.size()) return false;
            ++pad;
            continue;
        }
        if (pad || c == '\0' || !std::strchr(alphabet, c)) return false;  // data after padding, or not Base64
    }
    if (text.empty()) return true;
    bytes.resize(text.size() / 4 * 3);
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0 || static_cast<size_t>(n) < pad) {
        bytes.clear();
        return false;
    }
    bytes.resize(static_cast<size_t>(n) - pad);
    return true;
}

}  // namespace taxdecl::host
