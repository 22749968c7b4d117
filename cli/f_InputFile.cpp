/*
 * Reads input the user supplies into a string, with an upper bound on its size. ReadInputFile
 * opens the path first and judges the open descriptor, then reads in blocks while watching the
 * limit. ReadSettingValue goes through it for a file but has its own loop for standard input,
 * which may be a pipe. Both return false with a message in error.
 */
#include "cli/f_InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace taxdecl::cli {
namespace {

std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "文件夹";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "设备";
    if (S_ISFIFO(mode)) return "管道";
    if (S_ISSOCK(mode)) return "套接字";
    return "特殊文件";
}

// Rounds up, so that a size just over the limit does not print as the limit: 268435457 bytes give
// 257 MB against 256 MB.
std::string megabytes(uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB"; }

}  // namespace

bool ReadInputFile(const std::string& path, uint64_t maxBytes, std::string& text, std::string& error) {
    // Non-blocking, so that opening a pipe with no writer does not hang;
    // the kind is checked on what was opened, not on the name.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        error = "不能读取文件[" + path + "]：" + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "文件[" + path + "]是" + kindOf(st.st_mode) + "，不是普通文件，不能导入。";
        ::close(fd);
        return false;
    }
    // Closes the descriptor and returns false, so a caller only has to return its result.
    auto tooLarge = [&](uint64_t size) {
        error = "文件[" + path + "]有" + megabytes(size) + "，超过上限" + megabytes(maxBytes) + "，没有读入任何数据。";
        ::close(fd);
        return false;
    };
    if (static_cast<uint64_t>(st.st_size) > maxBytes) return tooLarge(static_cast<uint64_t>(st.st_size));
    text.clear();
    text.reserve(static_cast<size_t>(st.st_size));
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal has failed without losing data and is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "读取文件[" + path + "]出错：" + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        // A file that grows while it is read is held to the same bound.
        if (text.size() + static_cast<size_t>(n) > maxBytes) return tooLarge(text.size() + static_cast<size_t>(n));
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

// On failure value may hold part of the input, so use it only after true.
bool ReadSettingValue(bool fromStdin, const std::string& path, std::string& value, std::string& error) {
    value.clear();
    if (fromStdin) {
        char buffer[4096];
        for (;;) {
            ssize_t n = ::read(0, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = std::string("读取标准输入出错：") + std::strerror(errno);
                return false;
            }
            if (n == 0) break;
            value.append(buffer, static_cast<size_t>(n));
            if (value.size() > MaxSettingBytes) {
                error = "标准输入中的设置值超过" + std::to_string(MaxSettingBytes >> 10) + " KB。";
                return false;
            }
        }
    } else if (!ReadInputFile(path, MaxSettingBytes, value, error)) {
        return false;
    }
    // The order matters: "abc\r\n" loses the line feed first and then the carriage return. Only
    // one line end goes, so "abc\n\n" keeps a line feed.
    if (!value.empty() && value.back() == '\n') value.pop_back();
    if (!value.empty() && value.back() == '\r') value.pop_back();
    return true;
}

}  // namespace taxdecl::cli
