#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "check/f_XmlScanner.h"

namespace taxdecl::check {
namespace {

// Everything the handler is told, texts of one element joined, and the line
// at each element's end.
class TRecording final : public TXmlHandler {
public:
    std::string events;
    void OnStart(TXmlScanner&, std::string_view name, std::string_view, int depth) override {
        events += "<" + std::string(name) + "@" + std::to_string(depth);
    }
    void OnEnd(TXmlScanner& scanner, std::string_view name, int) override {
        events += "</" + std::string(name) + ":" + std::to_string(scanner.Line());
    }
    void OnText(TXmlScanner&, std::string_view text, int depth) override {
        if (events.empty() || events.back() != '"') events += "\"";
        else events.pop_back();
        events.append(text);
        events += "\"";
    }
};

struct TResult {
    bool ok;
    std::string events;
    std::string error;
    size_t passedBytes = 0;
};

// The parser alone: a document asked for by the parser is never passed over.
TResult pulled(const std::string& doc) {
    TRecording handler;
    TXmlScanner scanner(handler);
    size_t at = 0;
    bool ok = scanner.ParseAll([&](char* buffer, size_t size) -> long {
        size_t n = std::min(size, doc.size() - at);
        std::memcpy(buffer, doc.data() + at, n);
        at += n;
        return static_cast<long>(n);
    });
    return {ok, handler.events, scanner.Error()};
}

TResult fed(const std::string& doc, size_t piece, bool pass = true) {
    TRecording handler;
    TXmlScanner scanner(handler);
    scanner.PassCdataOver(pass);
    for (size_t off = 0; off < doc.size(); off += piece)
        scanner.Feed(doc.data() + off, std::min(piece, doc.size() - off));
    bool ok = scanner.Finish();
    return {ok, handler.events, scanner.Error(), scanner.PassedBytes()};
}

// A CDATA section passed over the parser gives the handler the same text and
// lines, and the document the same verdict and error, as the parser reading
// it itself, wherever the pieces are cut.
TEST(CdataPass, SameTextLinesAndVerdictAsTheParser) {
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const std::string big(5000, 'Q');
    struct TCase {
        const char* what;
        std::string doc;
        bool ok;
        bool passes = true;  // some of its text is passed over the parser
    };
    const std::vector<TCase> cases = {
        {"plain", decl + "<a>x<![CDATA[<b>text & more</b>]]>y</a>", true},
        {"line breaks, then a later line", decl + "<a><![CDATA[1\n2\n3]]>\n<b/>\n</a>", true},
        {"large", decl + "<a><![CDATA[" + big + "\n" + big + "]]><c>" + big + "</c></a>", true},
        {"CR LF line breaks", decl + "<a><![CDATA[1\r\n2\r3\r\n]]>\r\n<b/>\r\n</a>", true},
        {"CR LF, then a wrong end tag", decl + "<a><![CDATA[1\r\n2\r3\r\n]]>\r\n</b>", false},
        {"empty", decl + "<a><![CDATA[]]></a>", true, false},
        {"brackets before the end", decl + "<a><![CDATA[x]]]]]>y</a>", true},
        {"split end", decl + "<a><![CDATA[<i>]]]]><![CDATA[>]]></a>", true},
        {"two sections", decl + "<a><![CDATA[one]]><b><![CDATA[two]]></b></a>", true},
        {"no declaration", "<root><![CDATA[abc]]></root>", true},
        {"section within the first bytes", "<a><![CDATA[abc]]></a>", true, false},
        {"UTF-8 text", decl + "<a><![CDATA[ab\xe4\xb8\xad\xe6\x96\x87" + big + "]]></a>", true},
        {"marker in a comment", decl + "<a><!-- <![CDATA[ -->x</a>", true, false},
        {"marker in an instruction", decl + "<a><?p <![CDATA[ ?>x</a>", true, false},
        {"Latin-1 text", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a><![CDATA[ab\xe9]]></a>", true, false},
        {"Latin-1 plain", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a><![CDATA[abc]]></a>", true, false},
        {"control character", decl + "<a><![CDATA[ab\x01" "cd]]></a>", false},
        {"control character after a large text", decl + "<a><![CDATA[" + big + "\n\n\x02]]></a>", false},
        {"bad UTF-8", decl + "<a><![CDATA[ab\xff" "cd]]></a>", false},
        {"unterminated", decl + "<a><![CDATA[abc", false},
        {"unterminated, brackets", decl + "<a><![CDATA[abc]]", false},
        {"end marker only", decl + "<a>x]]>y</a>", false, false},
        {"marker in an attribute", decl + "<a b=\"<![CDATA[\">x</a>", false, false},
        {"wrong end tag after", decl + "<a><![CDATA[1\n2\n3\n]]>\n</b>", false},
        {"outside the root", decl + "<a/><![CDATA[x]]>", false, false},
    };
    for (const auto& c : cases) {
        TResult parser = pulled(c.doc);
        ASSERT_EQ(parser.ok, c.ok) << c.what << ": " << parser.error;
        for (size_t piece : {size_t{1}, size_t{2}, size_t{7}, size_t{300}, size_t{1} << 16}) {
            TResult passed = fed(c.doc, piece);
            TResult unpassed = fed(c.doc, piece, false);
            EXPECT_EQ(unpassed.ok, c.ok) << c.what << " in pieces of " << piece << ": " << unpassed.error;
            EXPECT_EQ(passed.ok, c.ok) << c.what << " in pieces of " << piece << ": " << passed.error;
            EXPECT_EQ(passed.passedBytes > 0, c.passes) << c.what << " in pieces of " << piece;
            EXPECT_EQ(unpassed.passedBytes, 0u);
            // (A section the parser refuses may reach the handler further, up to the bad byte.)
            if (c.ok) {
                EXPECT_EQ(passed.events, unpassed.events) << c.what << " in pieces of " << piece;
            }
            EXPECT_EQ(passed.error, unpassed.error) << c.what << " in pieces of " << piece;
            // (The parser asking for its bytes turns CR LF into LF; fed, it passes CR on.)
            if (c.ok && c.doc.find('\r') == std::string::npos) {
                EXPECT_EQ(passed.events, parser.events) << c.what << " in pieces of " << piece;
            }
        }
    }
}

// A handler that stops the pass inside a passed section stops it there.
TEST(CdataPass, HandlerStopsInsideASection) {
    class TStopper final : public TXmlHandler {
    public:
        size_t seen = 0;
        void OnStart(TXmlScanner&, std::string_view, std::string_view, int) override {}
        void OnEnd(TXmlScanner&, std::string_view, int) override {}
        void OnText(TXmlScanner& scanner, std::string_view text, int) override {
            seen += text.size();
            scanner.Fail("enough");
        }
    } handler;
    TXmlScanner scanner(handler);
    const std::string doc = "<a><![CDATA[" + std::string(100000, 'x') + "]]></a>";
    for (size_t off = 0; off < doc.size(); off += 1000) scanner.Feed(doc.data() + off, 1000);
    EXPECT_FALSE(scanner.Finish());
    EXPECT_EQ(scanner.Error(), "enough");
    EXPECT_LT(handler.seen, 2000u);
}

}  // namespace
}  // namespace taxdecl::check
