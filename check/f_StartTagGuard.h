// Watches the bytes of an XML document before the parser sees them and
// stops a start tag that is too long or has too many attributes: the
// parser reads a whole start tag before it looks at it, and compares
// every attribute with every other one for duplicates.
#pragma once

#include <cstddef>
#include <string>

namespace taxdecl::check {

class TStartTagGuard {
public:
    static constexpr size_t kMaxStartTagBytes = size_t{64} * 1024;
    static constexpr size_t kMaxAttributes = 256;

    // Looks at the next bytes of the document; false (with the reason and
    // its line in Error()) once a start tag breaks a limit. Comments,
    // CDATA sections and processing instructions are passed over, and so
    // is the text of attribute values.
    bool Scan(const char* data, size_t size);
    const std::string& Error() const { return error_; }

private:
    enum class TState { Text, Open, Bang, StartTag, Quoted, EndTag, Comment, Cdata, Pi, Declaration };

    bool fail(const std::string& why);
    // The common piece in one go; false (state untouched) when it needs
    // the byte-by-byte walk.
    bool fastScan(const char* data, size_t size);

    TState state_ = TState::Text;
    std::string lead_;   // the bytes after "<!" until the kind is known
    int match_ = 0;      // how much of an end marker ("-->", "]]>", "?>") was seen
    char quote_ = 0;
    size_t tagBytes_ = 0, attributes_ = 0;
    long line_ = 1;     // at the start of the next piece
    long tagLine_ = 1;  // of the start tag being read
    std::string error_;
};

}  // namespace taxdecl::check
