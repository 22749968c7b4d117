// One pass over an XML document fed in pieces (a push parser with SAX
// callbacks), so that documents of hundreds of megabytes are checked without
// building a tree. No network, no DTD, no entity of its own: a document
// with a DOCTYPE is refused, and so is a start tag above the limits of
// TStartTagGuard.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "check/f_StartTagGuard.h"

typedef struct _xmlParserCtxt xmlParserCtxt;  // NOLINT(bugprone-reserved-identifier): the XML library's own name

namespace taxdecl::check {

class TXmlScanner;

// What the scanner reports. depth is 0 for the root element; text comes in
// pieces of any size and belongs to the innermost open element (depth of
// that element; -1 outside the root).
class TXmlHandler {
public:
    virtual ~TXmlHandler() = default;
    // xsiType: the value of the element's xsi:type attribute, empty when absent.
    virtual void OnStart(TXmlScanner& scanner, std::string_view name, std::string_view xsiType, int depth) = 0;
    virtual void OnEnd(TXmlScanner& scanner, std::string_view name, int depth) = 0;
    virtual void OnText(TXmlScanner& scanner, std::string_view text, int depth) = 0;
};

class TXmlScanner {
public:
    static constexpr int kMaxDepth = 256;

    explicit TXmlScanner(TXmlHandler& handler);
    ~TXmlScanner();
    TXmlScanner(const TXmlScanner&) = delete;
    TXmlScanner& operator=(const TXmlScanner&) = delete;

    // False once the document failed (not well-formed, refused, or stopped
    // by the handler); later calls do nothing.
    bool Feed(const char* data, size_t size);
    bool Feed(std::string_view data) { return Feed(data.data(), data.size()); }
    // Ends the document; true when it was complete and well-formed and no
    // one stopped it.
    bool Finish();

    // Fills up to size bytes and gives how many; 0 at the end, -1 when the
    // bytes cannot be read (the reader keeps why).
    using TReader = std::function<long(char* buffer, size_t size)>;
    // Instead of Feed and Finish: the whole document, asked of read as the
    // parser goes (which costs the parser far less than being fed). True
    // as Finish; a read that fails fails the pass.
    bool ParseAll(const TReader& read);

    // Feed passes a CDATA section of plain ASCII text over the parser
    // (same text, lines and verdict; far faster). Off: the parser reads
    // every byte, to compare with.
    void PassCdataOver(bool on) { passOn_ = on; }
    // The bytes of CDATA text passed over the parser so far.
    size_t PassedBytes() const { return passedBytes_; }

    // Frees the parser once the pass is over (Line() is 0 from then on).
    void Release();

    // An attribute of the element being started (valid inside OnStart
    // only), matched on its local name; empty when it has none.
    std::string Attribute(std::string_view localName) const;

    // The line the parser is at (inside a callback: of the element or text
    // reported); 0 before the document started.
    long Line() const;

    // Stops the pass with a reason (the first reason is kept).
    void Fail(const std::string& why);
    // True when the pass failed on the parser's finding or a limit (the
    // error names its line), false for a handler's reason.
    bool FailedInParser() const { return parserFailed_; }
    bool Failed() const { return failed_; }
    // Why the pass failed: the handler's reason or the parser's message
    // with its line.
    const std::string& Error() const { return error_; }

    // Internal: called from the parser's callbacks.
    void start(const char* name, const char* xsiType, const unsigned char** attributes, int count);
    void end(const char* name);
    void text(const char* data, int size);
    void parserError(int line, const char* message);
    int pull(char* buffer, int size);

private:
    bool ensureContext(const char* data, size_t size);
    void parsePiece(const char* data, size_t size);
    void feedPieces(const char* data, size_t size);
    void feedOrPass(const char* data, size_t size);
    size_t passCdata(const char* data, size_t size);
    void endPass(bool terminated);
    bool rawInput() const;
    void checkParser(int rc);

    TXmlHandler& handler_;
    xmlParserCtxt* ctxt_ = nullptr;
    TStartTagGuard guard_;
    const TReader* reader_ = nullptr;  // while ParseAll runs
    size_t pulled_ = 0;
    std::string pending_;  // the first bytes, until the encoding can be told
    int depth_ = -1;
    std::vector<std::string_view> openNames_;     // the open elements' names, as the parser holds them
    const unsigned char** attributes_ = nullptr;  // libxml2's 5-tuples of the element being started
    int attributeCount_ = 0;
    bool failed_ = false, finished_ = false, parserFailed_ = false;
    std::string error_;
    // A CDATA section of plain ASCII text is passed over the parser (which
    // takes it a few hundred bytes at a time): its text goes straight to
    // the handler and the parser sees the section with only its line
    // breaks. held_ keeps the bytes of a marker cut by a piece's end.
    bool passOn_ = true, passing_ = false;
    size_t swallow_ = 0;  // bytes of the parser's next text that stand in for passed text
    size_t passedBreaks_ = 0, passedBytes_ = 0;
    std::string held_;
};

}  // namespace taxdecl::check
