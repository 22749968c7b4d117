/*
 * Gathers text entries and writes them to a file in blocks, optionally copying the same bytes to
 * an archive member. Flush, Close and Write all go through Put, which checks the stream after each
 * write.
 */
#include "reportfile/f_BlockFile.h"

#include <filesystem>

#include "frame/f_ErrorCode.h"
#include "frame/f_MessageText.h"

namespace taxdecl {

TFileWriteError::TFileWriteError(const std::string& path)
    : std::runtime_error(FormatMessageText(MsgPackWriteFile, {path})) {}

TPartFile::~TPartFile() {
    if (Kept) return;
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove(Path, ignored);
}

TBlockFile::TBlockFile(std::string path) : path_(std::move(path)), out_(path_, std::ios::binary | std::ios::trunc) {
    Check();
}

TBlockFile::TBlockFile(std::string path, ComPtr<IArchiveMember> member) : TBlockFile(std::move(path)) {
    member_ = std::move(member);
}

void TBlockFile::Check() {
    if (!out_) throw TFileWriteError(path_);
}

// The file and the archive member take the same bytes.
void TBlockFile::Put(std::string_view bytes) {
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Pushes the bytes out of the stream's buffer so that Check sees a write failure now, before
    // the member gets them.
    out_.flush();
    Check();
    if (member_ && !member_->Write(bytes.data(), bytes.size())) member_.reset();
}

void TBlockFile::Flush(std::string_view separator) {
    size_t size = 0;
    for (const auto& entry : entries_) size += entry.size() + separator.size();
    block_.clear();
    block_.reserve(size);
    for (const auto& entry : entries_) {
        block_ += entry;
        block_ += separator;
    }
    entries_.clear();
    Put(block_);
}

// Entries added but not yet flushed land after these bytes.
void TBlockFile::Write(std::string_view bytes) { Put(bytes); }

void TBlockFile::Close(std::string_view separator) {
    Flush(separator);
    // Swapping frees the block's memory, which clear() would normally keep.
    std::string().swap(block_);
    out_.close();
    Check();
    if (member_) member_->Close();
    member_.reset();
}

}  // namespace taxdecl
