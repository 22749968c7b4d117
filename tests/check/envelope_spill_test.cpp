// A large envelope's archive is decoded into a file beside the envelope
// and checked from there: the verdict is the one the archive in memory
// gets, and the file is gone afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "check/f_ArchiveCheck.h"
#include "check/f_EnvelopeCheck.h"
#include "tests/authority/authd_support.h"

namespace {

namespace fs = std::filesystem;
using namespace taxdecl::test::authd;
using taxdecl::check::CheckBusinessArchive;
using taxdecl::check::CheckEnvelopeFile;
using taxdecl::check::TArchiveLimits;
using taxdecl::check::TDeclarationFacts;

// A package whose archive stays above the size kept in memory: the
// registration member carries text that does not compress.
TMembers largePackage(const TValues& totals) {
    std::mt19937 random(7);
    std::string noise;
    noise.reserve(size_t{12} << 20);
    const char* hex = "0123456789abcdef";
    while (noise.size() < (size_t{12} << 20)) noise.push_back(hex[random() & 15]);
    TMembers members = standardPackage();
    members[0].second = report(kRows, totals);
    members[2].second = taxml("zrrxxdjbkjYwbw", "<a>" + noise + "</a>");
    return members;
}

std::vector<std::string> leftovers(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names;
}

TEST(EnvelopeSpill, ALargeArchiveIsJudgedFromItsFileAsInMemory) {
    struct TCase {
        const char* what;
        TValues totals;
        bool passes;
    } cases[] = {
        {"good", {}, true},
        {"a wrong total", {{"hjSre", "99999.99"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        taxdecl::test::TTempDir dir;
        const std::string zip = makeZip(largePackage(c.totals));
        ASSERT_GT(zip.size(), size_t{5} << 20);
        const std::string path = dir.Path() + "W1.xml";
        std::ofstream(path, std::ios::binary) << envelopeWithBody(requestDocument("W1", base64(zip)));

        TArchiveLimits limits;
        std::vector<std::string> fromFile, inMemory;
        TDeclarationFacts fileFacts, memoryFacts;
        CheckEnvelopeFile(path, "W1.xml", "W1", limits, fromFile, &fileFacts);
        CheckBusinessArchive(zip, limits, inMemory, &memoryFacts);
        EXPECT_EQ(fromFile, inMemory);
        EXPECT_EQ(fromFile.empty(), c.passes) << (fromFile.empty() ? "" : fromFile[0]);
        EXPECT_EQ(fileFacts.taxDue, memoryFacts.taxDue);
        EXPECT_EQ(leftovers(dir.Path()), std::vector<std::string>{"W1.xml"});
    }
}

}  // namespace
