// The configuration-file cipher and the bureau cipher.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "tests/host/base/base_test_util.h"
#include "host/base/f_Cipher.h"

namespace taxdecl::test {
namespace {

namespace fs = std::filesystem;

// Deciphers a file by the documented layout with OpenSSL directly, so the
// test pins the format rather than the host's own reader.
std::optional<std::string> DecipherByLayout(const std::string& file, const std::string& keyText) {
    // The fixed parts take 50 bytes: 6 of magic, 16 of salt, 12 of nonce and 16 of tag. A file of
    // exactly 50 is valid and holds an empty text.
    if (file.size() < 50) return std::nullopt;
    const auto* u = reinterpret_cast<const unsigned char*>(file.data());
    unsigned char key[32];
    // The salt starts at byte 6, after the magic. The derived key is 32 bytes, as AES-256 needs.
    if (PKCS5_PBKDF2_HMAC(keyText.data(), keyText.size(), u + 6, 16, 100000, EVP_sha256(), 32, key) != 1)
        return std::nullopt;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::string plain(file.size() - 50, '\0');
    int len = 0, fin = 0;
    // The order matters. The update without an output buffer feeds the 34 header bytes in as
    // authenticated data, so a changed magic, salt or nonce breaks the tag too. The ciphertext
    // from byte 34 follows, and the tag has to be set before the final step, which compares it.
    bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, u + 22) == 1 &&
              EVP_DecryptUpdate(ctx, nullptr, &len, u, 34) == 1 &&
              EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &len, u + 34,
                                static_cast<int>(plain.size())) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, const_cast<unsigned char*>(u + file.size() - 16)) ==
                  1 &&
              EVP_DecryptFinal_ex(ctx, nullptr, &fin) == 1;
    EVP_CIPHER_CTX_free(ctx);
    // The buffer already holds deciphered bytes at this point, but they count for nothing until
    // the tag has matched.
    if (!ok) return std::nullopt;
    return plain;
}

// Each test starts with a small plain XML file on disk; sealedPath is only a name until a test
// enciphers into it. Members are built in declaration order, so dir must stay first.
class CipherTest : public ::testing::Test {
protected:
    TTempDir dir;
    ComPtr<host::THostBaseFuncs> funcs = NewBaseFuncs(dir.Path() + "tmp/");
    std::string plainPath = dir.Path() + "GenReportDataConfig.xml";
    std::string sealedPath = dir.Path() + "GenReportDataConfig.dat";
    std::string plain = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<GenReportDatas>"
                        "<GenReportData TABLE=\"GZXJSDMX\" DISPLAY=\"工资薪金\" SBTABLE=\"KJSDSBGB\"/>"
                        "</GenReportDatas>\r\n";
    const std::string key = "config-key-text";

    void SetUp() override { WriteBytes(plainPath, plain); }
    // A destination as the library prepares it: a new, empty temporary file.
    std::string NewDest() { return funcs->NewTempFileName(".~tmp"); }
};

TEST_F(CipherTest, ConfigFileRoundTripAndLayout) {
    ASSERT_TRUE(funcs->EncipherFile(plainPath, sealedPath, key)) << funcs->LastError();
    std::string sealed = ReadBytes(sealedPath);
    // GCM adds no padding, so the sealed file is longer by exactly the 50 fixed bytes.
    ASSERT_EQ(sealed.size(), plain.size() + 50);
    // The length is given because the magic ends in a zero byte, which a plain literal would drop.
    EXPECT_EQ(sealed.substr(0, 6), std::string("TDCF1\0", 6));
    EXPECT_EQ(sealed.find("GenReportData"), std::string::npos);
    // A failed decipher gives no value, which never equals plain, so this covers both the layout
    // and the content.
    EXPECT_EQ(DecipherByLayout(sealed, key), plain);

    std::string dest = NewDest();
    ASSERT_TRUE(funcs->DecipherFile(sealedPath, dest, key)) << funcs->LastError();
    EXPECT_EQ(ReadBytes(dest), plain);

    // Salt and nonce are new each time.
    ASSERT_TRUE(funcs->EncipherFile(plainPath, dir.Path() + "again.dat", key));
    std::string again = ReadBytes(dir.Path() + "again.dat");
    // These 28 bytes are the 16 of salt and the 12 of nonce.
    EXPECT_NE(again.substr(6, 28), sealed.substr(6, 28));
    // With another key and nonce the same plain text must also give another ciphertext and tag.
    EXPECT_NE(again.substr(34), sealed.substr(34));
    // No unfinished .part file may remain under the folder after success.
    for (const auto& p : Tree(dir.Path())) EXPECT_EQ(p.find(".part"), std::string::npos) << p;
}

TEST_F(CipherTest, EmptyFileRoundTrip) {
    WriteBytes(plainPath, "");
    ASSERT_TRUE(funcs->EncipherFile(plainPath, sealedPath, key));
    // Only the header and the tag remain when there is nothing to encipher.
    EXPECT_EQ(fs::file_size(sealedPath), 50u);
    std::string dest = NewDest();
    ASSERT_TRUE(funcs->DecipherFile(sealedPath, dest, key)) << funcs->LastError();
    EXPECT_EQ(ReadBytes(dest), "");
}

// Every damaged or foreign input fails and leaves the destination empty,
// even when it held something before.
TEST_F(CipherTest, DecipherRefusesDamagedInput) {
    ASSERT_TRUE(funcs->EncipherFile(plainPath, sealedPath, key));
    const std::string sealed = ReadBytes(sealedPath);
    // Changes the lowest bit of one byte and keeps the length, so the refusal can't come from a
    // size check.
    auto flip = [&](size_t at) {
        std::string s = sealed;
        s[at] = static_cast<char>(s[at] ^ 0x01);
        return s;
    };
    std::string bureau = dir.Path() + "bureau.dat";
    // Made with the same key text as the configuration file, so the refusal in the table can't be
    // put down to a wrong key.
    ASSERT_TRUE(funcs->BureauCipher(plainPath, bureau, key, 1));
    // The offsets follow the layout: magic at 0, salt at 6, nonce at 22, ciphertext at 34, tag in
    // the last 16 bytes. Hence size - 17 is the last ciphertext byte. The cut to 50 bytes has a
    // valid length, but its last 16 bytes are ciphertext where the tag belongs.
    struct Case {
        const char* why;
        std::string bytes;
        std::string keyText;
    } cases[] = {
        {"wrong key", sealed, "config-key-texT"},
        {"empty key", sealed, ""},
        {"magic", flip(0), key},
        {"salt", flip(6), key},
        {"nonce", flip(22), key},
        {"first ciphertext byte", flip(34), key},
        {"last ciphertext byte", flip(sealed.size() - 17), key},
        {"tag", flip(sealed.size() - 1), key},
        {"truncated by one", sealed.substr(0, sealed.size() - 1), key},
        {"header and tag only", sealed.substr(0, 50), key},
        {"shorter than the header", sealed.substr(0, 20), key},
        {"empty file", "", key},
        {"one byte appended", sealed + "x", key},
        {"plain text", plain, key},
        {"a bureau file", ReadBytes(bureau), key},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::string damaged = dir.Path() + "damaged.dat";
        WriteBytes(damaged, c.bytes);
        std::string dest = NewDest();
        // Old content makes the check below meaningful: the destination must be emptied, not just
        // left unwritten.
        WriteBytes(dest, "stale content");
        EXPECT_FALSE(funcs->DecipherFile(damaged, dest, c.keyText));
        EXPECT_EQ(ReadBytes(dest), "");
    }
    // A missing source fails too.
    EXPECT_FALSE(funcs->DecipherFile(dir.Path() + "missing.dat", NewDest(), key));
    for (const auto& p : Tree(dir.Path())) EXPECT_EQ(p.find(".part"), std::string::npos) << p;
}

TEST_F(CipherTest, FailedDecipherInPlaceKeepsTheSource) {
    ASSERT_TRUE(funcs->EncipherFile(plainPath, sealedPath, key));
    std::string sealed = ReadBytes(sealedPath);
    // Source and destination are the same file here, so emptying the destination on failure, as in
    // the test above, would destroy the only copy.
    EXPECT_FALSE(funcs->DecipherFile(sealedPath, sealedPath, "wrong"));
    EXPECT_EQ(ReadBytes(sealedPath), sealed);
}

TEST_F(CipherTest, BureauRoundTripOfOneMebibyte) {
    std::string zip = dir.Path() + "CompressedFile_X.zip";
    // 1 << 20 is 1048576 bytes, so the package is expected to have 1048626.
    std::string data = RandomBytes(1 << 20, 42);
    WriteBytes(zip, data);
    std::string package = dir.Path() + "package.dat";
    const std::string param = "bureau-param";
    // Mode 1 enciphers and mode 0 deciphers; any other mode is refused, as a later test shows.
    ASSERT_TRUE(funcs->BureauCipher(zip, package, param, 1)) << funcs->LastError();
    std::string sealed = ReadBytes(package);
    ASSERT_EQ(sealed.size(), data.size() + 50);
    EXPECT_EQ(sealed.substr(0, 6), std::string("TDBC1\0", 6));
    // Apart from its magic the package has the same layout as the configuration file, so the same
    // reader opens it.
    EXPECT_EQ(DecipherByLayout(sealed, param), data);

    std::string back = dir.Path() + "back.zip";
    ASSERT_TRUE(funcs->BureauCipher(package, back, param, 0)) << funcs->LastError();
    EXPECT_EQ(ReadBytes(back), data);

    // The configuration cipher does not take a bureau file, nor another parameter.
    EXPECT_FALSE(funcs->DecipherFile(package, dir.Path() + "cfg.xml", param));
    EXPECT_FALSE(funcs->BureauCipher(package, dir.Path() + "other.zip", "other", 0));
    EXPECT_FALSE(fs::exists(dir.Path() + "other.zip"));
}

TEST_F(CipherTest, BureauUnknownModeDoesNothing) {
    for (int32_t mode : {2, -1, 100}) {
        std::string dest = dir.Path() + "out" + std::to_string(mode);
        // The source exists and the parameter is not empty, which leaves the mode as the reason
        // for refusal.
        EXPECT_FALSE(funcs->BureauCipher(plainPath, dest, "p", mode)) << mode;
        EXPECT_FALSE(fs::exists(dest)) << mode;
    }
}

TEST_F(CipherTest, EncipherFailureLeavesDestAlone) {
    WriteBytes(sealedPath, "previous");
    // Three failures follow: a missing source, an empty key and a destination folder that doesn't
    // exist. The first two aim at the existing file, which must keep its old content.
    EXPECT_FALSE(funcs->EncipherFile(dir.Path() + "missing.xml", sealedPath, key));
    EXPECT_FALSE(funcs->EncipherFile(plainPath, sealedPath, ""));
    EXPECT_FALSE(funcs->EncipherFile(plainPath, dir.Path() + "no/such/folder.dat", key));
    EXPECT_EQ(ReadBytes(sealedPath), "previous");
}

}  // namespace
}  // namespace taxdecl::test
