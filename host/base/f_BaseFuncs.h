// The host's base functions (IBaseFuncs): text helpers, identifiers,
// temporary files, the dates of an income month, zip and the ciphers.
#pragma once

#include <string>

#include "frame/f_BaseFuncIntf.h"
#include "host/base/f_Zip.h"

namespace taxdecl::host {

struct TBaseFuncsSettings {
    std::string tempDir;   // where NewTempFileName creates files; empty: the system's temporary folder
    TZipLimits zipLimits;  // what one ExtractZip may produce
    int businessZipLevel = 0;  // deflate level of CompressFiles, 0 = the zip library's default
};

// Operations return false or empty on failure and never throw; the reason
// of the last failure is kept in LastError (it never holds a key text).
class THostBaseFuncs final : public TInterfaced<IBaseFuncs, IArchiveService> {
public:
    explicit THostBaseFuncs(TBaseFuncsSettings settings);

    std::string XmlEscape(const std::string& text) override;
    std::string NewGuid() override;
    // The extension is appended as given ("" allowed); one with a "/" is
    // refused. The temporary folder is created when missing.
    std::string NewTempFileName(const std::string& extension) override;
    std::string FirstDayOfMonth(const std::string& month) override;
    std::string LastDayOfMonth(const std::string& month) override;
    std::string CurrentTimeText() override;
    std::string CurrentDateText() override;
    std::string FormatDateTime(const std::string& picture, TDateTime value) override;
    // No quoting: a value must not itself contain ";".
    void AppendNameValue(std::string& params, const std::string& name, const std::string& value) override;
    std::string BoolCodeText(bool value) override;
    bool CompressFiles(const std::string& fileList, const std::string& zipPath) override;
    bool CompressFiles2(const std::string& fileList, const std::string& zipPath) override;
    bool ExtractZip(const std::string& zipPath, const std::string& targetDir, std::string& extractedList) override;
    bool BureauCipher(const std::string& source, const std::string& dest, const std::string& param,
                      int32_t mode) override;
    bool DecipherFile(const std::string& source, const std::string& dest, const std::string& keyText) override;
    bool EncipherFile(const std::string& source, const std::string& dest, const std::string& keyText) override;
    std::string ExtractField(const std::string& text, int32_t index, char separator) override;
    // Bytes that are not UTF-8 are kept as they are.
    std::string NormaliseText(const std::string& text, bool upperCase) override;
    // The business archive streamed in (f_Deflate.h), at the level of
    // CompressFiles.
    ComPtr<IArchiveWriter> NewArchiveWriter() override;

    const TBaseFuncsSettings& Settings() const { return settings_; }
    std::string LastError() const { return lastError_; }

private:
    bool compress(const std::string& fileList, const std::string& zipPath, TZipForm form);
    bool fail(const std::string& why);

    TBaseFuncsSettings settings_;
    std::string lastError_;
    bool staleRemoved_ = false;  // the temporary folder was swept once
};

}  // namespace taxdecl::host
