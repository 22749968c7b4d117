/*
 * Checks the limits TXmlScanner sets on a start tag, 256 attributes and 65536 bytes, and that
 * other markup and text do not count towards them. Two helpers run a whole document through a
 * counting handler: scan pushes pieces with Feed and then calls Finish, while pull lets ParseAll
 * ask for bytes through a callback. Both return the same TScan, so the tests can expect the same
 * error texts from either way. Time bounds catch work that grows much faster than the input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "check/f_XmlScanner.h"

namespace taxdecl::check {
namespace {

class TCounting final : public TXmlHandler {
public:
    long elements = 0;
    void OnStart(TXmlScanner&, std::string_view, std::string_view, int) override { ++elements; }
    void OnEnd(TXmlScanner&, std::string_view, int) override {}
    void OnText(TXmlScanner&, std::string_view, int) override {}
};

// Holds its own copy of the error text, so a result can outlive the scanner it came from.
struct TScan {
    bool ok;
    std::string error;
    long elements;
};

// Asked for by the parser, at most piece bytes a time.
TScan pull(const std::string& doc, size_t piece = 4000) {
    TCounting handler;
    TXmlScanner scanner(handler);
    size_t at = 0;
    bool ok = scanner.ParseAll([&](char* buffer, size_t size) -> long {
        // The smallest of the parser's buffer, the piece size and what is left. With a large
        // enough buffer, 10000 bytes arrive as 4000, 4000, 2000 and then 0, which marks the end.
        size_t n = std::min({size, piece, doc.size() - at});
        std::memcpy(buffer, doc.data() + at, n);
        at += n;
        return static_cast<long>(n);
    });
    return {ok, scanner.Error(), handler.elements};
}

// Fed in pieces of the given size, so markers and tags cross piece ends.
TScan scan(const std::string& doc, size_t piece = 1 << 16) {
    TCounting handler;
    TXmlScanner scanner(handler);
    // Feeding goes on after a refusal, so the scanner has to hold its error until Finish. An empty
    // document feeds nothing.
    for (size_t off = 0; off < doc.size(); off += piece)
        scanner.Feed(doc.data() + off, std::min(piece, doc.size() - off));
    bool ok = scanner.Finish();
    return {ok, scanner.Error(), handler.elements};
}

std::string attributes(size_t count) {
    std::string out;
    // The names differ (a0, a1, ...) because a repeated attribute would be an XML error of its
    // own.
    for (size_t i = 0; i < count; ++i) out += " a" + std::to_string(i) + "=\"v\"";
    return out;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

TEST(StartTagLimits, FourHundredThousandAttributesAreRefusedBeforeParsing) {
    const std::string doc = "<?xml version=\"1.0\"?>\n<service>\n<head" + attributes(400000) + "/></service>";
    auto started = std::chrono::steady_clock::now();
    TScan r = scan(doc);
    EXPECT_LT(seconds(started), 2.0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "第3行：元素的属性超过256个，不予接收");
    EXPECT_LE(r.elements, 1);  // the head was never handed on
}

TEST(StartTagLimits, ManyAttributesOverManyElementsStayLinear) {
    // 400,000 attributes in 200,000 elements of two each: accepted, quickly.
    std::string doc = "<r>";
    // Each element is 16 bytes, so pieces of 1000 bytes often end inside a tag. The root makes the
    // count 200001.
    for (int i = 0; i < 200000; ++i) doc += "<e a=\"1\" b='2'/>";
    doc += "</r>";
    auto started = std::chrono::steady_clock::now();
    TScan r = scan(doc, 1000);
    EXPECT_LT(seconds(started), 5.0);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.elements, 200001);
}

TEST(StartTagLimits, LongStartTagIsRefused) {
    // One attribute only, so the length limit alone can refuse it.
    const std::string doc = "<r>\n\n<e a=\"" + std::string(70000, 'x') + "\"/></r>";
    TScan r = scan(doc, 777);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "第3行：开始标签超过65536字节，不予接收");
}

TEST(StartTagLimits, OnlyStartTagsCount) {
    // 300 attributes and 70000 bytes each exceed a limit, so a case fails if its markup is taken
    // for a start tag. The first case instead sits exactly on 256, which is still allowed.
    const std::string many = attributes(300);  // above the limit wherever it would count
    const std::string big(70000, 'x');
    struct TCase {
        const char* what;
        std::string doc;
    } cases[] = {
        {"at the limit", "<r" + attributes(256) + "/>"},
        {"CDATA section", "<r><![CDATA[<e" + many + "> ]] ]]] ]>" + big + "]]]></r>"},
        {"comment", "<r><!-- <e" + many + "> - " + big + " --></r>"},
        {"processing instruction", "<?pi <e" + many + "> ? " + big + "?" "?><r/>"},
        {"text", "<r>" + big + "a=b=c" + "</r>"},
        {"quoted '>' and '='", "<r a=\"x>y=z\" b='=>'><e/></r>"},
        {"end tags", "<r><e></e ></r>"},
    };
    for (const auto& c : cases) {
        for (size_t piece : {size_t{1}, size_t{3}, size_t{4096}}) {
            // Documents above 20000 bytes skip the one-byte run; 3 is then the smallest piece that
            // cuts their markers.
            if (piece == 1 && c.doc.size() > 20000) continue;
            TScan r = scan(c.doc, piece);
            EXPECT_TRUE(r.ok) << c.what << " in pieces of " << piece << ": " << r.error;
        }
    }
}

TEST(StartTagLimits, TheParserAskingForBytesMeetsTheSameLimits) {
    struct TCase {
        std::string doc;
        bool ok;
        std::string error;
    } cases[] = {
        {"<?xml version=\"1.0\"?>\n<r>\n<e" + attributes(400000) + "/></r>", false,
         "第3行：元素的属性超过256个，不予接收"},
        {"<r>\n<e a=\"" + std::string(70000, 'x') + "\"/></r>", false, "第2行：开始标签超过65536字节，不予接收"},
        {"", false, "文档为空"},
        {"<r><![CDATA[<e" + attributes(300) + ">]]><e a='1'/></r>", true, ""},
    };
    for (const auto& c : cases) {
        auto started = std::chrono::steady_clock::now();
        TScan r = pull(c.doc);
        EXPECT_LT(seconds(started), 2.0);
        EXPECT_EQ(r.ok, c.ok) << r.error;
        EXPECT_EQ(r.error, c.error);
    }
    // A mismatched end tag is an ordinary parse error. Only its line prefix is compared, as the
    // rest of the text is the parser's.
    TScan broken = pull("<r>\n<e></f></r>");
    EXPECT_FALSE(broken.ok);
    EXPECT_EQ(broken.error.rfind("第2行：", 0), 0u) << broken.error;
}

TEST(StartTagLimits, DoctypeIsStillRefusedForItself) {
    TScan r = scan("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"b\">]><r>&a;</r>");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("DOCTYPE"), std::string::npos) << r.error;
}

}  // namespace
}  // namespace taxdecl::check
