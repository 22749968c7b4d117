/*
 * Creates new files under random names and offers the path and descriptor helpers that go with
 * them. The caller of CreateExclusiveFile owns the returned descriptor, writes through WriteAll
 * and ends with CloseChecked when the result of the close matters.
 */
#include "host/base/f_TempFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <openssl/rand.h>

namespace taxdecl::host {

int CreateExclusiveFile(const std::string& dir, const std::string& prefix, const std::string& suffix, mode_t mode,
                        std::string& path, std::string& error) {
    // A slash would move the file out of dir, and a NUL would cut the name short in c_str().
    if (prefix.find('/') != std::string::npos || suffix.find('/') != std::string::npos ||
        prefix.find('\0') != std::string::npos || suffix.find('\0') != std::string::npos) {
        error = "file name part contains a path separator";
        return -1;
    }
    std::string base = dir.empty() ? std::string("./") : dir;
    if (base.back() != '/') base += '/';
    static const char hex[] = "0123456789ABCDEF";
    // Only a name clash leads to another attempt; other errors would come back under a new name
    // too. path is set on success alone.
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char bytes[8];
        if (RAND_bytes(bytes, sizeof bytes) != 1) {
            error = "random source failed";
            return -1;
        }
        std::string name = prefix;
        for (unsigned char b : bytes) {
            // Eight bytes give sixteen digits, high half first: 0x3F becomes "3F".
            name += hex[b >> 4];
            name += hex[b & 15];
        }
        name += suffix;
        std::string candidate = base + name;
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            path = candidate;
            return fd;
        }
        if (errno != EEXIST) {
            error = "cannot create a file in " + base + ": " + std::strerror(errno);
            return -1;
        }
    }
    error = "no free file name in " + base;
    return -1;
}

std::string DirectoryOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // The root keeps its slash: "/x" gives "/", where cutting at the slash would leave an empty
    // text.
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BareFileName(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        // An interrupted write is repeated from the same place. On other errors errno is left for
        // the caller's message.
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool CloseChecked(int fd) {
    // The descriptor must not be closed again after a failure, as its number may already belong to
    // another file.
    return ::close(fd) == 0;
}

}  // namespace taxdecl::host
