// The business archive's members are checked on several threads; what is
// found keeps the archive's order and its limits hold.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "check/f_ArchiveCheck.h"
#include "check/f_EnvelopeCheck.h"
#include "host/base/f_Zip.h"
#include "tests/support/test_host.h"

namespace taxdecl::check {
namespace {

// Runs CheckBusinessArchive on zips built in memory and compares its reasons, and in one test the
// facts, with what each archive's layout calls for. A test hands (name, text) pairs to Zip, which
// writes them under dir_, packs them and returns the bytes; the checker sees only those bytes.
// Each call writes archive.zip anew, so a test may build several archives in turn.
class ArchiveCheckTest : public ::testing::Test {
protected:
    // A zip of the (name, text) members in this order, as bytes.
    std::string Zip(const std::vector<std::pair<std::string, std::string>>& members) {
        std::vector<std::string> paths;
        for (const auto& [name, text] : members) {
            paths.push_back(dir_.Path() + name);
            // The temporary stream is closed at the end of this statement, so the text is on disk
            // before ZipFiles reads it.
            std::ofstream(paths.back(), std::ios::binary) << text;
        }
        std::string error, zip = dir_.Path() + "archive.zip";
        EXPECT_TRUE(host::ZipFiles(paths, zip, host::TZipForm::Business, error)) << error;
        std::ifstream in(zip, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    test::TTempDir dir_;
};

std::string name(int i) { return "m" + std::to_string(100 + i) + ".xml"; }

TEST_F(ArchiveCheckTest, FindingsKeepTheArchiveOrder) {
    // Members of very different sizes, every third one broken.
    std::vector<std::pair<std::string, std::string>> members;
    std::vector<std::string> expected;
    for (int i = 0; i < 40; ++i) {
        // 7919 % 40 is 39, so member 0 has an empty body, member 1 the largest (39 * 4096 bytes)
        // and each later one 4096 bytes less. Small members late in the archive can finish before
        // large early ones, which would show findings listed in order of completion.
        std::string body(static_cast<size_t>((i * 7919) % 40) * 4096, 'x');
        bool broken = i % 3 == 0;
        members.emplace_back(name(i), "<r>" + body + (broken ? "</s>" : "</r>"));
        if (broken) expected.push_back("业务报文[" + name(i) + "]：");
    }
    const std::string zip = Zip(members);
    // Thread timing differs from run to run, so one pass in the right order would prove little.
    for (int run = 0; run < 5; ++run) {
        std::vector<std::string> reasons;
        TDeclarationFacts facts;
        CheckBusinessArchive(zip, TArchiveLimits(), reasons, &facts);
        ASSERT_EQ(reasons.size(), expected.size());
        for (size_t k = 0; k < reasons.size(); ++k)
            EXPECT_EQ(reasons[k].rfind(expected[k], 0), 0u) << k << ": " << reasons[k];
        ASSERT_EQ(facts.members.size(), 40u);
        for (int i = 0; i < 40; ++i) EXPECT_EQ(facts.members[static_cast<size_t>(i)], name(i));
    }
}

TEST_F(ArchiveCheckTest, LimitsOfMembersAndSizesHold) {
    std::vector<std::pair<std::string, std::string>> members;
    // Each member unpacks to 100007 bytes, six to 600042. Three fit into 350000 bytes, four do
    // not.
    for (int i = 0; i < 6; ++i) members.emplace_back(name(i), "<r>" + std::string(100000, 'x') + "</r>");
    const std::string zip = Zip(members);
    struct TCase {
        const char* what;
        TArchiveLimits limits;
        std::vector<std::string> reasons;
    } cases[] = {
        {"within", {}, {}},
        {"members", {5, 2ull << 30, 1ull << 30, false}, {"业务报文压缩包中的文件超过5个"}},
        {"one member", {2000, 2ull << 30, 50000, false}, {}},
        {"all members", {2000, 350000, 1ull << 30, false}, {}},
    };
    cases[2].reasons.clear();
    // The limit for one member is reported for each member by name; the limits on the count and on
    // the total give one reason for the archive.
    for (int i = 0; i < 6; ++i) cases[2].reasons.push_back("业务报文[" + name(i) + "]解压后超过大小限制");
    cases[3].reasons = {"业务报文压缩包解压后超过大小限制"};
    for (const auto& c : cases) {
        std::vector<std::string> reasons;
        CheckBusinessArchive(zip, c.limits, reasons);
        EXPECT_EQ(reasons, c.reasons) << c.what;
    }
}

// Members large enough to be unpacked ahead of their parser: the same
// findings, a damaged one found damaged wherever the damage is.
TEST_F(ArchiveCheckTest, LargeMembersReadAheadGiveTheSameFindings) {
    std::string text;
    uint32_t seed = 7;
    for (size_t i = 0; i < (size_t{6} << 20); ++i) {
        seed = seed * 1103515245u + 12345u;
        text += static_cast<char>('a' + (seed >> 16) % 26);
        if (i % 100 == 99) text += '\n';
    }
    const std::string good = "<r>" + text + "</r>", broken = "<r>" + text + "</s>", early = "<r></s>" + text;
    {
        std::vector<std::string> reasons;
        CheckBusinessArchive(Zip({{name(0), good}, {name(1), broken}, {name(2), early}, {name(3), good}}),
                             TArchiveLimits(), reasons);
        ASSERT_EQ(reasons.size(), 2u);
        EXPECT_EQ(reasons[0].rfind("业务报文[" + name(1) + "]：第62915行", 0), 0u) << reasons[0];
        EXPECT_EQ(reasons[1].rfind("业务报文[" + name(2) + "]：第1行", 0), 0u) << reasons[1];
    }
    const std::string zip = Zip({{name(0), good}});
    for (double at : {0.1, 0.5, 0.99}) {
        std::string damaged = zip;
        // XOR with a nonzero value is sure to change the byte. The zip's closing directory is far
        // shorter than a hundredth of the file, so even 0.99 hits the member's data.
        damaged[static_cast<size_t>(static_cast<double>(zip.size()) * at)] ^= 0x55;
        std::vector<std::string> reasons;
        CheckBusinessArchive(damaged, TArchiveLimits(), reasons);
        ASSERT_EQ(reasons.size(), 1u) << at;
        EXPECT_EQ(reasons[0].rfind("业务报文[" + name(0) + "]已损坏", 0), 0u) << at << ": " << reasons[0];
    }
    std::vector<std::string> reasons;
    CheckBusinessArchive(zip, {2000, 2ull << 30, 1ull << 20, false}, reasons);
    EXPECT_EQ(reasons, std::vector<std::string>{"业务报文[" + name(0) + "]解压后超过大小限制"});
}

}  // namespace
}  // namespace taxdecl::check
