// File ciphers of the host: the configuration-file cipher and the bureau
// cipher of media packages. Both are AES-256-GCM with a key derived from a
// key text by PBKDF2-HMAC-SHA256; they differ only in the file's magic, so
// a file of one kind never deciphers as the other. docs/ciphers.md gives
// the layout byte by byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace taxdecl::host {

// Layout: magic (6) | salt (16) | nonce (12) | ciphertext | tag (16).
// The 34 header bytes are the additional authenticated data.
inline constexpr std::string_view ConfigFileMagic{"TDCF1\0", 6};
inline constexpr std::string_view BureauFileMagic{"TDBC1\0", 6};
inline constexpr size_t CipherMagicSize = 6;
inline constexpr size_t CipherSaltSize = 16;
inline constexpr size_t CipherNonceSize = 12;
inline constexpr size_t CipherTagSize = 16;
inline constexpr size_t CipherHeaderSize = CipherMagicSize + CipherSaltSize + CipherNonceSize;
inline constexpr int CipherKdfIterations = 100000;
inline constexpr size_t CipherBlockSize = size_t{64} * 1024;

// Enciphers source into dest under the magic. The output is written to a
// new file beside dest and renamed over it on success; on failure dest is
// left as it was. An empty key text is refused.
bool EncipherGcmFile(const std::string& source, const std::string& dest, const std::string& keyText,
                     std::string_view magic, std::string& error);

// Deciphers source into dest. Fails on a wrong magic, a wrong key, and a
// truncated, extended or altered file; then no byte of plaintext reaches
// dest, and an existing dest is emptied so that no stale content can be
// taken for the result.
bool DecipherGcmFile(const std::string& source, const std::string& dest, const std::string& keyText,
                     std::string_view magic, std::string& error);

inline bool EncipherConfigFile(const std::string& source, const std::string& dest, const std::string& keyText,
                               std::string& error) {
    return EncipherGcmFile(source, dest, keyText, ConfigFileMagic, error);
}
inline bool DecipherConfigFile(const std::string& source, const std::string& dest, const std::string& keyText,
                               std::string& error) {
    return DecipherGcmFile(source, dest, keyText, ConfigFileMagic, error);
}
inline bool BureauEncipherFile(const std::string& source, const std::string& dest, const std::string& param,
                               std::string& error) {
    return EncipherGcmFile(source, dest, param, BureauFileMagic, error);
}
inline bool BureauDecipherFile(const std::string& source, const std::string& dest, const std::string& param,
                               std::string& error) {
    return DecipherGcmFile(source, dest, param, BureauFileMagic, error);
}

}  // namespace taxdecl::host
