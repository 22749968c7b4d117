/*
 * Creates folders and files with owner-only permissions, one path component or one file at a time.
 */
#include "host/base/f_PrivateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace taxdecl::host {

namespace fs = std::filesystem;

bool MakePrivateDir(const std::string& dir, std::error_code& ec) {
    ec.clear();
    if (dir.empty()) return true;
    // Normalizing first resolves "a/../b" to "b", so no folder a is made on the way.
    fs::path path = fs::path(dir).lexically_normal();
    fs::path current;
    for (const auto& part : path) {
        current /= part;
        if (part.empty() || part == "/" || part == "." || part == "..") continue;
        if (::mkdir(current.c_str(), 0700) == 0) {
            // mkdir's mode passes the umask; say it outright.
            ::chmod(current.c_str(), 0700);
            continue;
        }
        // An existing folder is accepted with its mode unchanged; a regular file in the way ends
        // the walk with ENOTDIR.
        if (errno == EEXIST && fs::is_directory(current, ec)) continue;
        ec = std::error_code(errno == EEXIST ? ENOTDIR : errno, std::generic_category());
        return false;
    }
    return true;
}

void MakePrivateFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    struct stat st {};
    // Uses lstat so that a link is not taken for the file it points to. Masking with 0700 only
    // removes bits: 0644 becomes 0600.
    if (errno == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 077) != 0)
        ::chmod(path.c_str(), st.st_mode & 0700);
}

}  // namespace taxdecl::host
