// What the fuzz targets share: the input as a private file for readers that
// take a path.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace fuzz {

// A file holding the input, removed when the object goes.
class TInputFile {
public:
    TInputFile(const uint8_t* data, size_t size) {
        char name[] = "/tmp/taxdecl-fuzz-XXXXXX";
        int fd = mkstemp(name);
        if (fd < 0) std::abort();
        path_ = name;
        for (size_t done = 0; done < size;) {
            ssize_t n = write(fd, data + done, size - done);
            if (n <= 0) std::abort();
            done += static_cast<size_t>(n);
        }
        close(fd);
    }
    ~TInputFile() { unlink(path_.c_str()); }
    TInputFile(const TInputFile&) = delete;
    TInputFile& operator=(const TInputFile&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

}  // namespace fuzz
