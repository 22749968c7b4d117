#include "check/f_XmlScanner.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace taxdecl::check {

namespace {

constexpr const char* kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";

// Pieces handed to the parser at once. Inside a CDATA section the push
// parser passes on one small block per call and searches all it holds for
// the section's end each time; pieces there are therefore small and each is
// drained (see parsePiece), which keeps a CDATA section of hundreds of
// megabytes linear. Elsewhere a call costs more than the bytes it brings
// when they are few: large pieces.
constexpr size_t kPieceSize = 1024;
constexpr size_t kLargePieceSize = size_t{64} * 1024;
constexpr long kCdataBlock = 300 + 2;  // the parser's block and the two bytes it keeps back

constexpr std::string_view kCdataStart = "<![CDATA[";

// Bytes that are XML characters in every encoding the pass-over allows.
constexpr std::array<bool, 256> makePlain() {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x7f; ++c) plain[c] = true;
    plain['\t'] = plain['\n'] = plain['\r'] = true;
    return plain;
}
constexpr std::array<bool, 256> kPlain = makePlain();

// True when the eight bytes at data are all printable ASCII other than ']'
// (no line break, no byte the pass-over hands to the parser).
inline bool plainWord(const char* data) {
    uint64_t w;
    std::memcpy(&w, data, sizeof w);
    constexpr uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
    const uint64_t below = (w - ones * 0x20) & ~w & high;           // a byte under 0x20
    const uint64_t above = ((w + ones * (127 - 0x7e)) | w) & high;  // a byte over 0x7e
    const uint64_t v = w ^ (ones * static_cast<unsigned char>(']'));
    const uint64_t bracket = (v - ones) & ~v & high;
    return (below | above | bracket) == 0;
}

TXmlScanner& scannerOf(void* ctx) { return *static_cast<TXmlScanner*>(ctx); }

void onStart(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar*, int, const xmlChar**,
             int nbAttributes, int, const xmlChar** attributes) {
    const char* type = "";
    std::string value;
    for (int i = 0; i < nbAttributes; ++i) {
        const xmlChar** a = attributes + static_cast<ptrdiff_t>(5) * i;  // localname, prefix, URI, value, end
        if (a[2] != nullptr && std::strcmp(reinterpret_cast<const char*>(a[0]), "type") == 0 &&
            std::strcmp(reinterpret_cast<const char*>(a[2]), kXsiNamespace) == 0) {
            value.assign(reinterpret_cast<const char*>(a[3]), reinterpret_cast<const char*>(a[4]));
            type = value.c_str();
        }
    }
    scannerOf(ctx).start(reinterpret_cast<const char*>(localname), type, attributes, nbAttributes);
}

void onEnd(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar*) {
    scannerOf(ctx).end(reinterpret_cast<const char*>(localname));
}

void onText(void* ctx, const xmlChar* ch, int len) { scannerOf(ctx).text(reinterpret_cast<const char*>(ch), len); }

void onDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    scannerOf(ctx).Fail("含有文档类型声明（DOCTYPE），不予接收");
}

void onEntityDecl(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
    scannerOf(ctx).Fail("含有实体声明，不予接收");
}

void onError(void* ctx, xmlErrorPtr error) {
    if (error == nullptr || error->level < XML_ERR_ERROR) return;
    scannerOf(ctx).parserError(error->line, error->message);
}

int pullRead(void* context, char* buffer, int size) { return scannerOf(context).pull(buffer, size); }
int pullClose(void*) { return 0; }

xmlSAXHandler makeHandler() {
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = onStart;
    sax.endElementNs = onEnd;
    sax.characters = onText;
    sax.ignorableWhitespace = onText;
    sax.cdataBlock = onText;
    sax.internalSubset = onDoctype;
    sax.externalSubset = onDoctype;
    sax.entityDecl = onEntityDecl;
    sax.serror = onError;
    return sax;
}

}  // namespace

TXmlScanner::TXmlScanner(TXmlHandler& handler) : handler_(handler) {}

TXmlScanner::~TXmlScanner() {
    if (ctxt_ != nullptr) xmlFreeParserCtxt(ctxt_);
}

bool TXmlScanner::ensureContext(const char* data, size_t size) {
    if (ctxt_ != nullptr) return true;
    pending_.append(data, size);
    if (pending_.size() < 4 && !finished_) return false;  // wait for the byte-order / declaration bytes
    static xmlSAXHandler sax = makeHandler();
    // The first four bytes go in with the context so that the encoding is
    // told from them.
    size_t first = pending_.size() < 4 ? pending_.size() : 4;
    if (!guard_.Scan(pending_.data(), first)) {
        parserFailed_ = !failed_;
        Fail(guard_.Error());
        return false;
    }
    ctxt_ = xmlCreatePushParserCtxt(&sax, this, pending_.data(), static_cast<int>(first), nullptr);
    if (ctxt_ == nullptr) {
        Fail("无法创建XML解析器");
        return false;
    }
    // No network, no entity substitution, no DTD loading; HUGE lifts the
    // parser's own size caps (a Base64 text of hundreds of megabytes) while
    // the request size limit and kMaxDepth bound the work.
    xmlCtxtUseOptions(ctxt_, XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOWARNING);
    pending_.erase(0, first);
    return true;
}

void TXmlScanner::parsePiece(const char* data, size_t size) {
    // Before the parser sees them: it would read a start tag whole first.
    if (!guard_.Scan(data, size)) {
        parserFailed_ = !failed_;
        Fail(guard_.Error());
        return;
    }
    checkParser(xmlParseChunk(ctxt_, data, static_cast<int>(size), 0));
    while (!failed_ && ctxt_->instate == XML_PARSER_CDATA_SECTION && ctxt_->input != nullptr) {
        long before = ctxt_->input->end - ctxt_->input->cur;
        if (before <= kCdataBlock) break;
        checkParser(xmlParseChunk(ctxt_, nullptr, 0, 0));
        if (ctxt_->input == nullptr || ctxt_->input->end - ctxt_->input->cur >= before) break;
    }
}

void TXmlScanner::feedPieces(const char* data, size_t size) {
    for (size_t off = 0; off < size && !failed_;) {
        size_t piece = ctxt_->instate == XML_PARSER_CDATA_SECTION ? kPieceSize : kLargePieceSize;
        size_t n = std::min(piece, size - off);
        parsePiece(data + off, n);
        off += n;
    }
}

void TXmlScanner::checkParser(int rc) {
    if (failed_) return;
    if (rc != 0 || ctxt_->wellFormed == 0) {
        const xmlError* e = xmlCtxtGetLastError(ctxt_);
        parserError(e != nullptr ? e->line : 0, e != nullptr ? e->message : "解析失败");
    }
}

bool TXmlScanner::Feed(const char* data, size_t size) {
    if (failed_ || finished_) return !failed_;
    if (ctxt_ == nullptr) {
        if (!ensureContext(data, size)) return !failed_;
        std::string rest;
        rest.swap(pending_);
        feedOrPass(rest.data(), rest.size());
        return !failed_;
    }
    feedOrPass(data, size);
    return !failed_;
}

bool TXmlScanner::rawInput() const {
    // The parser reads the bytes as they are (UTF-8, nothing converted), so
    // what is checked here is what it would have checked.
    return ctxt_->input != nullptr && ctxt_->input->buf != nullptr && ctxt_->input->buf->encoder == nullptr &&
           ctxt_->charset == XML_CHAR_ENCODING_UTF8;
}

void TXmlScanner::feedOrPass(const char* data, size_t size) {
    std::string joined;
    if (!held_.empty()) {
        joined.swap(held_);
        joined.append(data, size);
        data = joined.data();
        size = joined.size();
    }
    for (size_t off = 0; off < size && !failed_;) {
        if (!passOn_) {
            feedPieces(data + off, size - off);
            return;
        }
        if (passing_) {
            off += passCdata(data + off, size - off);
            continue;
        }
        std::string_view rest(data + off, size - off);
        size_t at = rest.find(kCdataStart);
        if (at == std::string_view::npos) {
            size_t keep = std::min(rest.size(), kCdataStart.size() - 1);
            while (keep > 0 && rest.substr(rest.size() - keep) != kCdataStart.substr(0, keep)) --keep;
            feedPieces(rest.data(), rest.size() - keep);
            if (!failed_) held_.assign(rest.data() + rest.size() - keep, keep);
            return;
        }
        // Only a section the parser has just entered, with nothing of it
        // read yet (not the marker's text inside a comment, a tag, an
        // instruction or another section).
        bool wasInSection = ctxt_->instate == XML_PARSER_CDATA_SECTION;
        feedPieces(rest.data(), at + kCdataStart.size());
        off += at + kCdataStart.size();
        if (!failed_ && !wasInSection && ctxt_->instate == XML_PARSER_CDATA_SECTION && ctxt_->input != nullptr &&
            ctxt_->input->cur == ctxt_->input->end && rawInput()) {
            passing_ = true;
            passedBreaks_ = 0;
        }
    }
}

size_t TXmlScanner::passCdata(const char* data, size_t size) {
    auto text = [this](const char* from, size_t length) {
        constexpr size_t kMost = size_t{1} << 30;
        passedBytes_ += length;
        for (size_t at = 0; at < length && !failed_; at += kMost)
            this->text(from + at, static_cast<int>(std::min(kMost, length - at)));
    };
    size_t i = 0;
    for (; i < size; ++i) {
        // Eight bytes at a time while none of them needs a look.
        while (i + 8 <= size && plainWord(data + i)) i += 8;
        if (i >= size) break;
        unsigned char c = static_cast<unsigned char>(data[i]);
        if (!kPlain[c]) break;  // the parser judges the rest of the section
        if (c == '\n') {
            ++passedBreaks_;
        } else if (c == ']') {
            if (i + 2 < size) {
                if (data[i + 1] == ']' && data[i + 2] == '>') {
                    text(data, i);
                    if (!failed_) endPass(true);
                    return i + 3;
                }
            } else if (i + 1 == size || data[i + 1] == ']') {
                // Perhaps the section's end, cut: kept for the next piece.
                text(data, i);
                held_.assign(data + i, size - i);
                return size;
            }
        }
    }
    text(data, i);
    if (i < size && !failed_) endPass(false);
    return i;
}

void TXmlScanner::endPass(bool terminated) {
    passing_ = false;
    // The parser sees the section's line breaks (its lines stay right) and
    // their text is dropped when it passes them on.
    std::string standIn(passedBreaks_, '\n');
    if (terminated) standIn += "]]>";
    swallow_ = passedBreaks_;
    feedPieces(standIn.data(), standIn.size());
}

bool TXmlScanner::Finish() {
    if (finished_) return !failed_;
    finished_ = true;
    if (failed_) return false;
    if (ctxt_ == nullptr) {
        if (pending_.empty()) {
            Fail("文档为空");
            return false;
        }
        std::string rest;
        rest.swap(pending_);
        if (!ensureContext(rest.data(), rest.size())) return false;
        if (!pending_.empty()) parsePiece(pending_.data(), pending_.size());
        pending_.clear();
    }
    if (passing_ && !failed_) endPass(false);
    if (!held_.empty() && !failed_) {
        std::string rest;
        rest.swap(held_);
        feedPieces(rest.data(), rest.size());
    }
    if (!failed_) checkParser(xmlParseChunk(ctxt_, nullptr, 0, 1));
    return !failed_;
}

bool TXmlScanner::ParseAll(const TReader& read) {
    if (finished_ || ctxt_ != nullptr || !pending_.empty()) {
        Fail("文档已经开始读取");
        return false;
    }
    finished_ = true;
    reader_ = &read;
    static xmlSAXHandler sax = makeHandler();
    ctxt_ = xmlCreateIOParserCtxt(&sax, this, pullRead, pullClose, this, XML_CHAR_ENCODING_NONE);
    if (ctxt_ == nullptr) {
        Fail(pulled_ == 0 ? "文档为空" : "无法创建XML解析器");
    } else {
        xmlCtxtUseOptions(ctxt_, XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOWARNING);
        if (!failed_) checkParser(xmlParseDocument(ctxt_));
    }
    reader_ = nullptr;
    if (pulled_ == 0 && error_ != "文档无法读取") {
        // As a document fed nothing at all.
        failed_ = true;
        parserFailed_ = false;
        error_ = "文档为空";
    }
    return !failed_;
}

int TXmlScanner::pull(char* buffer, int size) {
    if (failed_ || reader_ == nullptr || size <= 0) return failed_ ? -1 : 0;
    // The parser is inside its input here: it is not stopped but told by
    // the failed read, and the first reason is kept.
    auto fail = [&](const std::string& why, bool limit) {
        if (!failed_) {
            failed_ = true;
            parserFailed_ = limit;
            error_ = why;
        }
        return -1;
    };
    long n = (*reader_)(buffer, static_cast<size_t>(size));
    if (n < 0) return fail("文档无法读取", false);
    pulled_ += static_cast<size_t>(n);
    // Before the parser sees them: it would read a start tag whole first.
    if (n > 0 && !guard_.Scan(buffer, static_cast<size_t>(n))) return fail(guard_.Error(), true);
    return static_cast<int>(n);
}

void TXmlScanner::Fail(const std::string& why) {
    if (!failed_) {
        failed_ = true;
        error_ = why;
    }
    if (ctxt_ != nullptr) xmlStopParser(ctxt_);
}

void TXmlScanner::Release() {
    if (ctxt_ != nullptr) xmlFreeParserCtxt(ctxt_);
    ctxt_ = nullptr;
}

long TXmlScanner::Line() const {
    return ctxt_ != nullptr && ctxt_->input != nullptr ? static_cast<long>(ctxt_->input->line) : 0;
}

void TXmlScanner::parserError(int line, const char* message) {
    if (!failed_) parserFailed_ = true;
    std::string m = message != nullptr ? message : "";
    while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
    Fail("第" + std::to_string(line) + "行：" + m);
}

void TXmlScanner::start(const char* name, const char* xsiType, const unsigned char** attributes, int count) {
    if (failed_) return;
    if (++depth_ >= kMaxDepth) {
        Fail("元素嵌套超过" + std::to_string(kMaxDepth) + "层");
        return;
    }
    attributes_ = attributes;
    attributeCount_ = count;
    // The parser keeps an open element's name where it was: its end needs
    // no second count.
    const std::string_view view(name);
    if (openNames_.size() <= static_cast<size_t>(depth_)) openNames_.resize(static_cast<size_t>(depth_) + 1);
    openNames_[static_cast<size_t>(depth_)] = view;
    handler_.OnStart(*this, view, xsiType, depth_);
    attributes_ = nullptr;
    attributeCount_ = 0;
}

std::string TXmlScanner::Attribute(std::string_view localName) const {
    for (int i = 0; i < attributeCount_ && attributes_ != nullptr; ++i) {
        const unsigned char** a = attributes_ + static_cast<ptrdiff_t>(5) * i;  // localname, prefix, URI, value, end
        if (localName == reinterpret_cast<const char*>(a[0]))
            return std::string(reinterpret_cast<const char*>(a[3]), reinterpret_cast<const char*>(a[4]));
    }
    return std::string();
}

void TXmlScanner::end(const char* name) {
    if (failed_) return;
    std::string_view view;
    if (depth_ >= 0 && static_cast<size_t>(depth_) < openNames_.size() &&
        openNames_[static_cast<size_t>(depth_)].data() == name)
        view = openNames_[static_cast<size_t>(depth_)];
    else
        view = name;
    handler_.OnEnd(*this, view, depth_);
    --depth_;
}

void TXmlScanner::text(const char* data, int size) {
    if (swallow_ > 0 && size > 0) {
        size_t drop = std::min(swallow_, static_cast<size_t>(size));
        swallow_ -= drop;
        data += drop;
        size -= static_cast<int>(drop);
    }
    if (failed_ || size <= 0) return;
    handler_.OnText(*this, std::string_view(data, static_cast<size_t>(size)), depth_);
}

}  // namespace taxdecl::check
