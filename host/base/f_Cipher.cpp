/*
 * Enciphers and deciphers whole files with AES-256-GCM, block by block, so that memory does not
 * grow with the file. Both directions take the same path: check the arguments, open the source,
 * build a context from key text and header, write to a new file beside dest, settle the tag, and
 * rename. The header must be fed to the context before any data, and the tag is settled only after
 * the last block. TCipherRun holds the descriptors and the unfinished file, so every early return
 * cleans up after itself.
 */
#include "host/base/f_Cipher.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "host/base/f_TempFile.h"

namespace taxdecl::host {

namespace {

constexpr size_t keySize = 32;

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// A derived key that is wiped when it goes out of scope.
struct TKey {
    unsigned char bytes[keySize];
    ~TKey() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

// The salt differs from file to file, so one key text gives each file its own key. The length is
// passed explicitly, so a zero byte within the key text counts as well.
bool deriveKey(const std::string& keyText, const unsigned char* salt, TKey& key) {
    return PKCS5_PBKDF2_HMAC(keyText.data(), static_cast<int>(keyText.size()), salt, CipherSaltSize,
                             CipherKdfIterations, EVP_sha256(), keySize, key.bytes) == 1;
}

// Reads up to size bytes; fewer only at end of file. -1 on an I/O error.
ssize_t readFull(int fd, unsigned char* buf, size_t size) {
    size_t got = 0;
    // A single read may deliver less than asked without being at the end, so only a return of 0
    // ends the loop early. The callers depend on this: they take a short count as the end of the
    // file.
    while (got < size) {
        ssize_t n = ::read(fd, buf + got, size - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// Owns the descriptors of one run: the source and the output written
// beside dest. Unless committed, the output is removed.
class TCipherRun {
public:
    // Runs on each way out. outPath is non-empty only between a successful openOutput and commit,
    // so a finished dest is never removed here.
    ~TCipherRun() {
        if (src >= 0) ::close(src);
        if (out >= 0) ::close(out);
        if (!outPath.empty()) ::unlink(outPath.c_str());
    }
    bool openSource(const std::string& source, off_t& size, std::string& error) {
        src = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        if (src < 0) {
            error = "cannot open " + source + ": " + std::strerror(errno);
            return false;
        }
        struct stat st {};
        // Asked of the open descriptor, so type and size belong to the very file that is read. The
        // size of a pipe or device would tell nothing about its content.
        if (::fstat(src, &st) != 0 || !S_ISREG(st.st_mode)) {
            error = source + " is not a regular file";
            return false;
        }
        size = st.st_size;
        return true;
    }
    bool openOutput(const std::string& dest, mode_t mode, std::string& error) {
        // Created in dest's own folder because rename works only within one file system.
        out = CreateExclusiveFile(DirectoryOf(dest), "." + BareFileName(dest) + ".", ".part", mode, outPath, error);
        return out >= 0;
    }
    bool write(const unsigned char* data, size_t size, std::string& error) {
        // A size of 0 is normal: the final step of GCM yields no bytes.
        if (size == 0 || WriteAll(out, data, size)) return true;
        error = std::string("write failed: ") + std::strerror(errno);
        return false;
    }
    // Flushes and renames the output over dest.
    bool commit(const std::string& dest, std::string& error) {
        // The data is flushed before the rename, so that after a crash dest does not name a file
        // whose content never reached the disk.
        bool ok = ::fsync(out) == 0;
        // CloseChecked stands first in the condition, so the descriptor is closed even when the
        // flush failed.
        ok = CloseChecked(out) && ok;
        // Keeps the destructor from closing the number again, which may by then belong to another
        // file.
        out = -1;
        if (!ok) {
            error = std::string("write failed: ") + std::strerror(errno);
            return false;
        }
        if (::rename(outPath.c_str(), dest.c_str()) != 0) {
            error = "cannot replace " + dest + ": " + std::strerror(errno);
            return false;
        }
        // The file now lives under dest; the destructor must no longer unlink the old name.
        outPath.clear();
        return true;
    }

    int src = -1;
    int out = -1;
    std::string outPath;
};

// After a failed deciphering: empties an existing regular file at dest
// (never following a link), so that old content is not read as a result.
// A dest that is the source itself is kept: emptying it would lose the
// enciphered file.
void emptyDestination(const std::string& source, const std::string& dest) {
    // There is no O_CREAT, so a missing dest stays missing. O_NONBLOCK keeps the open from hanging
    // on a pipe without a reader.
    int fd = ::open(dest.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {}, srcSt {};
    // Device and inode identify the file, so the source is recognised under another path or as a
    // hard link too.
    bool same = ::stat(source.c_str(), &srcSt) == 0 && ::fstat(fd, &st) == 0 && st.st_dev == srcSt.st_dev &&
                st.st_ino == srcSt.st_ino;
    // fstat is repeated because the chain above stops early when the source cannot be examined. A
    // failed truncation is ignored, as the deciphering has already failed.
    if (!same && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) (void)!::ftruncate(fd, 0);
    ::close(fd);
}

// A context of AES-256-GCM for enciphering (encipher 1) or deciphering
// (0) with the key derived from the header's salt, its nonce, and the
// header as the additional authenticated data. Empty, with error set, on
// failure.
CtxPtr gcmContext(int encipher, const std::string& keyText, const unsigned char* header, std::string& error) {
    // With a magic of 6 bytes the salt starts at 6 and the nonce at 22; the header ends at 34.
    const unsigned char* salt = header + CipherMagicSize;
    const unsigned char* nonce = salt + CipherSaltSize;
    TKey key;
    if (!deriveKey(keyText, salt, key)) {
        error = "key derivation failed";
        return {};
    }
    CtxPtr ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // The order is fixed: choose the cipher, set the nonce length, then give key and nonce, then
    // the header. A null output makes EVP_CipherUpdate take the header as authenticated data
    // instead of enciphering it.
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encipher) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, CipherNonceSize, nullptr) != 1 ||
        EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.bytes, nonce, encipher) != 1 ||
        EVP_CipherUpdate(ctx.get(), nullptr, &len, header, CipherHeaderSize) != 1) {
        error = "cipher set-up failed";
        return {};
    }
    return ctx;
}

bool checkArguments(const std::string& keyText, std::string_view magic, std::string& error) {
    if (keyText.empty()) {
        error = "empty key text";
        return false;
    }
    // Both directions copy or compare CipherMagicSize bytes from the magic without a further
    // check, so its length is settled here.
    if (magic.size() != CipherMagicSize) {
        error = "bad magic";
        return false;
    }
    return true;
}

}  // namespace

bool EncipherGcmFile(const std::string& source, const std::string& dest, const std::string& keyText,
                     std::string_view magic, std::string& error) {
    if (!checkArguments(keyText, magic, error)) return false;
    TCipherRun run;
    off_t size = 0;
    if (!run.openSource(source, size, error)) return false;

    unsigned char header[CipherHeaderSize];
    std::memcpy(header, magic.data(), CipherMagicSize);
    unsigned char* salt = header + CipherMagicSize;
    unsigned char* nonce = salt + CipherSaltSize;
    // Drawn anew for every file, since GCM must not use a nonce twice with the same key.
    if (RAND_bytes(salt, CipherSaltSize) != 1 || RAND_bytes(nonce, CipherNonceSize) != 1) {
        error = "random source failed";
        return false;
    }
    // Set up before the output is created, so a failure here leaves no file behind.
    CtxPtr ctx = gcmContext(1, keyText, header, error);
    if (!ctx) return false;
    int len = 0;
    // Enciphered files are ordinary outputs: the umask decides who reads them.
    if (!run.openOutput(dest, 0666, error) || !run.write(header, sizeof header, error)) return false;

    std::vector<unsigned char> in(CipherBlockSize), out(CipherBlockSize + 16);
    for (;;) {
        ssize_t n = readFull(run.src, in.data(), in.size());
        if (n < 0) {
            error = std::string("read failed: ") + std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        if (EVP_EncryptUpdate(ctx.get(), out.data(), &len, in.data(), static_cast<int>(n)) != 1) {
            error = "enciphering failed";
            return false;
        }
        if (!run.write(out.data(), static_cast<size_t>(len), error)) return false;
        // A short block is the last one: 100000 bytes are read as 65536 and 34464. A file of an
        // exact multiple ends at the zero count above, and an empty one yields just header and
        // tag, 50 bytes.
        if (static_cast<size_t>(n) < in.size()) break;
    }
    unsigned char tag[CipherTagSize];
    // The tag can be fetched only after the final call has completed it.
    if (EVP_EncryptFinal_ex(ctx.get(), out.data(), &len) != 1 || !run.write(out.data(), len, error) ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, CipherTagSize, tag) != 1) {
        if (error.empty()) error = "enciphering failed";
        return false;
    }
    if (!run.write(tag, sizeof tag, error)) return false;
    return run.commit(dest, error);
}

bool DecipherGcmFile(const std::string& source, const std::string& dest, const std::string& keyText,
                     std::string_view magic, std::string& error) {
    // The work sits in a lambda so that every failure meets at one place below. The run's
    // destructor has then already removed the unfinished output.
    bool ok = [&] {
        if (!checkArguments(keyText, magic, error)) return false;
        TCipherRun run;
        off_t size = 0;
        if (!run.openSource(source, size, error)) return false;
        // Header and tag alone take 50 bytes. The test also keeps the subtraction for remaining
        // from wrapping around.
        if (static_cast<uint64_t>(size) < CipherHeaderSize + CipherTagSize) {
            error = "file too short";
            return false;
        }
        unsigned char header[CipherHeaderSize];
        if (readFull(run.src, header, sizeof header) != static_cast<ssize_t>(sizeof header)) {
            error = "cannot read the header";
            return false;
        }
        // Compared before the key derivation, whose many iterations would be wasted on a foreign
        // file.
        if (std::memcmp(header, magic.data(), CipherMagicSize) != 0) {
            error = "not a file of this cipher";
            return false;
        }
        CtxPtr ctx = gcmContext(0, keyText, header, error);
        if (!ctx) return false;
        int len = 0;
        // Plaintext is written aside with owner-only access and shows up at
        // dest only after the tag has been verified.
        if (!run.openOutput(dest, 0600, error)) return false;

        // The tag must not be deciphered as data, so it is taken off first: a file of 100050 bytes
        // has 100000 of ciphertext.
        uint64_t remaining = static_cast<uint64_t>(size) - CipherHeaderSize - CipherTagSize;
        std::vector<unsigned char> in(CipherBlockSize), out(CipherBlockSize + 16);
        while (remaining > 0) {
            size_t want = remaining < in.size() ? static_cast<size_t>(remaining) : in.size();
            ssize_t n = readFull(run.src, in.data(), want);
            if (n != static_cast<ssize_t>(want)) {
                error = "file changed while reading";
                return false;
            }
            if (EVP_DecryptUpdate(ctx.get(), out.data(), &len, in.data(), static_cast<int>(n)) != 1) {
                error = "deciphering failed";
                return false;
            }
            if (!run.write(out.data(), static_cast<size_t>(len), error)) return false;
            remaining -= want;
        }
        unsigned char tag[CipherTagSize + 1];
        // Asks for one byte more than the tag has. Getting exactly 16 proves that the file ends
        // there and has not grown since its size was taken.
        if (readFull(run.src, tag, sizeof tag) != static_cast<ssize_t>(CipherTagSize)) {
            error = "file changed while reading";
            return false;
        }
        // The final call compares the tag; until it succeeds, the plaintext already written counts
        // as unverified.
        if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, CipherTagSize, tag) != 1 ||
            EVP_DecryptFinal_ex(ctx.get(), out.data(), &len) != 1) {
            error = "wrong key or damaged file";
            return false;
        }
        if (!run.write(out.data(), static_cast<size_t>(len), error)) return false;
        return run.commit(dest, error);
    }();
    // Holds for every failure, an empty key text or a missing source included.
    if (!ok) emptyDestination(source, dest);
    return ok;
}

}  // namespace taxdecl::host
