// Small file helpers shared by the base-function tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>

#include "host/base/f_BaseFuncs.h"
#include "tests/support/test_host.h"

namespace taxdecl::test {

// Gives the base-function tests whole-file reading and writing, repeatable random bytes, a listing
// of a folder and a configured THostBaseFuncs. Files are handled in binary, so line ends and zero
// bytes stay as they are. A missing file reads as an empty text, so a test that must tell the two
// apart checks existence separately.
inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The same size and seed give the same bytes, so a test can build its expected data again.
inline std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(size, '\0');
    for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

// Every path under dir (relative, links not followed), for "nothing else
// was written" checks.
inline std::set<std::string> Tree(const std::string& dir) {
    std::set<std::string> out;
    std::error_code ec;
    // A folder that doesn't exist gives an empty set, not an exception. Subfolders are listed as
    // well as files, but not dir itself.
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        out.insert(std::filesystem::relative(it->path(), dir).string());
    return out;
}

inline ComPtr<host::THostBaseFuncs> NewBaseFuncs(const std::string& tempDir, host::TZipLimits limits = {}) {
    host::TBaseFuncsSettings settings;
    settings.tempDir = tempDir;
    settings.zipLimits = limits;
    return MakeCom<host::THostBaseFuncs>(settings);
}

}  // namespace taxdecl::test
