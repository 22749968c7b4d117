// The business archive streamed in while its files are written: what the
// host's unzip reads back is the bytes handed over, block boundaries and
// workers notwithstanding.
#include <gtest/gtest.h>

#include <zip.h>

#include <vector>

#include "host/base/f_Deflate.h"
#include "tests/host/base/base_test_util.h"

namespace taxdecl::test {
namespace {

namespace fs = std::filesystem;

// name -> bytes of every member, in archive order, read with the zip
// library (its CRC check included).
std::vector<std::pair<std::string, std::string>> Members(const std::string& zipPath) {
    std::vector<std::pair<std::string, std::string>> out;
    int code = 0;
    // ZIP_CHECKCONS also compares the directory with the members' own headers. An archive that
    // doesn't open gives an empty list, so tests assert the count before they index.
    zip_t* za = zip_open(zipPath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!za) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
        std::string data(st.size, '\0');
        zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
        zip_int64_t got = f ? zip_fread(f, data.data(), st.size) : -1;
        if (f) zip_fclose(f);
        // A short or failed read keeps its place in the list with a marker, so the later members
        // don't shift and the comparison fails at the right one.
        if (got != static_cast<zip_int64_t>(st.size)) data = "<unreadable>";
        out.emplace_back(st.name, data);
    }
    // Closes the archive without writing anything back.
    zip_discard(za);
    return out;
}

// Text that compresses as the business files do, with a random tail so
// that matches reach across block boundaries and some bytes do not match.
std::string ReportLike(size_t rows, unsigned seed) {
    std::string s;
    // Names repeat every 97 rows while the amounts keep growing by 7, so the rows are alike but
    // not identical.
    for (size_t i = 0; i < rows; ++i)
        s += "<kjgrsdsbgbMx><xh>" + std::to_string(i + 1) + "</xh><nsrxm>纳税人" + std::to_string(i % 97) +
             "</nsrxm><sre>" + std::to_string(10000 + i * 7) + ".25</sre></kjgrsdsbgbMx>\r\n";
    // The same rows and seed give the same text again, so tests rebuild their expected content
    // instead of keeping it.
    return s + RandomBytes(5000, seed);
}

class StreamedArchive : public ::testing::Test {
protected:
    TTempDir dir;
    std::string zipPath = dir.Path() + "business.zip";

    // Small blocks split the data many times and several workers may finish them out of turn; the
    // tests choose both numbers.
    ComPtr<IArchiveWriter> Writer(size_t blockBytes, unsigned threads) {
        host::TDeflateSettings s;
        s.blockBytes = blockBytes;
        s.threads = threads;
        return host::NewStreamedArchive(s);
    }
    // Writes bytes to the file and to its member in pieces of step bytes.
    void Stream(IArchiveWriter* w, const std::string& path, const std::string& bytes, size_t step) {
        WriteBytes(path, bytes);
        // The member gets the full path of the file just written. Finish later lists files by that
        // path, which ties the two together.
        auto m = w->AddMember(path);
        // A failed ASSERT leaves only this helper; the calling test runs on with the failure
        // recorded.
        ASSERT_TRUE(m);
        // The last piece may be shorter than step. Empty content makes no Write at all, so the
        // member is closed without data.
        for (size_t at = 0; at < bytes.size(); at += step)
            ASSERT_TRUE(m->Write(bytes.data() + at, std::min(step, bytes.size() - at)));
        ASSERT_TRUE(m->Close());
    }
};

TEST_F(StreamedArchive, MembersReadBackAsWrittenWhateverTheBlocksAndWorkers) {
    struct TCase {
        size_t blockBytes;
        unsigned threads;
        size_t step;
    };
    // The pieces fall differently against the blocks: 1000 and 777 don't divide their block size,
    // 4096 matches it exactly, and in the last case the whole large text is smaller than its 1 MiB
    // block.
    const TCase cases[] = {{4096, 1, 1000}, {4096, 4, 4096}, {65536, 3, 777}, {1u << 20, 8, 1u << 16}};
    const std::string big = ReportLike(6000, 1), small = "<taxML>一</taxML>", mixed = RandomBytes(70000, 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.blockBytes) + " bytes a block, " + std::to_string(c.threads) + " workers");
        auto w = Writer(c.blockBytes, c.threads);
        const std::string a = dir.Path() + "TaxMLBd_BDA0610135.xml", b = dir.Path() + "empty.xml",
                          d = dir.Path() + "small.xml", e = dir.Path() + "random.bin";
        Stream(w.get(), a, big, c.step);
        Stream(w.get(), b, "", c.step);
        Stream(w.get(), d, small, c.step);
        Stream(w.get(), e, mixed, c.step);
        // The list's order decides the archive's, not the order of writing.
        ASSERT_TRUE(w->Finish(e + "\r\n" + a + "\r\n" + b + "\r\n" + d + "\r\n", zipPath)) << w->LastError();
        auto members = Members(zipPath);
        ASSERT_EQ(members.size(), 4u);
        // The random file was written last but listed first, so it has to come first.
        EXPECT_EQ(members[0], std::make_pair(std::string("random.bin"), mixed));
        EXPECT_EQ(members[1].first, "TaxMLBd_BDA0610135.xml");
        // Compared inside EXPECT_TRUE so that a failure doesn't print two texts of about half a
        // megabyte.
        EXPECT_TRUE(members[1].second == big) << "the large member differs";
        EXPECT_EQ(members[2], std::make_pair(std::string("empty.xml"), std::string()));
        EXPECT_EQ(members[3], std::make_pair(std::string("small.xml"), small));
        // The archive also carries 70000 random bytes that can't shrink, so the text itself must
        // end up well under a quarter of its size.
        EXPECT_LT(fs::file_size(zipPath), big.size() / 4) << "the text was not compressed";
    }
}

TEST_F(StreamedArchive, ListedFilesWithoutAClosedMemberAreReadFromDisk) {
    auto w = Writer(4096, 2);
    const std::string streamed = dir.Path() + "a.xml", plain = dir.Path() + "b.xml", open = dir.Path() + "c.xml";
    Stream(w.get(), streamed, ReportLike(300, 3), 500);
    // No member was ever added for this file, so Finish has to compress it from disk.
    WriteBytes(plain, ReportLike(200, 4));
    // A member left open (its writer failed half way): the file decides.
    WriteBytes(open, ReportLike(100, 5));
    auto m = w->AddMember(open);
    // The member stays open with five bytes that differ from the file. Were they used, the third
    // comparison below would fail.
    ASSERT_TRUE(m->Write("stale", 5));
    ASSERT_TRUE(w->Finish(streamed + "\r\n" + plain + "\r\n" + open + "\r\n", zipPath)) << w->LastError();
    auto members = Members(zipPath);
    ASSERT_EQ(members.size(), 3u);
    EXPECT_TRUE(members[0].second == ReportLike(300, 3));
    EXPECT_TRUE(members[1].second == ReportLike(200, 4));
    EXPECT_TRUE(members[2].second == ReportLike(100, 5));
}

TEST_F(StreamedArchive, RefusesWhatCompressFilesRefusesAndLeavesTheTargetAlone) {
    WriteBytes(zipPath, "earlier");
    fs::create_directories(dir.Path() + "other/");
    // Members are stored under their bare names, so two files called a.xml in different folders
    // would collide.
    const std::string a = dir.Path() + "a.xml", twin = dir.Path() + "other/a.xml";
    WriteBytes(a, "1");
    WriteBytes(twin, "2");
    const std::pair<std::string, std::string> cases[] = {
        {"", "an empty list"},
        {a + "\r\n" + dir.Path() + "missing.xml\r\n", "a missing file"},
        {a + "\r\n" + twin + "\r\n", "two files of one name"},
        {dir.Path() + "other/\r\n", "a folder"},
    };
    for (const auto& [list, what] : cases) {
        SCOPED_TRACE(what);
        // A new writer for each case, so a refused Finish can't influence the next one.
        auto w = Writer(4096, 2);
        EXPECT_FALSE(w->Finish(list, zipPath));
        EXPECT_FALSE(w->LastError().empty());
        // The refusal must leave the earlier archive whole, and the next line looks for an
        // unfinished file beside it.
        EXPECT_EQ(ReadBytes(zipPath), "earlier");
        EXPECT_FALSE(fs::exists(zipPath + ".~part"));
    }
}

TEST_F(StreamedArchive, TheHostOffersItBesideCompressFiles) {
    auto funcs = NewBaseFuncs(dir.Path() + "tmp/");
    // The archive service is a second interface of the same host object, asked for through
    // IBaseFuncs as a caller of the library would.
    auto service = ComPtr<IBaseFuncs>(funcs.get()).As<IArchiveService>();
    ASSERT_TRUE(service);
    auto w = service->NewArchiveWriter();
    ASSERT_TRUE(w);
    const std::string a = dir.Path() + "a.xml";
    Stream(w.get(), a, ReportLike(50, 6), 100);
    ASSERT_TRUE(w->Finish(a + "\r\n", zipPath)) << w->LastError();
    std::string extracted;
    // Read back with the host's own unzip this time, which shows that the two sides agree.
    ASSERT_TRUE(funcs->ExtractZip(zipPath, dir.Path() + "out/", extracted)) << funcs->LastError();
    EXPECT_TRUE(ReadBytes(dir.Path() + "out/a.xml") == ReportLike(50, 6));
}

}  // namespace
}  // namespace taxdecl::test
