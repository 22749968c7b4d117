/*
 * Pins the string encoder and decoder with literal pairs, then uses the string encoder as the
 * yardstick for the file and stream encoders on the same bytes. The two large tests fill a buffer
 * from a generator with a fixed seed, so a failure repeats with the same data, and they rewrite
 * one path in a temporary folder for each size. Those sizes sit on and beside block boundaries,
 * where a tail of one or two bytes needs padding.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "reportfile/f_Base64.h"
#include "tests/support/test_host.h"

namespace taxdecl::test {
namespace {

TEST(Base64, StandardTestVectors) {
    struct TCase {
        const char* plain;
        const char* encoded;
    } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Base64Encode(c.plain), c.encoded) << c.plain;
        auto decoded = Base64Decode(c.encoded);
        ASSERT_TRUE(decoded) << c.encoded;
        EXPECT_EQ(*decoded, c.plain);
    }
}

TEST(Base64, UsesTheStandardAlphabetForHighValues) {
    // The bits regroup as 111110 111111 111110 111111, that is 62 63 62 63, the last two
    // characters of the alphabet.
    EXPECT_EQ(Base64Encode(std::string("\xfb\xff\xbf", 3)), "+/+/");
    // The explicit length matters: a bare literal would end at its first zero byte and give an
    // empty string.
    EXPECT_EQ(Base64Encode(std::string("\0\0\0", 3)), "AAAA");
}

TEST(Base64, DecoderRefusesWhatIsNotCanonicalBase64) {
    // Covers wrong lengths, text after padding, misplaced padding, whitespace and the URL-safe
    // characters. Zh== has a valid shape but non-zero leftover bits: h is 33, binary 100001, and a
    // one-byte group does not use its low four bits.
    for (const char* text : {"Zg=", "Zg", "Zm9vY", "Zg==Zg==", "Z===", "====", "Zh==", "Zm9=", "Zm 9v", "Zm9v\r\n",
                             "Zm-v", "Zm_v", "Z=9v"})
        EXPECT_FALSE(Base64Decode(text)) << text;
}

TEST(Base64, FileOfOneMebibyteRoundTrips) {
    std::mt19937 random(20261205);
    std::string bytes(1 << 20, '\0');
    for (auto& b : bytes) b = static_cast<char>(random() & 0xFF);
    TTempDir dir;
    // Sizes around the reader's block (3 * 16384) and the padding cases.
    for (size_t size : {size_t{1} << 20, (size_t{1} << 20) - 1, size_t{49152}, size_t{49153}, size_t{2}, size_t{0}}) {
        std::string path = dir.Path() + "data.bin";
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(size));
        }
        std::string encoded;
        ASSERT_TRUE(Base64EncodeFile(path, encoded)) << size;
        // Rounds up to whole groups of three: 49153 bytes make 16385 groups and 65540 characters,
        // 0 bytes make none.
        EXPECT_EQ(encoded.size(), (size + 2) / 3 * 4);
        EXPECT_EQ(encoded, Base64Encode(std::string_view(bytes.data(), size))) << size;
        auto decoded = Base64Decode(encoded);
        ASSERT_TRUE(decoded) << size;
        EXPECT_TRUE(*decoded == bytes.substr(0, size)) << size;
    }
}

// Streamed into an open file after what it already holds, block by block:
// the same text as the whole file's encoding.
TEST(Base64, FileEncodedIntoAStreamAsAWhole) {
    std::mt19937 random(20261224);
    std::string bytes(3 * 65536 * 2 + 7, '\0');
    for (auto& b : bytes) b = static_cast<char>(random() & 0xFF);
    TTempDir dir;
    const size_t block = size_t{3} * 65536;
    for (size_t size : {bytes.size(), 2 * block, block + 1, block, block - 1, size_t{4}, size_t{1}, size_t{0}}) {
        const std::string path = dir.Path() + "data.bin", target = dir.Path() + "out.txt";
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(size));
        }
        {
            // The scope closes the stream, so its buffer has reached the file before the text is
            // read back.
            std::ofstream out(target, std::ios::binary | std::ios::trunc);
            out << "head:";
            ASSERT_TRUE(Base64EncodeFileTo(path, out)) << size;
            out << ":end";
        }
        std::ifstream in(target, std::ios::binary);
        const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(written == "head:" + Base64Encode(std::string_view(bytes.data(), size)) + ":end") << size;
    }
    std::ofstream sink(dir.Path() + "sink.txt");
    EXPECT_FALSE(Base64EncodeFileTo(dir.Path() + "absent.bin", sink));
}

TEST(Base64, MissingFileIsNotEncoded) {
    TTempDir dir;
    // Starts non-empty so that the last check proves a failed call clears the output.
    std::string encoded = "stale";
    EXPECT_FALSE(Base64EncodeFile(dir.Path() + "absent.bin", encoded));
    EXPECT_TRUE(encoded.empty());
}

}  // namespace
}  // namespace taxdecl::test
