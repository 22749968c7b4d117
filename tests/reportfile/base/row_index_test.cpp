/*
 * Checks an index from id, month and code texts to a row number, and a set of ids, against
 * ordinary standard containers fed the same input. Each test fills the container and its reference
 * with the same calls, then compares the whole content and single lookups. PlainDecimalNumber is
 * tested first because the index test uses it to decide which ids must also be found by number.
 * The difficult input throughout is text that reads like a number without being the text of that
 * number, such as "007" or "-0".
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "reportfile/f_MxIndex.h"
#include "reportfile/f_NsrIdSet.h"

namespace taxdecl::test {
namespace {

TEST(PlainDecimalNumber, OnlyTheTextStdToStringWrites) {
    struct TCase {
        const char* text;
        bool plain;
    } cases[] = {{"0", true},    {"7", true},    {"-7", true},   {"9223372036854775807", true},
                 {"", false},    {"007", false}, {"-0", false},  {"+7", false},
                 {" 7", false},  {"7 ", false},  {"7a", false},  {"99999999999999999999", false},
                 {"1.0", false}, {"-", false},   {"0x1", false}, {"xx91330100ma00000001_999", false}};
    // An accepted text must print back unchanged from its value. "007" is refused because 7 prints
    // as "7", and twenty nines are refused because they do not fit in int64_t.
    for (const auto& c : cases) {
        int64_t value = 0;
        EXPECT_EQ(PlainDecimalNumber(c.text, value), c.plain) << c.text;
        if (c.plain) {
            EXPECT_EQ(std::to_string(value), c.text);
        }
    }
}

// The index answers as a map of "nsrid_sdyf_sdxm" texts where a later
// entry wins, for ids held by number and by text alike.
TEST(MxIndex, AnswersAsTheMapOfTextKeys) {
    // One id, one month and one code contain an underscore, the joiner of the key text, so taking
    // a joined key apart at its underscores would give wrong parts.
    const std::vector<std::string> ids = {"1", "2", "10", "007", "-3", "0", "abc", "1_2"};
    const std::vector<std::string> months = {"202611", "202610", "2026_1"};
    const std::vector<std::string> codes = {"0101", "0103", "01_1"};
    // The fixed seed repeats the same sequence on each run of the test. There are 8 * 3 * 3 = 72
    // possible keys for 400 entries, so at least 328 entries overwrite an earlier one.
    std::mt19937 random(7);
    TMxIndex index;
    std::unordered_map<std::string, int32_t> expected;
    for (int32_t xh = 1; xh <= 400; ++xh) {
        const auto& n = ids[random() % ids.size()];
        const auto& y = months[random() % months.size()];
        const auto& x = codes[random() % codes.size()];
        index.Put(n, y, x, xh);
        expected[TMxIndex::Key(n, y, x)] = xh;
        // Happens at 97, 194, 291 and 388. The key asked for is the one just put, so the answer
        // must be this xh even if the key had an older entry.
        if (xh % 97 == 0) {
            // Lookups in between do not change what later entries do.
            int32_t found = 0;
            EXPECT_TRUE(index.Find(n, y, x, found));
            EXPECT_EQ(found, xh);
        }
    }
    EXPECT_EQ(index.Texts(), expected);
    for (const auto& n : ids)
        for (const auto& y : months)
            for (const auto& x : codes) {
                auto it = expected.find(TMxIndex::Key(n, y, x));
                int32_t found = -1;
                ASSERT_EQ(index.Find(n, y, x, found), it != expected.end()) << n << " " << y << " " << x;
                if (it != expected.end()) {
                    EXPECT_EQ(found, it->second);
                }
                int64_t number = 0;
                // Only ids that are the exact text of a number can be asked for by number. "007"
                // is left out because number 7 is the id "7", which is a different key.
                if (PlainDecimalNumber(n, number)) {
                    int32_t byNumber = -1;
                    EXPECT_EQ(index.Find(number, y, x, byNumber), it != expected.end());
                    if (it != expected.end()) {
                        EXPECT_EQ(byNumber, it->second);
                    }
                }
            }
    int32_t found = 0;
    EXPECT_FALSE(index.Find("99", "202611", "0101", found));
    index.Clear();
    EXPECT_TRUE(index.Empty());
    EXPECT_FALSE(index.Find("1", "202611", "0101", found));
}

TEST(NsrIdSet, HoldsTheTextsItWasGiven) {
    TNsrIdSet set;
    // The given texts hold "1" twice and also the empty text, so a repeated id must not raise the
    // size and "" counts as a member.
    std::unordered_set<std::string> expected;
    const char* given[] = {"1", "007", "7", "-7", "abc", "", "1", "0", "-0", "xx91330100ma00000001_999"};
    for (const char* id : given) {
        set.insert(std::string(id));
        expected.insert(id);
    }
    // Grown well past its first table.
    for (int i = 1000; i < 6000; i += 3) {
        set.insert(std::to_string(i));
        expected.insert(std::to_string(i));
    }
    EXPECT_EQ(set.size(), expected.size());
    EXPECT_EQ(set.Texts(), expected);
    // The loop put in 1003 and also 5998, which is 1000 + 3 * 1666; 1004 lies between two steps
    // and 6001 is past the end. "01", "07" and "00" must not be found through the members "1", "7"
    // and "0".
    const char* asked[] = {"1", "01", "7",  "07",   "-7",   "abc",  "ABC", "",
                           "0", "-0", "00", "1003", "1004", "5998", "6001"};
    for (const char* id : asked) EXPECT_EQ(set.count(std::string(id)), expected.count(id)) << id;
    set.clear();
    EXPECT_TRUE(set.empty());
    EXPECT_EQ(set.count("1"), 0U);
    // A cleared set has to accept ids again.
    set.insert("5");
    EXPECT_EQ(set.count("5"), 1U);
}

}  // namespace
}  // namespace taxdecl::test
