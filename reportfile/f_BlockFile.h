// A business file written in blocks: entries are kept in memory and
// appended to the open file a block at a time, so a large month never
// stands in memory as one text.
#pragma once

#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/f_BaseFuncIntf.h"

namespace taxdecl {

// A file that cannot be created or written; the message is
// MsgPackWriteFile of its path.
class TFileWriteError : public std::runtime_error {
public:
    explicit TFileWriteError(const std::string& path);
};

// A file written under a temporary name: removed unless Kept was set
// once it was finished and renamed.
struct TPartFile {
    explicit TPartFile(std::string path) : Path(std::move(path)) {}
    TPartFile(const TPartFile&) = delete;
    TPartFile& operator=(const TPartFile&) = delete;
    ~TPartFile();

    std::string Path;
    bool Kept = false;
};

class TBlockFile {
public:
    // Creates the file (an existing one is replaced). Throws TFileWriteError.
    explicit TBlockFile(std::string path);
    // The same, and every byte written also goes to member (the file's
    // place in the business archive), which is closed with the file. A
    // member that refuses bytes is let go: the archive then reads the file.
    TBlockFile(std::string path, ComPtr<IArchiveMember> member);
    const std::string& Path() const { return path_; }

    void Add(std::string entry) { entries_.push_back(std::move(entry)); }
    size_t Kept() const { return entries_.size(); }
    // Appends the kept entries, each followed by separator, then forgets
    // them. Throws TFileWriteError.
    void Flush(std::string_view separator = "");
    // Appends bytes as they are. Throws TFileWriteError.
    void Write(std::string_view bytes);
    // Flushes and closes. Throws TFileWriteError.
    void Close(std::string_view separator = "");

private:
    void Check();
    void Put(std::string_view bytes);

    std::string path_;
    std::ofstream out_;
    std::vector<std::string> entries_;
    ComPtr<IArchiveMember> member_;
    std::string block_;
};

}  // namespace taxdecl
