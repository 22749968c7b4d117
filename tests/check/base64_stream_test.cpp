// The envelope's Base64 text decodes to the same bytes, with the same
// verdict at the same piece, whether its runs of letters are decoded by the
// checker or every byte goes through the crypto library.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "check/f_Base64Stream.h"

namespace taxdecl::check {
namespace {

TEST(Base64StreamTest, RunsDecodedHereMatchTheLibraryPieceByPiece) {
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Mostly letters, with what the library treats on its own: line breaks,
    // blanks, padding, its end mark and bytes it refuses.
    const std::string odd[] = {"\n", "\r\n", " ", "=", "==", "-", "*", "\t", "A=", "\x80"};
    uint32_t seed = 20261224;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    int refused = 0, accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const uint32_t length = 1 + next(round % 10 == 0 ? 20000 : 600);
        const uint32_t oddEvery = 8 + next(round % 3 == 0 ? 4000 : 200);
        while (text.size() < length) {
            if (next(oddEvery) == 0)
                text += odd[next(10)];
            else
                text += letters[next(64)];
        }
        std::vector<size_t> cuts;
        for (size_t at = 0; at < text.size(); at += 1 + next(round % 2 == 0 ? 300 : 5000)) cuts.push_back(at);
        cuts.push_back(text.size());

        TBase64Stream here, library;
        library.DecodeRunsHere(false);
        std::string outHere, outLibrary;
        bool okHere = true, okLibrary = true;
        for (size_t k = 0; k + 1 < cuts.size() && okLibrary; ++k) {
            const std::string_view piece(text.data() + cuts[k], cuts[k + 1] - cuts[k]);
            okHere = here.Update(piece, outHere);
            okLibrary = library.Update(piece, outLibrary);
            ASSERT_EQ(okHere, okLibrary) << "round " << round << ", piece " << k;
            ASSERT_EQ(outHere, outLibrary) << "round " << round << ", piece " << k;
        }
        if (okLibrary) {
            okHere = here.Final(outHere);
            okLibrary = library.Final(outLibrary);
            ASSERT_EQ(okHere, okLibrary) << "round " << round;
            ASSERT_EQ(outHere, outLibrary) << "round " << round;
        }
        (okLibrary ? accepted : refused)++;
    }
    // Both kinds of text were met.
    EXPECT_GT(accepted, 300);
    EXPECT_GT(refused, 300);
}

}  // namespace
}  // namespace taxdecl::check
