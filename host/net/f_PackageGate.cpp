/*
 * Runs the checks of check/ on outgoing packages and turns their reasons into a refusal. For a
 * send, PassPackageGate has the request's files gathered as name and path pairs and checked as a
 * batch or as a single declaration. For a medium, CheckMediaPackages works through two layers: it
 * unpacks each given zip, then deciphers, unpacks and checks each zip inside. In both, an empty
 * list of reasons is the pass, and a living TPackageGateOff skips the work.
 */
#include "host/net/f_PackageGate.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "check/f_AnnualBatchCheck.h"
#include "check/f_PackageCheck.h"
#include "host/base/f_Cipher.h"
#include "host/base/f_PrivateFiles.h"
#include "host/base/f_Zip.h"
#include "host/config/f_HostSettingKeys.h"

namespace taxdecl::host {

namespace fs = std::filesystem;

namespace {

// A folder only this call uses, removed however it ends.
class TScratch {
public:
    // Does not throw when a folder cannot be made: Path() then stays empty, and the caller has to
    // test it before use.
    explicit TScratch(const std::string& dataDir) {
        std::error_code ec;
        std::string parent = (fs::path(dataDir) / "tmp").string();
        if (!MakePrivateDir(parent, ec)) return;
        std::string pattern = parent + "/package-check-XXXXXX";
        // mkdtemp writes the real name over the XXXXXX in pattern, so pattern is copied only after
        // the call succeeded.
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TScratch() {
        // Takes the error code form so that a failed removal is ignored instead of thrown out of a
        // destructor.
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    TScratch(const TScratch&) = delete;
    TScratch& operator=(const TScratch&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// A count rather than a flag, so that guards may overlap: with two alive it is 2, and the gates
// check again only when both are gone. It is shared by all threads.
std::atomic<int> gateOff{0};

// The authority's limits; the reasons name their lines for the user.
check::TArchiveLimits messageLimits() {
    check::TArchiveLimits limits;
    limits.memberLines = true;
    return limits;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    // The length is compared first, as the subtraction would wrap around for a text shorter than
    // the suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::vector<std::string> CheckDeclarationRequest(INetRequest* request) {
    std::vector<std::string> reasons;
    auto head = request ? request->GetHead() : ComPtr<INetHead>();
    auto files = request ? request->GetFileList() : ComPtr<INetFileList>();
    if (!head || !files) return reasons;
    std::vector<std::pair<std::string, std::string>> envelopes;
    // A negative count would turn into a huge size_t and make reserve throw.
    envelopes.reserve(static_cast<size_t>(std::max(0, files->Count())));
    for (int32_t i = 0; i < files->Count(); ++i) envelopes.emplace_back(files->GetName(i), files->GetPath(i));
    // A batch number in the head selects the batch check, which also gets that number. Otherwise
    // the single check runs, with the BBLB value taken from the head's parameters. Only one of the
    // two runs.
    if (!head->GetSBPCH().empty()) {
        check::CheckAnnualBatchPackage(envelopes, head->GetSBPCH(), head->GetWYSBH(), messageLimits(), reasons);
        return reasons;
    }
    check::CheckDeclarationPackage(envelopes, head->GetWYSBH(), check::ParameterOf(head->GetParams(), "BBLB"),
                                   messageLimits(), reasons);
    return reasons;
}

TPackageGateOff::TPackageGateOff() { ++gateOff; }
TPackageGateOff::~TPackageGateOff() { --gateOff; }

bool PassPackageGate(INetRequest* request, IErrorInfo* error) {
    if (gateOff > 0) return true;
    std::vector<std::string> reasons = CheckDeclarationRequest(request);
    if (reasons.empty()) return true;
    // error may be null; the refusal is then told by the return value alone.
    if (error) error->SetError(-1, std::string(PackageRefusedText) + "\n" + check::JoinReasons(reasons));
    return false;
}

bool CheckMediaPackages(IStringList* paths, ISysConfig* config, const std::string& dataDir, std::string& refused) {
    refused.clear();
    // Tested before the scratch folder is made, so that a call with nothing to check does not
    // touch the disk.
    if (gateOff > 0 || !paths || paths->Count() == 0) return true;
    TScratch scratch(dataDir);
    if (scratch.Path().empty()) {
        refused = std::string(MediaPackageRefusedText) + "无法创建检查用的临时文件夹";
        return false;
    }
    const std::string key = config ? config->GetText(hostsetting::BureauCipherParam, "") : std::string();
    std::vector<std::string> reasons;
    // One counter numbers every scratch name, so none is used twice. The first zip goes to folder
    // 1, its first package to 2.zip and folder 3, the second package to 4.zip and folder 5, and
    // the next zip to folder 6.
    int folder = 0;
    for (int32_t p = 0; p < paths->Count(); ++p) {
        const std::string monthZip = paths->Get(p);
        const std::string monthName = fs::path(monthZip).filename().string();
        std::vector<std::string> members;
        std::string error;
        const std::string monthDir = scratch.Path() + "/" + std::to_string(++folder);
        if (!UnzipSafely(monthZip, monthDir, TZipLimits(), members, error)) {
            // A zip that cannot be opened counts as a reason, and the loop goes on so that the
            // user gets the reasons of all packages at once.
            reasons.push_back("介质申报包[" + monthName + "]无法解压：" + error);
            continue;
        }
        for (const auto& member : members) {
            const std::string name = fs::path(member).filename().string();
            if (!endsWith(name, ".zip")) continue;
            const std::string plain = scratch.Path() + "/" + std::to_string(++folder) + ".zip";
            const std::string dir = scratch.Path() + "/" + std::to_string(++folder);
            std::vector<std::string> files;
            if (!BureauDecipherFile(member, plain, key, error)) {
                reasons.push_back("介质申报包[" + name + "]无法解密：" + error);
                continue;
            }
            if (!UnzipSafely(plain, dir, TZipLimits(), files, error)) {
                reasons.push_back("介质申报包[" + name + "]解密后无法解压：" + error);
                continue;
            }
            std::vector<std::pair<std::string, std::string>> envelopes;
            envelopes.reserve(files.size());
            // The check gets the bare file name as the envelope's name, beside the path where the
            // unpacked file lies.
            for (const auto& f : files) envelopes.emplace_back(fs::path(f).filename().string(), f);
            // There is no request head on a medium to take a number or a BBLB value from, so both
            // are passed empty.
            check::CheckDeclarationPackage(envelopes, std::string(), std::string(), messageLimits(), reasons);
            std::error_code ec;
            // Removed after each package so that the unpacked declarations do not pile up on disk.
            // What a continue above leaves behind goes with the scratch folder.
            fs::remove_all(dir, ec);
            fs::remove(plain, ec);
        }
    }
    if (reasons.empty()) return true;
    refused = std::string(MediaPackageRefusedText) + "\n" + check::JoinReasons(reasons);
    return false;
}

}  // namespace taxdecl::host
