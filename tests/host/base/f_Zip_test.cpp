// Packing file lists and extracting archives from outside.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstring>
#include <vector>

#include "tests/host/base/base_test_util.h"

namespace taxdecl::test {
namespace {

namespace fs = std::filesystem;

// One member of an archive made by the tests.
struct TMember {
    // A name ending in a slash makes a folder entry, and data is then ignored.
    std::string name;
    std::string data;
    // When set, data holds the path the link points to.
    bool symlink = false;
};

// Builds an archive with libzip itself, so that names and attributes the
// host refuses can be written.
void MakeZip(const std::string& path, const std::vector<TMember>& members) {
    int code = 0;
    // ZIP_TRUNCATE replaces an archive already at this path, which tests that build one for each
    // case at the same path rely on.
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(za, nullptr);
    for (const auto& m : members) {
        zip_int64_t idx;
        if (!m.name.empty() && m.name.back() == '/') {
            // ZIP_FL_ENC_RAW stores the name as given, without guessing its character set.
            idx = zip_dir_add(za, m.name.c_str(), ZIP_FL_ENC_RAW);
        } else {
            // The buffer must outlive zip_close: keep a copy owned by libzip.
            void* copy = std::malloc(m.data.size() + 1);
            std::memcpy(copy, m.data.data(), m.data.size());
            // The final 1 hands the buffer to libzip, which frees it, so it must not be freed
            // here.
            zip_source_t* src = zip_source_buffer(za, copy, m.data.size(), 1);
            ASSERT_NE(src, nullptr);
            idx = zip_file_add(za, m.name.c_str(), src, ZIP_FL_ENC_RAW);
        }
        ASSERT_GE(idx, 0) << m.name << ": " << zip_strerror(za);
        if (m.symlink) {
            // The upper 16 bits of the attributes hold the Unix file mode; S_IFLNK in it is what
            // marks the member as a link.
            ASSERT_EQ(zip_file_set_external_attributes(za, idx, 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16), 0);
        }
    }
    // Members are read and written only now, so errors in their data show up here and not when
    // they are added.
    ASSERT_EQ(zip_close(za), 0);
}

struct TZipEntry {
    std::string name;
    std::string data;
    // The compression method from the archive's directory, so a test can see that a member was
    // deflated and not just stored.
    int32_t method;
};

std::vector<TZipEntry> ReadZip(const std::string& path) {
    std::vector<TZipEntry> out;
    int code = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &code);
    // An archive that can't be opened gives an empty list, so callers check the count before they
    // index.
    if (!za) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, i, 0, &st);
        std::string data(st.size, '\0');
        zip_file_t* f = zip_fopen_index(za, i, 0);
        zip_fread(f, data.data(), st.size);
        zip_fclose(f);
        out.push_back({st.name, data, st.comp_method});
    }
    zip_discard(za);
    return out;
}

// Keeps sources, target and temporary files in separate folders under one root, so a file that
// turns up in the wrong place shows in a listing. The paths are built from dir, which therefore
// has to be declared first.
class ZipTest : public ::testing::Test {
protected:
    TTempDir dir;
    std::string src = dir.Path() + "src/";
    std::string sandbox = dir.Path() + "sandbox/";  // holds the target; nothing else may appear in it
    // SetUp doesn't make this folder, so an extraction has to create it itself and, if it fails,
    // take it away again.
    std::string target = sandbox + "target/";
    std::string zipPath = dir.Path() + "in.zip";
    ComPtr<host::THostBaseFuncs> funcs = NewBaseFuncs(dir.Path() + "tmp/");

    void SetUp() override {
        fs::create_directories(src);
        fs::create_directories(src + "deeper/");
        fs::create_directories(sandbox);
    }
};

TEST_F(ZipTest, RoundTripBothForms) {
    std::vector<std::pair<std::string, std::string>> files = {
        {src + "TaxMLBd_SB0603.xml", "<?xml version=\"1.0\"?><taxML>一</taxML>\r\n"},
        {src + "deeper/报表.bin", RandomBytes(200 * 1024, 7)},
        {src + "empty.txt", ""},
    };
    for (const auto& [p, bytes] : files) WriteBytes(p, bytes);
    // CR LF and LF lines, with blank lines, as callers build the list.
    std::string list = files[0].first + "\r\n\r\n" + files[1].first + "\n  \r\n" + files[2].first + "\r\n";

    // The same list goes through CompressFiles and then CompressFiles2, which must give the same
    // names, order and content.
    for (bool best : {false, true}) {
        SCOPED_TRACE(best ? "second form" : "first form");
        std::string out = dir.Path() + (best ? "best.zip" : "business.zip");
        ASSERT_TRUE(best ? funcs->CompressFiles2(list, out) : funcs->CompressFiles(list, out)) << funcs->LastError();

        auto entries = ReadZip(out);
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[0].name, "TaxMLBd_SB0603.xml");
        // The folder part of the source path is dropped: src/deeper/报表.bin becomes 报表.bin.
        EXPECT_EQ(entries[1].name, "报表.bin");
        EXPECT_EQ(entries[2].name, "empty.txt");
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(entries[i].data, files[i].second);
            // This holds for the random bytes and the empty file too, although deflating can't
            // make them smaller.
            EXPECT_EQ(entries[i].method, ZIP_CM_DEFLATE);
        }

        std::string to = dir.Path() + (best ? "x2/" : "x1/");
        std::string extracted;
        ASSERT_TRUE(funcs->ExtractZip(out, to, extracted)) << funcs->LastError();
        // The list names full paths in archive order, each ended by CR LF, the last one included.
        EXPECT_EQ(extracted, to + "TaxMLBd_SB0603.xml\r\n" + to + "报表.bin\r\n" + to + "empty.txt\r\n");
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(ReadBytes(to + fs::path(files[i].first).filename().string()), files[i].second);
    }
    // Nothing was left beside the archives.
    EXPECT_EQ(Tree(dir.Path()).count("business.zip"), 1u);
    for (const auto& p : Tree(dir.Path())) EXPECT_EQ(p.find(".part"), std::string::npos) << p;
}

TEST_F(ZipTest, CompressFailsWholeAndKeepsAnOldArchive) {
    WriteBytes(src + "a.xml", "a");
    WriteBytes(src + "deeper/a.xml", "other a");
    WriteBytes(src + "b.xml", "b");
    std::string out = dir.Path() + "out.zip";
    WriteBytes(out, "previous archive");
    // In the first case good files stand on both sides of the missing one, so an archive of just
    // the files found would show up. Blank lines are skipped, which makes the last list empty.
    struct Case {
        const char* why;
        std::string list;
    } cases[] = {
        {"missing file", src + "a.xml\r\n" + src + "missing.xml\r\n" + src + "b.xml\r\n"},
        {"folder", src + "a.xml\r\n" + src + "deeper\r\n"},
        {"same bare name", src + "a.xml\r\n" + src + "deeper/a.xml\r\n"},
        {"empty list", "\r\n\r\n"},
    };
    // Tree compares names only; that the old archive kept its bytes is checked separately in the
    // loop.
    auto before = Tree(dir.Path());
    for (const auto& c : cases) {
        EXPECT_FALSE(funcs->CompressFiles(c.list, out)) << c.why;
        EXPECT_FALSE(funcs->CompressFiles2(c.list, out)) << c.why;
        EXPECT_EQ(ReadBytes(out), "previous archive") << c.why;
        EXPECT_EQ(Tree(dir.Path()), before) << c.why;
    }
    // And a missing file without an older archive leaves no file at all.
    EXPECT_FALSE(funcs->CompressFiles(src + "missing.xml\r\n", dir.Path() + "new.zip"));
    EXPECT_FALSE(fs::exists(dir.Path() + "new.zip"));
}

TEST_F(ZipTest, DirectoriesInsideTheTargetAreMade) {
    // sub/ has an entry of its own, but sub/inner/ exists only as part of a file's name and has to
    // be made from that.
    MakeZip(zipPath, {{"sub/", ""}, {"sub/inner/f.txt", "f"}, {"g.txt", "g"}});
    std::string extracted;
    ASSERT_TRUE(funcs->ExtractZip(zipPath, target, extracted)) << funcs->LastError();
    // The folder entry creates a directory but is not reported, as the list holds files only.
    EXPECT_EQ(extracted, target + "sub/inner/f.txt\r\n" + target + "g.txt\r\n");
    EXPECT_EQ(ReadBytes(target + "sub/inner/f.txt"), "f");
    EXPECT_TRUE(fs::is_directory(target + "sub"));
}

TEST_F(ZipTest, EmptyArchiveExtractsNothing) {
    // libzip writes no file for an archive without members: use the bytes of
    // an empty end-of-central-directory record.
    WriteBytes(zipPath, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    // Filled beforehand to show that the call clears the list even when there is nothing to
    // extract.
    std::string extracted = "stale";
    EXPECT_TRUE(funcs->ExtractZip(zipPath, target, extracted)) << funcs->LastError();
    EXPECT_EQ(extracted, "");
}

// Each refused archive: false, no file anywhere in the sandbox (the target
// the call made is gone again), nothing outside it.
TEST_F(ZipTest, RefusedArchivesWriteNothing) {
    // The limits read as member count, total bytes, bytes in one member. Four members exceed 3;
    // two of 600 each pass the 800 but total 1200 against 1000; one of 200 passes the total but
    // exceeds 100. Several cases put an acceptable member first, so that something could already
    // be on disk when the bad one is met.
    struct Case {
        const char* why;
        std::vector<TMember> members;
        host::TZipLimits limits;
    } cases[] = {
        {"parent folder", {{"ok.txt", "1"}, {"../x", "escape"}}, {}},
        {"absolute name", {{"ok.txt", "1"}, {"/abs", "escape"}}, {}},
        {"climbing back out", {{"a/../../x", "escape"}}, {}},
        {"backslash", {{"..\\x", "escape"}}, {}},
        {"drive letter", {{"C:/x", "escape"}}, {}},
        {"dot component", {{"a/./x", "x"}}, {}},
        {"symlink", {{"ok.txt", "1"}, {"link", "/etc/passwd", true}}, {}},
        {"too many members", {{"1", "1"}, {"2", "2"}, {"3", "3"}, {"4", "4"}}, {3, 1000, 1000}},
        {"too many bytes", {{"a", std::string(600, 'a')}, {"b", std::string(600, 'b')}}, {10, 1000, 800}},
        {"member too large", {{"a", std::string(200, 'a')}}, {10, 1000, 100}},
        {"not a zip", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // An empty member list marks the case that is no archive: it begins with a member's
        // signature but has no directory.
        if (c.members.empty()) WriteBytes(zipPath, "PK\x03\x04 not really an archive");
        else MakeZip(zipPath, c.members);
        auto limited = NewBaseFuncs(dir.Path() + "tmp/", c.limits);
        std::string extracted = "stale";
        EXPECT_FALSE(limited->ExtractZip(zipPath, target, extracted));
        EXPECT_FALSE(limited->LastError().empty());
        // Cleared on failure too, so a caller can't go on with an earlier list.
        EXPECT_EQ(extracted, "");
        EXPECT_EQ(Tree(sandbox), std::set<std::string>{});
        // Just the folder that SetUp made.
        EXPECT_EQ(Tree(dir.Path() + "src/"), std::set<std::string>{"deeper"});
        // One step up from the target lies in the sandbox and is covered by its listing. This
        // looks one level higher, and the next line at the root.
        EXPECT_FALSE(fs::exists(dir.Path() + "x"));
        EXPECT_FALSE(fs::exists("/abs"));
        // Does nothing when the call has already removed the target; otherwise it keeps a failed
        // case from spoiling the next.
        fs::remove_all(target);
    }
}

// A member whose header claims fewer bytes than it unpacks to is stopped by
// the count of written bytes; what the call wrote is removed, what was in
// the target before stays.
TEST_F(ZipTest, HeaderSizeLieIsCaught) {
    // The large member comes last, so two good files have been unpacked by the time its real size
    // shows.
    std::string big(100000, 'z');
    MakeZip(zipPath, {{"first.txt", "first"}, {"sub/second.txt", "second"}, {"big.txt", big}});
    std::string bytes = ReadBytes(zipPath);
    // Patch the uncompressed size of big.txt in its local header (offset 22)
    // and its central directory entry (offset 24) to 10 bytes.
    int patched = 0;
    // Byte 2 of the signature tells the records apart: 3 for a local header, 1 for a directory
    // entry. The lengths are given explicitly to take exactly four bytes.
    for (const std::string& sig : {std::string("PK\x03\x04", 4), std::string("PK\x01\x02", 4)}) {
        size_t pos = 0;
        while ((pos = bytes.find(sig, pos)) != std::string::npos) {
            // The name's length stands at offset 26 of a local header and 28 of a directory entry;
            // the name itself starts at 30 and 46.
            size_t nameLenAt = pos + (sig[2] == 3 ? 26 : 28);
            size_t nameAt = pos + (sig[2] == 3 ? 30 : 46);
            // Two bytes, low one first: 07 00 gives 7 for big.txt. The casts keep a byte above 127
            // from turning negative.
            uint16_t nameLen = static_cast<uint8_t>(bytes[nameLenAt]) |
                               (static_cast<uint8_t>(bytes[nameLenAt + 1]) << 8);
            if (bytes.compare(nameAt, nameLen, "big.txt") == 0) {
                size_t sizeAt = pos + (sig[2] == 3 ? 22 : 24);
                // 10 as four bytes, low one first. The length is needed because the literal
                // contains zero bytes, and replacing four by four leaves the other offsets valid.
                bytes.replace(sizeAt, 4, std::string("\x0a\x00\x00\x00", 4));
                ++patched;
            }
            // Steps past this signature, or find would return the same place forever.
            pos += 4;
        }
    }
    // One local header and one directory entry. Any other count means the archive was not altered
    // as the test needs.
    ASSERT_EQ(patched, 2);
    WriteBytes(zipPath, bytes);

    fs::create_directories(target);
    WriteBytes(target + "kept.txt", "kept");
    // The claimed sizes add up to 5 + 6 + 10 = 21 and pass every limit. Only the 100000 bytes
    // really unpacked exceed the 1000 allowed for a member.
    auto limited = NewBaseFuncs(dir.Path() + "tmp/", {10, 2000, 1000});
    std::string extracted;
    EXPECT_FALSE(limited->ExtractZip(zipPath, target, extracted));
    EXPECT_EQ(extracted, "");
    // first.txt and the sub folder are gone again, while the target stays because it existed
    // before the call.
    EXPECT_EQ(Tree(sandbox), (std::set<std::string>{"target", "target/kept.txt"}));
}

// A link planted in the target is neither followed nor overwritten.
TEST_F(ZipTest, PlantedLinksAreNotFollowed) {
    std::string outside = dir.Path() + "outside/";
    fs::create_directories(outside);
    WriteBytes(outside + "victim.txt", "victim");
    fs::create_directories(target);
    // One link leads to a folder and one to a file, both outside the target. If followed, the
    // first case would create new.txt there and the second would overwrite victim.txt.
    fs::create_directory_symlink(outside, target + "sub");
    fs::create_symlink(outside + "victim.txt", target + "file.txt");
    struct Case {
        const char* why;
        std::vector<TMember> members;
    } cases[] = {
        {"through a linked folder", {{"sub/new.txt", "planted"}}},
        {"onto a linked file", {{"file.txt", "overwritten"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        MakeZip(zipPath, c.members);
        std::string extracted;
        EXPECT_FALSE(funcs->ExtractZip(zipPath, target, extracted));
        EXPECT_EQ(Tree(outside), std::set<std::string>{"victim.txt"});
        EXPECT_EQ(ReadBytes(outside + "victim.txt"), "victim");
        // Both links must still be links: replacing one with a real folder or file would count as
        // a failure too.
        EXPECT_TRUE(fs::is_symlink(target + "sub"));
        EXPECT_TRUE(fs::is_symlink(target + "file.txt"));
    }
}

// SplitMemberName refuses a part that is exactly "..", so "..a" passes. One trailing slash marks a
// folder and adds no part, but an empty part in the middle, as in "a//b", is refused. So is a line
// break, which would split the line-based list of extracted files.
TEST(ZipMemberName, Table) {
    struct Case {
        std::string name;
        bool ok;
        bool dir;
        std::vector<std::string> parts;
    } cases[] = {
        {"a.xml", true, false, {"a.xml"}},
        {"a/b/c.xml", true, false, {"a", "b", "c.xml"}},
        {"a/b/", true, true, {"a", "b"}},
        {"报表/反馈.xml", true, false, {"报表", "反馈.xml"}},
        {"..a", true, false, {"..a"}},
        {"", false, false, {}},
        {"/", false, false, {}},
        {"/etc/passwd", false, false, {}},
        {"..", false, false, {}},
        {"../x", false, false, {}},
        {"a/..", false, false, {}},
        {"a/../../x", false, false, {}},
        {"a\\..\\x", false, false, {}},
        {"c:x", false, false, {}},
        {"a//b", false, false, {}},
        {"./a", false, false, {}},
        {"a\nb", false, false, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> parts;
        bool dir = false;
        std::string why;
        EXPECT_EQ(host::SplitMemberName(c.name, parts, dir, why), c.ok) << c.name;
        // Parts and folder flag are compared for accepted names only; the test sets no rule for
        // what they hold after a refusal.
        if (c.ok) {
            EXPECT_EQ(parts, c.parts) << c.name;
            EXPECT_EQ(dir, c.dir) << c.name;
        }
    }
}

}  // namespace
}  // namespace taxdecl::test
