// declare --export against the host's real media service: the exported
// packages pass the authority's checks before they are copied, so a
// package the authority would refuse never reaches the folder the user
// named, and its month stays unlocked.
#include <filesystem>
#include <fstream>

#include "host/base/f_BaseFuncsWrapper.h"
#include "host/base/f_TempFile.h"
#include "host/base/f_Zip.h"
#include "host/media/f_CAManager.h"
#include "host/net/f_PackageGate.h"
#include "tests/declare/declare_fixture.h"

namespace taxdecl::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kReport = "TaxMLBd_BDA0610135.xml";

// Changes the report's hjSre total just before the business files are
// zipped: the totals then disagree with the rows.
class TTamperingBase final : public host::TBaseFuncsWrapper {
public:
    using TBaseFuncsWrapper::TBaseFuncsWrapper;
    bool tamper = true;
    int tampered = 0;

    bool CompressFiles(const std::string& fileList, const std::string& zipPath) override {
        for (const auto& path : host::SplitFileList(fileList))
            if (tamper && host::BareFileName(path) == kReport) tamperTotal(path);
        return TBaseFuncsWrapper::CompressFiles(fileList, zipPath);
    }

private:
    void tamperTotal(const std::string& path) {
        std::string text = ReadBytes(path);
        size_t open = text.find("<hjSre>"), close = text.find("</hjSre>");
        if (open == std::string::npos || close == std::string::npos) return;
        open += std::string_view("<hjSre>").size();
        text.replace(open, close - open, "99999.99");
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        ++tampered;
    }
};

class ExportGateTest : public DeclareTest {
protected:
    void SetUp() override {
        DeclareTest::SetUp();
        auto* global = static_cast<host::THostGlobalAccess*>(host_.Host().Global().get());
        global->ca = MakeCom<host::TCAManager>(ComPtr<ISysConfig>(host_.Host().Config()), host_.Dir());
        base_ = MakeCom<TTamperingBase>(global->baseFuncs);
        previousBase_ = host_.Host().ReplaceBaseFuncs(base_);
    }
    void TearDown() override {
        host_.Host().ReplaceBaseFuncs(previousBase_);
        DeclareTest::TearDown();
    }
    int32_t Export(const std::string& target) {
        auto rec = GeneratedMonth("202611");
        EXPECT_TRUE(rec);
        if (!rec) return -2;
        return service_->MediaDeclare_DSF(Select({rec}).get(), Condition(1).get(), nullptr, target);
    }

    ComPtr<TTamperingBase> base_;
    ComPtr<IBaseFuncs> previousBase_;
};

TEST_F(ExportGateTest, ATamperedPackageIsNotExportedAndNothingIsLocked) {
    const std::string target = host_.Dir() + "usb";
    EXPECT_EQ(Export(target), -1);
    EXPECT_EQ(base_->tampered, 1);
    EXPECT_EQ(Code(), 1000001);
    const std::string message = Message();
    EXPECT_EQ(message.rfind("导出介质申报文件失败，未导出任何文件。原因：", 0), 0u) << message;
    EXPECT_NE(message.find(host::MediaPackageRefusedText), std::string::npos) << message;
    // The member, the line of the total and the reason.
    EXPECT_NE(message.find("业务报文[TaxMLBd_BDA0610135.xml]第"), std::string::npos) << message;
    EXPECT_NE(message.find("合计hjSre为99999.99，明细sre之和为16000.00"), std::string::npos) << message;
    EXPECT_FALSE(fs::exists(target));
    const fs::path media = fs::path(host_.Dir()) / "media";
    EXPECT_TRUE(!fs::exists(media) || fs::is_empty(media));
    auto stored = Stored("202611");
    EXPECT_EQ(stored->GetSBBZ(), 1);
    EXPECT_EQ(stored->GetZTZT(), 3);
    // The check's scratch files are gone.
    for (const auto& e : fs::directory_iterator(fs::path(host_.Dir()) / "tmp"))
        EXPECT_EQ(e.path().filename().string().rfind("package-check-", 0), std::string::npos) << e.path();
}

TEST_F(ExportGateTest, TheSamePackageUntamperedIsExportedAndLocked) {
    base_->tamper = false;
    const std::string target = host_.Dir() + "usb";
    ASSERT_EQ(Export(target), 0) << Message();
    ASSERT_TRUE(fs::exists(target));
    EXPECT_FALSE(fs::is_empty(target));
    EXPECT_EQ(Stored("202611")->GetSBBZ(), 2);
    EXPECT_EQ(Stored("202611")->GetZTZT(), 4);
}

}  // namespace
}  // namespace taxdecl::test
