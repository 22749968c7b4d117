// Zip archives of the host: packing a list of files under their bare names,
// and extracting an archive from outside only inside its target folder and
// within limits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace taxdecl::host {

// What one extraction may produce. Sizes count the bytes actually written,
// not what the archive's headers claim.
struct TZipLimits {
    uint64_t maxMembers = 10000;
    uint64_t maxTotalBytes = 512ull << 20;
    uint64_t maxMemberBytes = 256ull << 20;
};

// The two compression forms. Both are deflate; Business uses the level the
// caller gives (the business archive inside the envelope, made on every
// declaration: speed matters), Best the strongest level (the package of a
// media declaration, made once and carried on removable media).
enum class TZipForm { Business, Best };

// The paths of a file-list text: one per line, CR LF or LF; blank lines
// (nothing but blanks and tabs) are left out.
std::vector<std::string> SplitFileList(const std::string& list);

// Packs the files into zipPath, each under its bare file name. Fails, and
// leaves zipPath as it was, when the list is empty, a file is missing or not
// a regular file, two files share a name, or writing fails; the archive is
// built beside zipPath and renamed over it only when complete.
// businessLevel: the deflate level of the Business form, 1..9, 0 = the zip
// library's default.
bool ZipFiles(const std::vector<std::string>& files, const std::string& zipPath, TZipForm form,
              std::string& error, int businessLevel = 0);

// Splits a member name into its path components and tells whether it names
// a directory (trailing "/"). False, with the reason, for a name that could
// leave the target: empty, absolute, with a backslash, a ":" (drive
// letters), a control character, or a "", "." or ".." component.
bool SplitMemberName(const std::string& name, std::vector<std::string>& parts, bool& isDirectory,
                     std::string& why);

// Extracts zipPath into targetDir (created with missing parents). Every
// member is checked before anything is written: its name (SplitMemberName),
// its type (links and special files are refused), encryption, and the
// claimed sizes against the limits; the bytes written are counted again
// while extracting. Files are created new (O_EXCL) and no link inside the
// target is followed. On failure everything this call created is removed
// and the result is false. On success extracted holds the full paths of the
// extracted files (not directories) in archive order.
bool UnzipSafely(const std::string& zipPath, const std::string& targetDir, const TZipLimits& limits,
                 std::vector<std::string>& extracted, std::string& error);

}  // namespace taxdecl::host
