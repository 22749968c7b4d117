/*
 * Walks an XML document piece by piece as a state machine whose state and counters outlive each
 * call, so a construct may be cut at any byte and pieces must come in document order. Scan first
 * offers a small piece to fastScan, which settles it from its last '<' and '>' when it holds no
 * attributes or special markup. Otherwise the piece goes through the switch, state by state. Both
 * paths keep state_, tagBytes_ and line_ in step, so they can alternate between pieces. A stored
 * error makes later calls refuse at once.
 */
#include "check/f_StartTagGuard.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace taxdecl::check {

namespace {

// The bytes that matter inside a start tag.
enum : unsigned char { kPlain = 0, kClose, kQuote, kEquals };

// Bytes not set here stay 0, which is kPlain, so the start tag loop passes them with one table
// lookup.
constexpr std::array<unsigned char, 256> makeClasses() {
    std::array<unsigned char, 256> classes{};
    classes['>'] = kClose;
    classes['"'] = kQuote;
    classes['\''] = kQuote;
    classes['='] = kEquals;
    return classes;
}
constexpr std::array<unsigned char, 256> kClasses = makeClasses();

// Scans for the end marker of a comment, CDATA section or processing
// instruction; match carries a partial marker over piece ends. Returns the
// offset after the marker (found set), or size when it was not found.
size_t findMarker(const char* data, size_t size, const char* marker, int length, int& match, bool& found) {
    found = false;
    for (size_t i = 0; i < size; ++i) {
        if (match == 0) {
            const void* first = std::memchr(data + i, marker[0], size - i);
            // Leaves match at 0: no byte here can begin the marker, so nothing is carried into the
            // next piece.
            if (first == nullptr) return size;
            i = static_cast<size_t>(static_cast<const char*>(first) - data);
        }
        if (data[i] == marker[match]) {
            if (++match == length) {
                match = 0;
                found = true;
                return i + 1;
            }
        } else if (match > 0) {
            // "]]]>" and "--->": the marker's first byte repeated keeps the match.
            match = data[i] == marker[0] ? (match >= 2 && marker[0] == marker[1] ? match : 1) : 0;
        }
    }
    return size;
}

// Line breaks in [from, to): few in a piece, so found by memchr.
long countLines(const char* from, const char* to) {
    long lines = 0;
    while (from < to) {
        const void* nl = std::memchr(from, '\n', static_cast<size_t>(to - from));
        if (nl == nullptr) break;
        ++lines;
        from = static_cast<const char*>(nl) + 1;
    }
    return lines;
}

}  // namespace

// tagLine_ must be set before the call, as it goes into the message. The constant false lets Scan
// return the result directly.
bool TStartTagGuard::fail(const std::string& why) {
    error_ = "第" + std::to_string(tagLine_) + "行：" + why;
    return false;
}

bool TStartTagGuard::fastScan(const char* data, size_t size) {
    // Only text, start and end tags without attributes: then only where the
    // piece ends matters, and the bytes are passed by the library's scans.
    if (state_ != TState::Text && state_ != TState::StartTag && state_ != TState::EndTag) return false;
    // '=' needs counting, a quoted '>' does not close a tag, and '!' or '?' may open a section in
    // which '<' and '>' are mere text. With none of them present, the last brackets alone give the
    // state at the end of the piece.
    for (char c : {'=', '"', '\'', '!', '?'})
        if (std::memchr(data, c, size) != nullptr) return false;
    const char* end = data + size;
    const char* lastLt = static_cast<const char*>(memrchr(data, '<', size));
    const char* lastGt = static_cast<const char*>(memrchr(data, '>', size));
    if (lastLt == nullptr && lastGt == nullptr) {
        // Nothing ends or starts: a start tag only grows.
        if (state_ == TState::StartTag) tagBytes_ += size;
    } else if (lastLt == nullptr || (lastGt != nullptr && lastGt > lastLt)) {
        // The last bracket is a '>', so whatever was open has ended, and a '>' in plain text
        // changes nothing.
        state_ = TState::Text;
    } else if (lastLt + 1 == end) {
        // The '<' is the last byte, so the next piece must tell what kind of tag it opens.
        state_ = TState::Open;
    } else if (lastLt[1] == '/') {
        state_ = TState::EndTag;
    } else {
        state_ = TState::StartTag;
        // Counts from the '<' itself, as the walk does: a piece ending in "<abc" gives 4.
        tagBytes_ = static_cast<size_t>(end - lastLt);
        attributes_ = 0;
        // Uses line_ while it still stands at the start of the piece, so it must come before the
        // update below.
        tagLine_ = line_ + countLines(data, lastLt);
    }
    line_ += countLines(data, end);
    if (state_ == TState::StartTag && tagBytes_ > kMaxStartTagBytes)
        fail("开始标签超过" + std::to_string(kMaxStartTagBytes) + "字节，不予接收");
    return true;
}

bool TStartTagGuard::Scan(const char* data, size_t size) {
    if (!error_.empty()) return false;
    // The size limit matters: fastScan does not measure tags that open and close inside the piece,
    // and in a piece this small none of them can exceed kMaxStartTagBytes. A true result means
    // only that the piece was handled, so error_ still decides.
    if (size <= kMaxStartTagBytes && fastScan(data, size)) return error_.empty();
    // Lines are counted once a piece; a tag's line only when it is needed.
    const char* tagStart = nullptr;  // in this piece
    auto lineAt = [&](const char* at) { return line_ + countLines(data, at); };
    auto tooMany = [&]() {
        // A tag begun in an earlier piece has no tagStart here, and its tagLine_ was already set
        // when that piece ended.
        if (tagStart != nullptr) tagLine_ = lineAt(tagStart);
        return fail("元素的属性超过" + std::to_string(kMaxAttributes) + "个，不予接收");
    };
    auto tooLong = [&]() {
        if (tagStart != nullptr) tagLine_ = lineAt(tagStart);
        return fail("开始标签超过" + std::to_string(kMaxStartTagBytes) + "字节，不予接收");
    };
    const char* p = data;
    const char* const end = data + size;
    while (p < end) {
        switch (state_) {
        case TState::Text: {
            const void* lt = std::memchr(p, '<', static_cast<size_t>(end - p));
            if (lt == nullptr) {
                p = end;
            } else {
                p = static_cast<const char*>(lt) + 1;
                state_ = TState::Open;
            }
            break;
        }
        case TState::Open: {
            char c = *p;
            if (c == '!') {
                state_ = TState::Bang;
                lead_.clear();
                ++p;
            } else if (c == '?') {
                state_ = TState::Pi;
                match_ = 0;
                ++p;
            } else if (c == '/') {
                state_ = TState::EndTag;
                ++p;
            } else {
                state_ = TState::StartTag;
                // The 1 stands for the '<' already passed. p stays on the current byte so that the
                // StartTag case counts and classifies it.
                tagBytes_ = 1;
                attributes_ = 0;
                tagStart = p;
            }
            break;
        }
        case TState::Bang: {
            // Taken one byte at a time, so "<!--" or "<![CDATA[" is recognised even when a piece
            // ends within it.
            lead_ += *p++;
            if (lead_ == "--") {
                state_ = TState::Comment;
                match_ = 0;
            } else if (lead_ == "[CDATA[") {
                state_ = TState::Cdata;
                match_ = 0;
            } else if (std::string_view("--").substr(0, lead_.size()) != lead_ &&
                       std::string_view("[CDATA[").substr(0, lead_.size()) != lead_) {
                // A declaration (the parser refuses a DOCTYPE); it ends at its '>'.
                state_ = lead_.back() == '>' ? TState::Text : TState::Declaration;
            }
            break;
        }
        case TState::StartTag: {
            const char* from = p;
            bool closed = false;
            for (; p < end; ++p) {
                unsigned char k = kClasses[static_cast<unsigned char>(*p)];
                if (k == kPlain) continue;
                if (k == kClose) {
                    closed = true;
                    ++p;
                    break;
                }
                if (k == kQuote) {
                    // Remembers which quote opened the value, because the other kind may appear
                    // inside it. The quote is stepped over first, or it would be taken for the
                    // closing one.
                    quote_ = *p++;
                    state_ = TState::Quoted;
                    break;
                }
                // Attributes are counted by their '=' outside quotes, so the 257th is refused
                // before its value is read.
                if (++attributes_ > kMaxAttributes) return tooMany();
            }
            tagBytes_ += static_cast<size_t>(p - from);
            // Exactly 65536 bytes still pass. An unfinished tag is measured too, so an endless one
            // is stopped without its '>' ever arriving.
            if (tagBytes_ > kMaxStartTagBytes) return tooLong();
            if (closed) {
                state_ = TState::Text;
                tagStart = nullptr;
            }
            break;
        }
        case TState::Quoted: {
            const void* q = std::memchr(p, quote_, static_cast<size_t>(end - p));
            const char* to = q == nullptr ? end : static_cast<const char*>(q) + 1;
            tagBytes_ += static_cast<size_t>(to - p);
            p = to;
            if (tagBytes_ > kMaxStartTagBytes) return tooLong();
            // Back to the same tag, with tagBytes_ and attributes_ kept, as more attributes may
            // follow.
            if (q != nullptr) state_ = TState::StartTag;
            break;
        }
        case TState::EndTag:
        case TState::Declaration: {
            const void* gt = std::memchr(p, '>', static_cast<size_t>(end - p));
            if (gt == nullptr) {
                p = end;
            } else {
                p = static_cast<const char*>(gt) + 1;
                state_ = TState::Text;
            }
            break;
        }
        case TState::Comment:
        case TState::Cdata:
        case TState::Pi: {
            const char* marker = state_ == TState::Comment ? "-->" : state_ == TState::Cdata ? "]]>" : "?>";
            int length = state_ == TState::Pi ? 2 : 3;
            bool found = false;
            // match_ carries a cut marker: with "--" at the end of one piece and ">" at the start
            // of the next, the comment ends there.
            p += findMarker(p, static_cast<size_t>(end - p), marker, length, match_, found);
            if (found) state_ = TState::Text;
            break;
        }
        }
    }
    // A tag still open keeps the line it started on.
    if (tagStart != nullptr) tagLine_ = lineAt(tagStart);
    // Moved on only now, because lineAt counts from the start of the piece.
    line_ += countLines(data, end);
    return true;
}

}  // namespace taxdecl::check
