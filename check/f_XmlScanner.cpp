#include "check/f_XmlScanner.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <algorithm>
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
        feedPieces(rest.data(), rest.size());
        return !failed_;
    }
    feedPieces(data, size);
    return !failed_;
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
    handler_.OnStart(*this, name, xsiType, depth_);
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
    handler_.OnEnd(*this, name, depth_);
    --depth_;
}

void TXmlScanner::text(const char* data, int size) {
    if (failed_ || size <= 0) return;
    handler_.OnText(*this, std::string_view(data, static_cast<size_t>(size)), depth_);
}

}  // namespace taxdecl::check
