// The small text, date and identifier functions, and temporary files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>

#include "tests/host/base/base_test_util.h"
#include "frame/f_Clock.h"

namespace taxdecl::test {
namespace {

// Runs the small functions of THostBaseFuncs over tables of inputs and expected texts, including
// malformed ones that must yield an empty text. Time texts are checked against a fixed clock,
// which TearDown releases for the tests that follow. The temporary-file tests look at the file
// system itself, because NewTempFileName creates the file and doesn't merely invent a name.
class BaseFuncsTest : public ::testing::Test {
protected:
    TTempDir dir;
    // Built from dir, so dir has to be declared before it. The tmp/ folder is not made here.
    ComPtr<host::THostBaseFuncs> funcs = NewBaseFuncs(dir.Path() + "tmp/");
    void TearDown() override { clock::SetFixedNow(std::nullopt); }
};

// Text that is already escaped is escaped once more: &amp; becomes &amp;amp;. Control characters
// and multi-byte text pass through unchanged.
TEST_F(BaseFuncsTest, XmlEscapeReplacesTheFiveCharactersOnly) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"plain text 123", "plain text 123"},
        {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
        {"&amp;", "&amp;amp;"},
        {"张三&李四 <税>", "张三&amp;李四 &lt;税&gt;"},
        {std::string("\xE4\xB8\x80\x01\x7F", 5), std::string("\xE4\xB8\x80\x01\x7F", 5)},
    };
    for (const auto& c : cases) EXPECT_EQ(funcs->XmlEscape(c.in), c.out) << c.in;
}

// 1900 has no 29 February although it divides by 4, while 2000 has one because it divides by 400.
TEST_F(BaseFuncsTest, MonthDays) {
    struct Case {
        std::string month, first, last;
    } cases[] = {
        {"202401", "2024-01-01", "2024-01-31"},
        {"202402", "2024-02-01", "2024-02-29"},
        {"202302", "2023-02-01", "2023-02-28"},
        {"190002", "1900-02-01", "1900-02-28"},
        {"200002", "2000-02-01", "2000-02-29"},
        {"202404", "2024-04-01", "2024-04-30"},
        {"202412", "2024-12-01", "2024-12-31"},
        {"000112", "0001-12-01", "0001-12-31"},
        {"202413", "", ""},
        {"202400", "", ""},
        {"000001", "", ""},
        {"20241", "", ""},
        {"2024011", "", ""},
        {"2024a1", "", ""},
        {" 02401", "", ""},
        {"-20401", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        // Both functions refuse the same inputs with an empty text: month 13 or 00, year 0000, and
        // anything that is not exactly six digits, such as " 02401" or "-20401".
        EXPECT_EQ(funcs->FirstDayOfMonth(c.month), c.first) << c.month;
        EXPECT_EQ(funcs->LastDayOfMonth(c.month), c.last) << c.month;
    }
}

TEST_F(BaseFuncsTest, TimeTextsComeFromTheClock) {
    clock::SetFixedNow(TDateTime::FromParts(2024, 3, 5, 7, 8, 9, 12));
    // Milliseconds are padded to three digits, so 12 ends the text as 012.
    EXPECT_EQ(funcs->CurrentTimeText(), "20240305070809012");
    EXPECT_EQ(funcs->CurrentDateText(), "2024-03-05");
    auto value = *TDateTime::FromParts(1999, 12, 31, 23, 59, 58, 7);
    // Minutes are nn here because mm is the month. The value comes from the argument, not from the
    // fixed clock.
    EXPECT_EQ(funcs->FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", value), "1999-12-31 23:59:58.007");
    EXPECT_EQ(funcs->FormatDateTime("yyyymmdd", value), "19991231");
    EXPECT_EQ(funcs->FormatDateTime("", value), "");
}

// A semicolon is put in first only when the text before is non-empty and lacks one: "X=2" becomes
// "X=2;A=1;", while "X=2;" gets no second one. An empty value still leaves "A=;".
TEST_F(BaseFuncsTest, AppendNameValue) {
    struct Case {
        std::string before, name, value, after;
    } cases[] = {
        {"", "A", "1", "A=1;"},
        {"X=2", "A", "1", "X=2;A=1;"},
        {"X=2;", "A", "", "X=2;A=;"},
        {"X=2;Y=3;", "NAME", "张三", "X=2;Y=3;NAME=张三;"},
    };
    for (const auto& c : cases) {
        std::string params = c.before;
        funcs->AppendNameValue(params, c.name, c.value);
        EXPECT_EQ(params, c.after) << c.before;
    }
}

// Fields count from 0. An empty field, as number 1 of "a__c", and an index out of range both give
// an empty text, so a caller can't tell them apart.
TEST_F(BaseFuncsTest, BoolCodeAndFields) {
    EXPECT_EQ(funcs->BoolCodeText(true), "1");
    EXPECT_EQ(funcs->BoolCodeText(false), "0");
    struct Case {
        std::string text;
        int32_t index;
        char sep;
        std::string field;
    } cases[] = {
        {"a_b_c", 0, '_', "a"}, {"a_b_c", 1, '_', "b"}, {"a_b_c", 2, '_', "c"}, {"a_b_c", 3, '_', ""},
        {"a__c", 1, '_', ""},   {"a__c", 2, '_', "c"},  {"abc", 0, '_', "abc"}, {"abc", 1, '_', ""},
        {"", 0, '_', ""},       {"a_b", -1, '_', ""},   {"x;y;", 1, ';', "y"},  {"x;y;", 2, ';', ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(funcs->ExtractField(c.text, c.index, c.sep), c.field) << c.text << " #" << c.index;
}

TEST_F(BaseFuncsTest, GuidsAreUpperHexAndDistinct) {
    std::regex shape("[0-9A-F]{32}");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string g = funcs->NewGuid();
        // regex_match must cover the whole text, so dashes, braces or lower-case digits would
        // fail.
        EXPECT_TRUE(std::regex_match(g, shape)) << g;
        seen.insert(g);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST_F(BaseFuncsTest, TempFilesAreNewPrivateAndDistinct) {
    // The temporary folder does not exist yet: it is made on first use.
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        std::string p = funcs->NewTempFileName(".~tmp");
        ASSERT_FALSE(p.empty()) << funcs->LastError();
        EXPECT_EQ(p.rfind(dir.Path() + "tmp/", 0), 0u) << p;
        // The extension ".~tmp" is five characters long and has to end the name unchanged.
        EXPECT_EQ(p.substr(p.size() - 5), ".~tmp");
        struct stat st {};
        // lstat looks at the entry itself, so a symbolic link would not pass for a regular file.
        ASSERT_EQ(::lstat(p.c_str(), &st), 0) << p;
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_size, 0);
        // Read and write for the owner and nothing for group or others.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        seen.insert(p);
    }
    EXPECT_EQ(seen.size(), 100u);
    // One entry for each name returned: the files already exist, and no helper file stays beside
    // them.
    EXPECT_EQ(Tree(dir.Path() + "tmp/").size(), 100u);
}

TEST_F(BaseFuncsTest, TempFileRefusesAPathInTheExtension) {
    // A slash in the extension would let the name leave the temporary folder, so it is refused
    // even where the path would stay below it, as with "a/b".
    EXPECT_EQ(funcs->NewTempFileName("/../x"), "");
    EXPECT_EQ(funcs->NewTempFileName("a/b"), "");
    // Folders can't be created under /proc, not even by root, so this reaches the failure to make
    // the temporary folder.
    auto noFolder = NewBaseFuncs("/proc/no-such-folder/");
    EXPECT_EQ(noFolder->NewTempFileName(".~tmp"), "");
}

}  // namespace
}  // namespace taxdecl::test
