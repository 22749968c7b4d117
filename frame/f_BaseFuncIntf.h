// The host's base functions: text helpers, identifiers, temporary files,
// dates of an income month, compression and the ciphers.
#pragma once

#include <cstddef>
#include <string>

#include "frame/f_Interface.h"
#include "frame/f_Types.h"

namespace taxdecl {

struct IBaseFuncs : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{CC452606-3F53-4B51-B835-3AAED90B68AD}");
    // &, <, >, " and ' as XML entities.
    virtual std::string XmlEscape(const std::string& text) = 0;
    // A new unique identifier: 32 upper-case hexadecimal digits.
    virtual std::string NewGuid() = 0;
    // Creates a new empty file with the extension (".~tmp") in the host's
    // temporary folder, exclusively, and returns its full path; empty on
    // failure.
    virtual std::string NewTempFileName(const std::string& extension) = 0;
    // First and last day of an income month "yyyymm", as "yyyy-MM-dd";
    // empty for a malformed month.
    virtual std::string FirstDayOfMonth(const std::string& month) = 0;
    virtual std::string LastDayOfMonth(const std::string& month) = 0;
    // Current time "yyyymmddhhnnsszzz" and current date "yyyy-MM-dd".
    virtual std::string CurrentTimeText() = 0;
    virtual std::string CurrentDateText() = 0;
    // Any picture of the date-time format routines.
    virtual std::string FormatDateTime(const std::string& picture, TDateTime value) = 0;
    // Appends "name=value;" to a ";"-separated parameter text.
    virtual void AppendNameValue(std::string& params, const std::string& name, const std::string& value) = 0;
    // "1" for true, "0" for false.
    virtual std::string BoolCodeText(bool value) = 0;
    // Zips the files of a list (one full path per line, CR LF or LF) into
    // zipPath, each under its own file name. The first form stores the
    // business archive, the second packs before the bureau cipher.
    virtual bool CompressFiles(const std::string& fileList, const std::string& zipPath) = 0;
    virtual bool CompressFiles2(const std::string& fileList, const std::string& zipPath) = 0;
    // Extracts inside targetDir only (no "..", absolute names or links),
    // within the host's member-count and size limits. On success the
    // extracted paths, one per line (CR LF), are in extractedList.
    virtual bool ExtractZip(const std::string& zipPath, const std::string& targetDir,
                            std::string& extractedList) = 0;
    // The bureau cipher: mode 1 enciphers source into dest, mode 0
    // deciphers; param is the host's bureau-cipher parameter text.
    virtual bool BureauCipher(const std::string& source, const std::string& dest, const std::string& param,
                              int32_t mode) = 0;
    // Deciphers a stored configuration file into dest with the key text.
    virtual bool DecipherFile(const std::string& source, const std::string& dest, const std::string& keyText) = 0;
    // The reverse, for the host's tools that ship configuration files.
    virtual bool EncipherFile(const std::string& source, const std::string& dest, const std::string& keyText) = 0;
    // Field index (0-based) of a text split at separator; empty when the
    // text has fewer fields.
    virtual std::string ExtractField(const std::string& text, int32_t index, char separator) = 0;
    // --- appended for feedback ---
    // Trimmed, with full-width ASCII forms (and the ideographic space) as
    // their half-width ones; with upperCase the letters a-z upper case, as
    // identity-document and identification numbers are kept.
    virtual std::string NormaliseText(const std::string& text, bool upperCase) = 0;
};

// --- appended for streamed packages ---
// One member of an archive in the making: its bytes arrive block by block
// while its file is written and are compressed meanwhile, so the file is
// never read back nor held whole in memory.
struct IArchiveMember : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{4F0B8C51-2E7A-4D3B-9C61-7A1E5D2B8F03}");
    // The next bytes of the member (copied before the call returns). False
    // once the archive has failed.
    virtual bool Write(const char* data, size_t size) = 0;
    // The member is complete.
    virtual bool Close() = 0;
};

// The business archive (the first compression form) built from members
// that stream in.
struct IArchiveWriter : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{9D27E6A4-5B13-4C8F-A0E2-3F6B71C4D9E8}");
    // A member for the file at path, stored under the file's bare name.
    virtual ComPtr<IArchiveMember> AddMember(const std::string& path) = 0;
    // Writes the archive of the files of fileList (as CompressFiles takes
    // it), in list order; a listed file without a closed member is read
    // from its path. The same failures as CompressFiles; the reason is in
    // LastError.
    virtual bool Finish(const std::string& fileList, const std::string& zipPath) = 0;
    virtual std::string LastError() = 0;
};

// Asked of the base functions object; a host without it is served by
// CompressFiles.
struct IArchiveService : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{E1A5C7B2-84D6-4F09-B3C8-6D2A9E05F71B}");
    virtual ComPtr<IArchiveWriter> NewArchiveWriter() = 0;
};

}  // namespace taxdecl
