/*
 * Loads one feedback file into a libxml2 tree and reads elements, texts, integers and amounts from
 * it. Root gives a node only after a successful Load; the node helpers start from there and accept
 * null, so lookups can be chained without checks. The nodes belong to the TFeedbackDocument and
 * end with it or at its next Load.
 */
#include "declare/f_FeedbackDocument.h"

#include <libxml/parser.h>

#include <cctype>
#include <climits>

#include "frame/f_Convert.h"

namespace taxdecl::declare {
namespace {

// No network, no DTD loading, no entity substitution (XML_PARSE_NOENT is
// left out on purpose); messages stay off stderr.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

std::string LastParseError(xmlParserCtxtPtr ctxt) {
    const xmlError* e = xmlCtxtGetLastError(ctxt);
    std::string why = e && e->message ? e->message : "unknown error";
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
    return why;
}

}  // namespace

TFeedbackDocument::~TFeedbackDocument() {
    if (FDoc) xmlFreeDoc(FDoc);
}

bool TFeedbackDocument::Load(const std::string& path, std::string& why) {
    // The old tree goes first, so after a failed Load Root is null and does not show the previous
    // file.
    if (FDoc) {
        xmlFreeDoc(FDoc);
        FDoc = nullptr;
    }
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) {
        why = "创建XML解析器失败";
        return false;
    }
    xmlDocPtr doc = xmlCtxtReadFile(ctxt, path.c_str(), nullptr, kParseOptions);
    // The error belongs to the context, so its text is copied before the context is freed.
    if (!doc) why = LastParseError(ctxt);
    xmlFreeParserCtxt(ctxt);
    if (!doc) return false;
    // Feedback needs no document type; refusing one keeps entity
    // definitions, and their expansion, out altogether.
    if (doc->intSubset || doc->extSubset) {
        xmlFreeDoc(doc);
        why = "反馈文件不允许包含文档类型定义(DOCTYPE)";
        return false;
    }
    if (!xmlDocGetRootElement(doc)) {
        xmlFreeDoc(doc);
        why = "反馈文件没有根元素";
        return false;
    }
    // The object takes ownership only here; each refusal above frees doc itself.
    FDoc = doc;
    return true;
}

xmlNodePtr TFeedbackDocument::Root() const { return FDoc ? xmlDocGetRootElement(FDoc) : nullptr; }

xmlNodePtr FirstElement(xmlNodePtr parent) {
    for (xmlNodePtr n = parent ? parent->children : nullptr; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE) return n;
    return nullptr;
}

std::vector<xmlNodePtr> Elements(xmlNodePtr parent) {
    std::vector<xmlNodePtr> out;
    for (xmlNodePtr n = parent ? parent->children : nullptr; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE) out.push_back(n);
    return out;
}

std::string ElementName(xmlNodePtr node) {
    return node && node->name ? std::string(reinterpret_cast<const char*>(node->name)) : std::string();
}

xmlNodePtr ChildElement(xmlNodePtr parent, const char* name) {
    for (xmlNodePtr n : Elements(parent))
        if (ElementName(n) == name) return n;
    return nullptr;
}

std::string ChildText(xmlNodePtr parent, const char* name) {
    xmlNodePtr child = ChildElement(parent, name);
    if (!child) return {};
    // xmlNodeGetContent returns a copy that must be freed here; it includes the text of nested
    // elements.
    xmlChar* content = xmlNodeGetContent(child);
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    if (content) xmlFree(content);
    return TrimText(text);
}

int32_t IntegerOrZero(const std::string& text) {
    int64_t v = 0;
    std::string t = TrimText(text);
    // Only plain decimal: the authority writes codes as digits.
    for (size_t i = 0; i < t.size(); ++i)
        if (!(std::isdigit(static_cast<unsigned char>(t[i])) || (i == 0 && (t[i] == '-' || t[i] == '+')))) return 0;
    // 0 also stands for text that is no number or does not fit 32 bits, so a caller cannot tell
    // those from a real 0.
    return ParseIntegerText(t, INT32_MIN, INT32_MAX, v) == TParseStatus::Ok ? static_cast<int32_t>(v) : 0;
}

std::optional<Currency> ParseTruncatedAmount(std::string_view text) {
    std::string t = TrimText(text);
    size_t i = 0;
    bool negative = false;
    // The sign is kept apart because "-0.5" has a whole part of 0, which could not carry it.
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
    __int128 whole = 0;
    int digits = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, ++digits) {
        whole = whole * 10 + (t[i] - '0');
        // Testing after each digit keeps whole small, so even a very long run of digits cannot
        // overflow it.
        if (whole > static_cast<__int128>(INT64_MAX / Currency::Scale)) return std::nullopt;
    }
    int64_t fraction = 0;
    int decimals = 0;
    if (i < t.size() && t[i] == '.') {
        for (++i; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, ++decimals)
            if (decimals < 4) fraction = fraction * 10 + (t[i] - '0');
    }
    // ".5" and "5." pass; a lone "." or sign does not, nor does text left over after the number.
    if (i != t.size() || (digits == 0 && decimals == 0)) return std::nullopt;
    // Pads to four decimals: "1.5" gives 5 and then 5000, while "12.34567" already stands at 3456.
    for (int k = decimals; k < 4; ++k) fraction *= 10;
    __int128 scaled = whole * Currency::Scale + fraction;
    // With whole at its limit, adding fraction can still pass INT64_MAX.
    if (scaled > static_cast<__int128>(INT64_MAX)) return std::nullopt;
    return Currency::FromScaled(static_cast<int64_t>(negative ? -scaled : scaled));
}

}  // namespace taxdecl::declare
