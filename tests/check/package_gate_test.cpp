// A package the authority would refuse never leaves the host: the host runs
// the authority's checks before it sends or saves a package, and a refusal
// fails the declaration as a package that could not be built does.
#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "host/base/f_BaseFuncsWrapper.h"
#include "host/base/f_TempFile.h"
#include "host/base/f_Zip.h"
#include "host/media/f_CAManager.h"
#include "host/net/f_NetManager.h"
#include "host/net/f_PackageGate.h"
#include "tests/declare/declare_fixture.h"
#include "tests/e2e/authority_fixture.h"

namespace taxdecl::test {
namespace {

namespace fs = std::filesystem;

// This is compared with the bare file name, so the folder the business file was written in does
// not matter. The refusal text checked in the first test names this same member.
constexpr const char* kReport = "TaxMLBd_BDA0610135.xml";

// Changes the report's hjSre total just before the business files are
// zipped: the package then says one thing in its totals and another in
// its rows.
class TTamperingBase final : public host::TBaseFuncsWrapper {
public:
    using TBaseFuncsWrapper::TBaseFuncsWrapper;
    // On by default; a test that wants the package left as built sets it to false before it calls
    // Declare.
    bool tamper = true;
    // Counts totals really rewritten, not calls. A test that expects 1 knows the refusal was met
    // with a changed total in the package.
    int tampered = 0;

    // The file is rewritten on disk before the wrapped functions zip the list, so the archive
    // holds the changed bytes. With tamper false the call goes straight through.
    bool CompressFiles(const std::string& fileList, const std::string& zipPath) override {
        for (const auto& path : host::SplitFileList(fileList))
            if (tamper && host::BareFileName(path) == kReport) tamperTotal(path);
        return TBaseFuncsWrapper::CompressFiles(fileList, zipPath);
    }

private:
    // Touches just the first hjSre of the file. When either tag is absent it leaves the file alone
    // and does not count.
    void tamperTotal(const std::string& path) {
        std::string text = ReadBytes(path);
        size_t open = text.find("<hjSre>"), close = text.find("</hjSre>");
        if (open == std::string::npos || close == std::string::npos) return;
        // Moves past the opening tag so that the tags survive and the value alone is replaced: a
        // tag found at 0 gives 7 as the start of the value.
        open += std::string_view("<hjSre>").size();
        text.replace(open, close - open, "99999.99");
        // The temporary stream is closed at the end of this statement, so the new text is on disk
        // before the zip is made.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        ++tampered;
    }
};

class PackageGateTest : public DeclareTest {
protected:
    // The authority has to be running before its address can be stored as a setting. The tampering
    // object wraps the base functions the host already has, and the replaced object is kept for
    // TearDown.
    void SetUp() override {
        DeclareTest::SetUp();
        ASSERT_TRUE(authority_.Start(store_.Path() + "store", store_.Path() + "port"));
        Set("authority.url", authority_.Url());
        auto* global = static_cast<host::THostGlobalAccess*>(host_.Host().Global().get());
        global->net = MakeCom<host::TNetManager>(global);
        global->ca = MakeCom<host::TCAManager>(ComPtr<ISysConfig>(host_.Host().Config()), host_.Dir());
        base_ = MakeCom<TTamperingBase>(global->baseFuncs);
        previousBase_ = host_.Host().ReplaceBaseFuncs(base_);
    }
    // The earlier functions go back first, so the base fixture is taken down with the host as it
    // set it up.
    void TearDown() override {
        host_.Host().ReplaceBaseFuncs(previousBase_);
        DeclareTest::TearDown();
    }

    // What reached the authority: the declarations of its store.
    size_t Received() {
        // A missing folder counts as 0, since iterating over it would throw.
        fs::path dir = fs::path(store_.Path()) / "store" / "6012";
        if (!fs::exists(dir)) return 0;
        return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    }

    // Declared before authority_ and so destroyed after it: the process object goes before the
    // folder that holds its store and port file.
    TTempDir store_;
    TAuthorityProcess authority_;
    ComPtr<TTamperingBase> base_;
    ComPtr<IBaseFuncs> previousBase_;
};

TEST_F(PackageGateTest, ATamperedTotalIsNeverSentAndTheRecordIsUnlocked) {
    auto rec = GeneratedMonth("202611");
    ASSERT_TRUE(rec);
    // The argument of Condition picks the way out: 0 sends to the authority, 1 in the later tests
    // saves a media package.
    EXPECT_NE(service_->Declare(Condition(0).get(), Select({rec}).get(), nullptr), 0);
    EXPECT_EQ(base_->tampered, 1);
    const std::string message = Message();
    EXPECT_NE(message.find(host::PackageRefusedText), std::string::npos) << message;
    // The member, the line of the total and the reason.
    EXPECT_NE(message.find("业务报文[TaxMLBd_BDA0610135.xml]第"), std::string::npos) << message;
    EXPECT_NE(message.find("合计hjSre为99999.99，明细sre之和为16000.00"), std::string::npos) << message;
    EXPECT_EQ(Received(), 0u);

    // The record keeps SBBZ 1, as against the 2 that a successful declaration leaves in the next
    // test.
    auto stored = Stored("202611");
    EXPECT_EQ(stored->GetSBBZ(), 1);
    EXPECT_EQ(stored->GetZTZT(), 3);
}

TEST_F(PackageGateTest, TheSamePackageUntamperedGoesAndIsAccepted) {
    // The same month without the change, which shows that the altered total alone causes the
    // refusal above.
    base_->tamper = false;
    auto rec = GeneratedMonth("202611");
    ASSERT_TRUE(rec);
    ASSERT_EQ(service_->Declare(Condition(0).get(), Select({rec}).get(), nullptr), 0) << Message();
    ASSERT_EQ(Received(), 1u);
    // The store keeps a folder for each declaration, named by the record's WYSBH, with the verdict
    // inside.
    std::ifstream in(fs::path(store_.Path()) / "store" / "6012" / rec->GetWYSBH() / "verdict.json");
    auto verdict = nlohmann::json::parse(in, nullptr, false);
    EXPECT_EQ(verdict["verdict"], "accepted") << verdict.dump();
    EXPECT_EQ(Stored("202611")->GetSBBZ(), 2);
}

TEST_F(PackageGateTest, ATamperedMediaPackageIsNotSavedAndNothingIsLocked) {
    auto rec = GeneratedMonth("202611");
    ASSERT_TRUE(rec);
    EXPECT_NE(service_->Declare(Condition(1).get(), Select({rec}).get(), nullptr), 0);
    EXPECT_EQ(base_->tampered, 1);
    const std::string message = Message();
    EXPECT_NE(message.find(host::MediaPackageRefusedText), std::string::npos) << message;
    EXPECT_NE(message.find("合计hjSre为99999.99"), std::string::npos) << message;
    const fs::path media = fs::path(host_.Dir()) / "media";
    // The folder may not have been made at all; testing that first keeps is_empty from throwing.
    EXPECT_TRUE(!fs::exists(media) || fs::is_empty(media));
    EXPECT_EQ(Stored("202611")->GetSBBZ(), 1);
    EXPECT_EQ(Stored("202611")->GetZTZT(), 3);
    // Its scratch files are gone.
    const fs::path tmp = fs::path(host_.Dir()) / "tmp";
    ASSERT_TRUE(fs::exists(tmp));
    // rfind with position 0 matches only at the start of the name, so npos means the entry is not
    // one of the check's scratch files.
    for (const auto& e : fs::directory_iterator(tmp))
        EXPECT_EQ(e.path().filename().string().rfind("package-check-", 0), std::string::npos) << e.path();
}

TEST_F(PackageGateTest, AnUntamperedMediaPackageIsSaved) {
    base_->tamper = false;
    auto rec = GeneratedMonth("202611");
    ASSERT_TRUE(rec);
    ASSERT_EQ(service_->Declare(Condition(1).get(), Select({rec}).get(), nullptr), 0) << Message();
    EXPECT_FALSE(fs::is_empty(fs::path(host_.Dir()) / "media"));
    EXPECT_EQ(Stored("202611")->GetSBBZ(), 2);
}

}  // namespace
}  // namespace taxdecl::test
