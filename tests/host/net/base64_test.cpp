// The host's Base64 of answer files: every length round-trips, only the
// strict form is taken.
#include <gtest/gtest.h>

#include <random>

#include "host/net/f_Base64.h"

namespace taxdecl::host {
namespace {

// Encodes byte strings of 0 to 69 bytes and decodes them back, then hands the decoder malformed
// texts, from bad padding to blanks. The fixed seed gives each run the same bytes.
TEST(HostBase64, EveryLengthRoundTripsAndOnlyTheStrictFormDecodes) {
    std::mt19937 random(7);
    for (size_t length = 0; length < 70; ++length) {
        std::string bytes;
        for (size_t i = 0; i < length; ++i) bytes += static_cast<char>(random() & 0xFF);
        std::string text = Base64Encode(bytes), back;
        // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 =
        // 8, padding included.
        EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
        ASSERT_TRUE(Base64Decode(text, back)) << length;
        EXPECT_EQ(back, bytes) << length;
    }
    EXPECT_EQ(Base64Encode("foob"), "Zm9vYg==");
    const char* refused[] = {"A", "AA=", "A===", "AB=C", "AB==AB==", "AB\n=", "Zm9v!A==", "=AAA", "AA=A", "Zm9v Yg=="};
    for (const char* text : refused) {
        std::string bytes = "kept?";
        EXPECT_FALSE(Base64Decode(text, bytes)) << text;
    }
}

}  // namespace
}  // namespace taxdecl::host
