#include "reportfile/f_BlockFile.h"

#include "frame/f_ErrorCode.h"
#include "frame/f_MessageText.h"

namespace taxdecl {

TFileWriteError::TFileWriteError(const std::string& path)
    : std::runtime_error(FormatMessageText(MsgPackWriteFile, {path})) {}

TBlockFile::TBlockFile(std::string path) : path_(std::move(path)), out_(path_, std::ios::binary | std::ios::trunc) {
    Check();
}

void TBlockFile::Check() {
    if (!out_) throw TFileWriteError(path_);
}

void TBlockFile::Flush(std::string_view separator) {
    for (const auto& entry : entries_) {
        out_.write(entry.data(), static_cast<std::streamsize>(entry.size()));
        out_.write(separator.data(), static_cast<std::streamsize>(separator.size()));
    }
    out_.flush();
    entries_.clear();
    Check();
}

void TBlockFile::Write(std::string_view bytes) {
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out_.flush();
    Check();
}

void TBlockFile::Close(std::string_view separator) {
    Flush(separator);
    out_.close();
    Check();
}

}  // namespace taxdecl
