/*
 * Wraps a base-function service and lets a test's plan choose which calls fail. An overridden
 * method first asks the plan through hit; an injected failure returns at once, otherwise the call
 * goes on to inner_ with the same arguments. The counts and failure positions live in the caller's
 * plan, which the wrapper reaches through a plain pointer, so a test can read or change them
 * between calls.
 */
#include "host/base/f_FaultBaseFuncs.h"

#include <utility>

#include "host/base/f_BaseFuncsWrapper.h"

namespace taxdecl::host {
namespace {

class TFaultBaseFuncs final : public TBaseFuncsWrapper {
public:
    TFaultBaseFuncs(ComPtr<IBaseFuncs> inner, TBaseFuncsFaultPlan* plan)
        : TBaseFuncsWrapper(std::move(inner)), plan_(plan) {}

    std::string NewTempFileName(const std::string& extension) override {
        if (hit(&TBaseFuncsFaultPlan::tempFiles, &TBaseFuncsFaultPlan::failTempFileAt)) return {};
        return inner_->NewTempFileName(extension);
    }
    // Counts in zips together with CompressFiles2: with failZipAt = 2, one call of each makes the
    // second one fail, whichever method it is.
    bool CompressFiles(const std::string& fileList, const std::string& zipPath) override {
        return !hit(&TBaseFuncsFaultPlan::zips, &TBaseFuncsFaultPlan::failZipAt) &&
               inner_->CompressFiles(fileList, zipPath);
    }
    bool CompressFiles2(const std::string& fileList, const std::string& zipPath) override {
        return !hit(&TBaseFuncsFaultPlan::zips, &TBaseFuncsFaultPlan::failZipAt) &&
               inner_->CompressFiles2(fileList, zipPath);
    }
    bool ExtractZip(const std::string& zipPath, const std::string& targetDir, std::string& extractedList) override {
        if (hit(&TBaseFuncsFaultPlan::extracts, &TBaseFuncsFaultPlan::failExtractAt)) {
            // The caller's earlier list must not survive a failed call and pass for its result.
            extractedList.clear();
            return false;
        }
        return inner_->ExtractZip(zipPath, targetDir, extractedList);
    }
    bool BureauCipher(const std::string& source, const std::string& dest, const std::string& param,
                      int32_t mode) override {
        // The left side of && runs first, so the call is counted even when the inner cipher is
        // then skipped.
        return !cipherHit() && inner_->BureauCipher(source, dest, param, mode);
    }
    bool DecipherFile(const std::string& source, const std::string& dest, const std::string& keyText) override {
        return !cipherHit() && inner_->DecipherFile(source, dest, keyText);
    }
    bool EncipherFile(const std::string& source, const std::string& dest, const std::string& keyText) override {
        return !cipherHit() && inner_->EncipherFile(source, dest, keyText);
    }

private:
    // The member pointers must name the count and the failure position of the same kind.
    bool hit(int64_t TBaseFuncsFaultPlan::*count, int64_t TBaseFuncsFaultPlan::*failAt) {
        return FaultHit(plan_, count, failAt);
    }
    bool cipherHit() { return hit(&TBaseFuncsFaultPlan::ciphers, &TBaseFuncsFaultPlan::failCipherAt); }

    TBaseFuncsFaultPlan* plan_;
};

}  // namespace

ComPtr<IBaseFuncs> MakeFaultBaseFuncs(ComPtr<IBaseFuncs> inner, TBaseFuncsFaultPlan* plan) {
    if (!inner) return {};
    return MakeCom<TFaultBaseFuncs>(std::move(inner), plan);
}

}  // namespace taxdecl::host
