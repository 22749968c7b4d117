#include "check/f_StartTagGuard.h"

#include <algorithm>
#include <cstring>

namespace taxdecl::check {

namespace {

// Scans for the end marker of a comment, CDATA section or processing
// instruction; match carries a partial marker over piece ends. Returns the
// offset after the marker (found set), or size when it was not found.
size_t findMarker(const char* data, size_t size, const char* marker, int length, int& match, bool& found) {
    found = false;
    for (size_t i = 0; i < size; ++i) {
        if (match == 0) {
            const void* first = std::memchr(data + i, marker[0], size - i);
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

}  // namespace

bool TStartTagGuard::fail(const std::string& why) {
    error_ = "第" + std::to_string(tagLine_) + "行：" + why;
    return false;
}

bool TStartTagGuard::Scan(const char* data, size_t size) {
    if (!error_.empty()) return false;
    size_t i = 0;
    auto lines = [&](size_t from, size_t to) { line_ += std::count(data + from, data + to, '\n'); };
    while (i < size) {
        switch (state_) {
        case TState::Text: {
            const void* lt = std::memchr(data + i, '<', size - i);
            size_t at = lt == nullptr ? size : static_cast<size_t>(static_cast<const char*>(lt) - data);
            lines(i, at);
            i = at;
            if (i < size) {
                ++i;
                state_ = TState::Open;
            }
            break;
        }
        case TState::Open: {
            char c = data[i];
            if (c == '!') {
                state_ = TState::Bang;
                lead_.clear();
                ++i;
            } else if (c == '?') {
                state_ = TState::Pi;
                match_ = 0;
                ++i;
            } else if (c == '/') {
                state_ = TState::EndTag;
                ++i;
            } else {
                state_ = TState::StartTag;
                tagBytes_ = 1;
                attributes_ = 0;
                tagLine_ = line_;
            }
            break;
        }
        case TState::Bang: {
            lead_ += data[i++];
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
                if (lead_.back() == '\n') ++line_;
            }
            break;
        }
        case TState::StartTag:
        case TState::Quoted: {
            size_t start = i;
            bool closed = false;
            for (; i < size; ++i) {
                char c = data[i];
                if (c == '\n') ++line_;
                if (state_ == TState::Quoted) {
                    if (c == quote_) state_ = TState::StartTag;
                    continue;
                }
                if (c == '"' || c == '\'') {
                    quote_ = c;
                    state_ = TState::Quoted;
                } else if (c == '=') {
                    if (++attributes_ > kMaxAttributes)
                        return fail("元素的属性超过" + std::to_string(kMaxAttributes) + "个，不予接收");
                } else if (c == '>') {
                    closed = true;
                    ++i;
                    break;
                }
            }
            tagBytes_ += i - start;
            if (tagBytes_ > kMaxStartTagBytes)
                return fail("开始标签超过" + std::to_string(kMaxStartTagBytes) + "字节，不予接收");
            if (closed) state_ = TState::Text;
            break;
        }
        case TState::EndTag:
        case TState::Declaration: {
            const void* gt = std::memchr(data + i, '>', size - i);
            size_t at = gt == nullptr ? size : static_cast<size_t>(static_cast<const char*>(gt) - data) + 1;
            lines(i, at);
            i = at;
            if (gt != nullptr) state_ = TState::Text;
            break;
        }
        case TState::Comment:
        case TState::Cdata:
        case TState::Pi: {
            const char* marker = state_ == TState::Comment ? "-->" : state_ == TState::Cdata ? "]]>" : "?>";
            int length = state_ == TState::Pi ? 2 : 3;
            bool found = false;
            size_t at = findMarker(data + i, size - i, marker, length, match_, found);
            lines(i, i + at);
            if (found) state_ = TState::Text;
            i += at;
            break;
        }
        }
    }
    return true;
}

}  // namespace taxdecl::check
