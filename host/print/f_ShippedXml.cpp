/*
 * Loads a small XML file into an owned libxml2 document and offers lookups on its nodes.
 * LoadShippedXml checks the document type and the root name before handing the document over.
 * Nodes found through XmlChild belong to that document, so it must outlive them.
 */
#include "host/print/f_ShippedXml.h"

#include <libxml/parser.h>

#include <stdexcept>

#include "host/print/f_HtmlPage.h"

namespace taxdecl::host {
namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

}  // namespace

TXmlDocPtr LoadShippedXml(const std::string& path, const std::string& kind, const char* root) {
    std::string text = ReadShippedFile(path, kind);
    auto fail = [&](const std::string& why) { return std::runtime_error(kind + "格式错误：" + path + "：" + why); };
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) throw fail("创建XML解析器失败");
    xmlDoc* raw = xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), path.c_str(), nullptr,
                                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    std::string why;
    if (!raw) {
        // The error belongs to the parser context, so its message is copied before the context is
        // freed; libxml2 ends messages with a line break, which is cut off.
        const xmlError* e = xmlCtxtGetLastError(ctxt);
        why = e && e->message ? e->message : "无法解析";
        while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
    }
    xmlFreeParserCtxt(ctxt);
    if (!raw) throw fail(why);
    // Owned from here on, so the throws below free the document.
    TXmlDocPtr doc(raw);
    // No document type: entity definitions never come in.
    if (raw->intSubset || raw->extSubset) throw fail("不允许包含文档类型定义(DOCTYPE)");
    if (!IsXmlElement(xmlDocGetRootElement(raw), root)) throw fail(std::string("根元素应为") + root);
    return doc;
}

bool IsXmlElement(xmlNode* node, const char* name) {
    return node && node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, X(name)) == 0;
}

std::string XmlAttr(xmlNode* node, const char* name, const std::string& fallback) {
    // Tells an absent attribute, which gives the fallback, from an empty one, which gives empty
    // text.
    if (!node || !xmlHasProp(node, X(name))) return fallback;
    xmlChar* v = xmlGetProp(node, X(name));
    std::string out = v ? reinterpret_cast<const char*>(v) : "";
    xmlFree(v);
    return out;
}

std::string XmlText(xmlNode* node) {
    if (!node) return {};
    // libxml2 returns an allocated copy that includes the text of nested elements; it must be
    // released with xmlFree.
    xmlChar* v = xmlNodeGetContent(node);
    std::string out = v ? reinterpret_cast<const char*>(v) : "";
    xmlFree(v);
    return out;
}

xmlNode* XmlChild(xmlNode* node, const char* name) {
    for (xmlNode* c = node ? node->children : nullptr; c; c = c->next)
        if (IsXmlElement(c, name)) return c;
    return nullptr;
}

}  // namespace taxdecl::host
