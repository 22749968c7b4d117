/*
 * Implements the base functions as thin methods over the zip, cipher, month and clock helpers.
 * Methods whose work can throw catch std::exception at their border, so the caller sees only
 * false, an empty result or, for AppendNameValue, nothing at all, with the reason in lastError_. A
 * success does not clear lastError_, so its text means something only right after a failed call.
 * The settings given at construction steer the temporary folder, the extraction limits and the
 * deflate level.
 */
#include "host/base/f_BaseFuncs.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <filesystem>

#include <openssl/rand.h>

#include "frame/f_Clock.h"
#include "host/base/f_Cipher.h"
#include "host/base/f_Deflate.h"
#include "host/base/f_Month.h"
#include "host/base/f_PrivateFiles.h"
#include "host/base/f_TempFile.h"

namespace taxdecl::host {

THostBaseFuncs::THostBaseFuncs(TBaseFuncsSettings settings) : settings_(std::move(settings)) {}

// Returns false so that a failing method can record the reason and leave in one statement, as in
// "return fail(error)".
bool THostBaseFuncs::fail(const std::string& why) {
    lastError_ = why;
    return false;
}

// Works in one pass over the source, so the "&" of an inserted entity is not escaped again: "a<b &
// c" becomes "a&lt;b &amp; c". All other bytes, UTF-8 sequences included, pass unchanged.
std::string THostBaseFuncs::XmlEscape(const std::string& text) {
    try {
        std::string out;
        out.reserve(text.size());
        for (char c : text) {
            switch (c) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                case '\'': out += "&apos;"; break;
                default: out += c; break;
            }
        }
        return out;
    } catch (const std::exception& e) {
        lastError_ = e.what();
        return {};
    }
}

// The result is 32 upper-case hex digits without braces or hyphens; empty means the random source
// failed.
std::string THostBaseFuncs::NewGuid() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        lastError_ = "random source failed";
        return {};
    }
    // Version 4 and the standard variant, so the text is also a valid GUID.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    // Sets the two top bits to 10 and keeps the other six random: 0xFF becomes 0xBF. The 17th
    // digit is therefore one of 8, 9, A and B.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

namespace {

// "td<pid>_....~tmp" of a process that no longer exists: left by a run
// that was killed before it could remove its file.
bool staleTempFile(const std::string& name) {
    const std::string suffix = ".~tmp";
    // The size test comes before the compare, since the start position of the suffix would wrap
    // around for a shorter name.
    if (name.rfind("td", 0) != 0 || name.size() <= suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    // Searches after "td", so end is 6 for "td4711_ab.~tmp" and the digits are "4711". An end of 2
    // means no digits at all, and at most nine digits keep the number within 32 bits.
    size_t end = name.find('_', 2);
    if (end == std::string::npos || end == 2 || end - 2 > 9) return false;
    const std::string digits = name.substr(2, end - 2);
    if (digits.find_first_not_of("0123456789") != std::string::npos) return false;
    const pid_t pid = static_cast<pid_t>(std::stol(digits));
    // Signal 0 is not delivered, it only asks whether the process exists. Only ESRCH counts as
    // gone: EPERM means a live process of another user, whose file must stay. A pid of 0 would
    // address the caller's own process group, hence the first test.
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace

std::string THostBaseFuncs::NewTempFileName(const std::string& extension) {
    try {
        std::string dir = settings_.tempDir;
        if (dir.empty()) dir = std::filesystem::temp_directory_path().string();
        std::error_code ec;
        MakePrivateDir(dir, ec);
        // The sweep runs once per object. The flag is set before the loop, so a sweep that throws
        // is not tried again by the next call.
        if (!staleRemoved_) {
            staleRemoved_ = true;
            // The errors collected in ec are not looked at: a file that cannot be removed stays,
            // and the new file is still made.
            for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
                if (entry.is_regular_file(ec) && staleTempFile(entry.path().filename().string()))
                    std::filesystem::remove(entry.path(), ec);
        }
        std::string path;
        // Owner-only: temporary files hold deciphered configuration and
        // declaration data. The name carries the process id, so that what
        // a killed run leaves is known as stale.
        int fd = CreateExclusiveFile(dir, "td" + std::to_string(::getpid()) + "_", extension, 0600, path, lastError_);
        // lastError_ itself was passed in as the error text, so nothing is set here.
        if (fd < 0) return {};
        // Only the name is handed out: the file exists, empty and closed, and the caller has to
        // remove it.
        if (!CloseChecked(fd)) {
            ::unlink(path.c_str());
            lastError_ = "cannot create a temporary file";
            return {};
        }
        return path;
    } catch (const std::exception& e) {
        lastError_ = e.what();
        return {};
    }
}

std::string THostBaseFuncs::FirstDayOfMonth(const std::string& month) { return MonthFirstDay(month); }

std::string THostBaseFuncs::LastDayOfMonth(const std::string& month) { return MonthLastDay(month); }

std::string THostBaseFuncs::CurrentTimeText() {
    return clock::Now().Format("yyyymmddhhnnsszzz");
}

std::string THostBaseFuncs::CurrentDateText() {
    return clock::Now().Format("yyyy-mm-dd");
}

std::string THostBaseFuncs::FormatDateTime(const std::string& picture, TDateTime value) {
    try {
        return value.Format(picture);
    } catch (const std::exception& e) {
        lastError_ = e.what();
        return {};
    }
}

// Adds a missing ";" first, so both "a=1" and "a=1;" extended by b and 2 give "a=1;b=2;". Being
// void, it can show a failure only through lastError_.
void THostBaseFuncs::AppendNameValue(std::string& params, const std::string& name, const std::string& value) {
    try {
        if (!params.empty() && params.back() != ';') params += ';';
        params += name;
        params += '=';
        params += value;
        params += ';';
    } catch (const std::exception& e) {
        lastError_ = e.what();
    }
}

std::string THostBaseFuncs::BoolCodeText(bool value) {
    return value ? "1" : "0";
}

// The common path of CompressFiles and CompressFiles2, which differ only in the form they pass.
bool THostBaseFuncs::compress(const std::string& fileList, const std::string& zipPath, TZipForm form) {
    try {
        std::string error;
        if (!ZipFiles(SplitFileList(fileList), zipPath, form, error, settings_.businessZipLevel)) return fail(error);
        return true;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

bool THostBaseFuncs::CompressFiles(const std::string& fileList, const std::string& zipPath) {
    return compress(fileList, zipPath, TZipForm::Business);
}

ComPtr<IArchiveWriter> THostBaseFuncs::NewArchiveWriter() {
    try {
        TDeflateSettings deflate;
        // 0 stands for the zip library's default level, 6.
        deflate.level = settings_.businessZipLevel > 0 ? settings_.businessZipLevel : 6;
        // The default had to be spelled out above, because NewStreamedArchive turns a level
        // outside 1 to 9, thus also 0, into 1.
        return NewStreamedArchive(deflate);
    } catch (const std::exception& e) {
        lastError_ = e.what();
        return {};
    }
}

bool THostBaseFuncs::CompressFiles2(const std::string& fileList, const std::string& zipPath) {
    return compress(fileList, zipPath, TZipForm::Best);
}

bool THostBaseFuncs::ExtractZip(const std::string& zipPath, const std::string& targetDir,
                                std::string& extractedList) {
    try {
        // Cleared before the work, so that a failure leaves no names from an earlier call.
        extractedList.clear();
        std::vector<std::string> files;
        std::string error;
        if (!UnzipSafely(zipPath, targetDir, settings_.zipLimits, files, error)) return fail(error);
        // The last name gets its line end too: files a and b give "a\r\nb\r\n".
        for (const auto& f : files) {
            extractedList += f;
            extractedList += "\r\n";
        }
        return true;
    } catch (const std::exception& e) {
        extractedList.clear();
        return fail(e.what());
    }
}

bool THostBaseFuncs::BureauCipher(const std::string& source, const std::string& dest, const std::string& param,
                                  int32_t mode) {
    try {
        std::string error;
        bool ok = false;
        // Mode 1 enciphers and 0 deciphers, with param as the key text. Other values are refused
        // before a file is touched.
        if (mode == 1) ok = BureauEncipherFile(source, dest, param, error);
        else if (mode == 0) ok = BureauDecipherFile(source, dest, param, error);
        else error = "unknown bureau cipher mode " + std::to_string(mode);
        return ok ? true : fail(error);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

// A failure may empty an existing dest, unlike EncipherFile, which leaves it as it was.
bool THostBaseFuncs::DecipherFile(const std::string& source, const std::string& dest, const std::string& keyText) {
    try {
        std::string error;
        return DecipherConfigFile(source, dest, keyText, error) ? true : fail(error);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

bool THostBaseFuncs::EncipherFile(const std::string& source, const std::string& dest, const std::string& keyText) {
    try {
        std::string error;
        return EncipherConfigFile(source, dest, keyText, error) ? true : fail(error);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

// The index counts from 0. In "a;b;;d", index 1 skips one separator and gives "b", index 2 gives
// the empty field, and index 4 runs out of separators. A missing field and an empty one look the
// same to the caller.
std::string THostBaseFuncs::ExtractField(const std::string& text, int32_t index, char separator) {
    if (index < 0) return {};
    size_t start = 0;
    for (int32_t i = 0; i < index; ++i) {
        size_t next = text.find(separator, start);
        if (next == std::string::npos) return {};
        start = next + 1;
    }
    size_t end = text.find(separator, start);
    // After a trailing separator start equals the text's size, which substr accepts and answers
    // with an empty text.
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Folds full-width characters to ASCII first, then trims, then raises the case; the later steps
// rely on the folding.
std::string THostBaseFuncs::NormaliseText(const std::string& text, bool upperCase) {
    std::string half;
    half.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Reads k bytes ahead without a check of its own, so each use stands behind the size test.
        auto b = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
        if (i + 2 < text.size() && b(0) == 0xEF && b(1) == 0xBC && b(2) >= 0x81 && b(2) <= 0xBF) {
            // EF BC A1, the full-width A, gives 0x21 + 0x20 = 0x41, "A".
            half += static_cast<char>(0x21 + (b(2) - 0x81));  // U+FF01..U+FF3F
            i += 2;
        } else if (i + 2 < text.size() && b(0) == 0xEF && b(1) == 0xBD && b(2) >= 0x80 && b(2) <= 0x9E) {
            // The row goes on in the next UTF-8 lead pair: EF BD 81 gives 0x61, "a". Characters
            // after U+FF5E, such as half-width katakana, are kept.
            half += static_cast<char>(0x60 + (b(2) - 0x80));  // U+FF40..U+FF5E
            i += 2;
        } else if (i + 2 < text.size() && b(0) == 0xE3 && b(1) == 0x80 && b(2) == 0x80) {
            half += ' ';  // U+3000
            i += 2;
        } else {
            half += text[i];
        }
    }
    // Trimming after the folding also drops ideographic spaces at the ends. The cast matters where
    // char is signed: UTF-8 bytes would be negative there and be trimmed as if they were blanks.
    size_t from = 0, to = half.size();
    while (from < to && static_cast<unsigned char>(half[from]) <= ' ') ++from;
    while (to > from && static_cast<unsigned char>(half[to - 1]) <= ' ') --to;
    std::string out = half.substr(from, to - from);
    // Raises ASCII letters only, independent of the locale; letters that were full-width are
    // included by now.
    if (upperCase)
        for (char& c : out)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace taxdecl::host
