// A forwarding wrapper of the base functions: every call goes to the
// wrapped service, so that a subclass overrides only the calls it changes
// (f_FaultBaseFuncs.h fails chosen ones; a test may script one).
#pragma once

#include <string>
#include <utility>

#include "frame/f_BaseFuncIntf.h"

namespace taxdecl::host {

// Offers IBaseFuncs alone, while THostBaseFuncs also lists IArchiveService, so NewArchiveWriter is
// not forwarded here. An override changes only calls that come in through the wrapper; calls the
// wrapped object makes on itself do not pass here. A method added to the interface needs a
// forwarder in this class too.
class TBaseFuncsWrapper : public TInterfaced<IBaseFuncs> {
public:
    // The inner service must not be null: each method calls through it without a test.
    explicit TBaseFuncsWrapper(ComPtr<IBaseFuncs> inner) : inner_(std::move(inner)) {}

    std::string XmlEscape(const std::string& text) override { return inner_->XmlEscape(text); }
    std::string NewGuid() override { return inner_->NewGuid(); }
    std::string NewTempFileName(const std::string& extension) override { return inner_->NewTempFileName(extension); }
    std::string FirstDayOfMonth(const std::string& month) override { return inner_->FirstDayOfMonth(month); }
    std::string LastDayOfMonth(const std::string& month) override { return inner_->LastDayOfMonth(month); }
    std::string CurrentTimeText() override { return inner_->CurrentTimeText(); }
    std::string CurrentDateText() override { return inner_->CurrentDateText(); }
    std::string FormatDateTime(const std::string& picture, TDateTime value) override {
        return inner_->FormatDateTime(picture, value);
    }
    // The caller's own text goes through by reference, so the inner service appends to it in
    // place.
    void AppendNameValue(std::string& params, const std::string& name, const std::string& value) override {
        inner_->AppendNameValue(params, name, value);
    }
    std::string BoolCodeText(bool value) override { return inner_->BoolCodeText(value); }
    bool CompressFiles(const std::string& fileList, const std::string& zipPath) override {
        return inner_->CompressFiles(fileList, zipPath);
    }
    bool CompressFiles2(const std::string& fileList, const std::string& zipPath) override {
        return inner_->CompressFiles2(fileList, zipPath);
    }
    // The list is filled by the inner service directly. An override that reports a failure without
    // calling it has to settle the list's content itself.
    bool ExtractZip(const std::string& zipPath, const std::string& targetDir, std::string& extractedList) override {
        return inner_->ExtractZip(zipPath, targetDir, extractedList);
    }
    // The mode is passed on unchecked; which values are valid is decided by the inner service.
    bool BureauCipher(const std::string& source, const std::string& dest, const std::string& param,
                      int32_t mode) override {
        return inner_->BureauCipher(source, dest, param, mode);
    }
    bool DecipherFile(const std::string& source, const std::string& dest, const std::string& keyText) override {
        return inner_->DecipherFile(source, dest, keyText);
    }
    bool EncipherFile(const std::string& source, const std::string& dest, const std::string& keyText) override {
        return inner_->EncipherFile(source, dest, keyText);
    }
    std::string ExtractField(const std::string& text, int32_t index, char separator) override {
        return inner_->ExtractField(text, index, separator);
    }
    std::string NormaliseText(const std::string& text, bool upperCase) override {
        return inner_->NormaliseText(text, upperCase);
    }

protected:
    // Protected, so that an override can still reach the real call, for example to pass on all but
    // one chosen case.
    ComPtr<IBaseFuncs> inner_;
};

}  // namespace taxdecl::host
