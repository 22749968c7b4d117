// Exclusively created files at unguessable names, for temporary files and
// for outputs that are written aside and renamed over their target.
#pragma once

#include <string>
#include <sys/types.h>

namespace taxdecl::host {

// Creates dir/prefix + 16 random hexadecimal digits + suffix with
// O_CREAT|O_EXCL|O_NOFOLLOW (retrying on a name clash) and returns its open
// descriptor (O_CLOEXEC, write-only) and path; -1 on failure with the reason
// in error. mode is the permission asked of open (the umask applies).
int CreateExclusiveFile(const std::string& dir, const std::string& prefix, const std::string& suffix, mode_t mode,
                        std::string& path, std::string& error);

// The folder part of a path ("." when it has none) and the last component.
std::string DirectoryOf(const std::string& path);
std::string BareFileName(const std::string& path);

// Writes all bytes to fd (retrying short writes); false on an I/O error.
bool WriteAll(int fd, const void* data, size_t size);

// Closes fd and gives close's result, so that a deferred write error counts.
bool CloseChecked(int fd);

}  // namespace taxdecl::host
