/*
 * Wraps libxml2 for the typed configuration bindings: it loads or creates a document, checks its
 * root element, and reads or edits elements and attributes below it. LoadFile and ParseText go
 * through parseWith and, like NewDocument, end in Adopt, where the raw tree gets its shared owner.
 * Nodes are plain pointers into that tree and stay valid only while a TDocRef is held, so callers
 * keep the two together. TChildren stores no list: it walks the sibling chain on each call and
 * therefore sees edits at once.
 */
#include "config/f_ConfigXml.h"

#include <climits>
#include <stdexcept>

namespace taxdecl::configxml {
namespace {

// Messages stay off stderr and come back through the exception.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

template <class Read>
std::pair<TDocRef, xmlNodePtr> parseWith(Read&& read, const char* rootTag) {
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) throw std::runtime_error("创建XML解析器失败");
    xmlDocPtr raw = read(ctxt);
    std::string why;
    if (!raw) {
        // The error record belongs to the context, so its text is copied out before the context is
        // freed.
        const xmlError* e = xmlCtxtGetLastError(ctxt);
        why = e && e->message ? e->message : "unknown error";
        while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
    }
    xmlFreeParserCtxt(ctxt);
    if (!raw) throw std::runtime_error("解析配置文件出错：" + why);
    return Adopt(raw, rootTag);
}

}  // namespace

// An element in a namespace does not match even when its name does, so a default namespace on the
// root makes the whole document unrecognised.
bool IsElement(xmlNodePtr node, const char* tag) {
    return node && node->type == XML_ELEMENT_NODE && node->ns == nullptr && xmlStrEqual(node->name, X(tag));
}

// A missing attribute and an empty one both give empty text; callers cannot tell them apart here.
std::string Attribute(xmlNodePtr node, const char* name) {
    xmlChar* value = xmlGetNoNsProp(node, X(name));
    if (!value) return {};
    std::string out(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return out;
}

void SetAttribute(xmlNodePtr node, const char* name, const std::string& value) {
    if (!xmlSetProp(node, X(name), X(value.c_str()))) throw std::runtime_error("设置XML属性失败");
}

int32_t TChildren::Count() const {
    int32_t n = 0;
    for (xmlNodePtr c = parent_->children; c; c = c->next)
        if (IsElement(c, tag_)) ++n;
    return n;
}

xmlNodePtr TChildren::At(int32_t index) const {
    if (index < 0) return nullptr;
    // The tag is tested first, so index drops only on matching elements. With children A, B, A and
    // index 1, the first A lowers it to 0, B leaves it alone and the second A is returned.
    for (xmlNodePtr c = parent_->children; c; c = c->next)
        if (IsElement(c, tag_) && index-- == 0) return c;
    return nullptr;
}

xmlNodePtr TChildren::Get(int32_t index) const {
    xmlNodePtr node = At(index);
    if (!node) throw std::out_of_range("列表索引越界(" + std::to_string(index) + ")");
    return node;
}

xmlNodePtr TChildren::Append() const {
    xmlNodePtr node = xmlNewChild(parent_, nullptr, X(tag_), nullptr);
    if (!node) throw std::runtime_error("创建XML节点失败");
    return node;
}

xmlNodePtr TChildren::InsertAt(int32_t index) const {
    // Index 0 on an empty list also lands here. Other bad indexes throw in Get, before a node
    // exists that would need freeing.
    if (index == Count()) return Append();
    xmlNodePtr before = Get(index);
    xmlNodePtr node = xmlNewDocNode(parent_->doc, nullptr, X(tag_), nullptr);
    if (!node) throw std::runtime_error("创建XML节点失败");
    if (!xmlAddPrevSibling(before, node)) {
        // An unlinked node belongs to no tree, so freeing the document would not free it.
        xmlFreeNode(node);
        throw std::runtime_error("插入XML节点失败");
    }
    return node;
}

std::pair<TDocRef, xmlNodePtr> Adopt(xmlDocPtr raw, const char* rootTag) {
    // Ownership is taken before the checks, so that the throws below free the tree; callers must
    // not free raw afterwards.
    auto doc = std::make_shared<TXmlDocument>(raw);
    // The files need no document type; refusing one keeps entity
    // definitions (and their expansion on read) out altogether.
    if (raw->intSubset || raw->extSubset) throw std::runtime_error("配置文件不允许包含文档类型定义(DOCTYPE)");
    xmlNodePtr root = xmlDocGetRootElement(raw);
    if (!IsElement(root, rootTag)) throw std::runtime_error(std::string("配置文件的根元素不是") + rootTag);
    return {std::move(doc), root};
}

std::pair<TDocRef, xmlNodePtr> LoadFile(const std::string& fileName, const char* rootTag) {
    return parseWith(
        [&](xmlParserCtxtPtr ctxt) { return xmlCtxtReadFile(ctxt, fileName.c_str(), nullptr, kParseOptions); },
        rootTag);
}

std::pair<TDocRef, xmlNodePtr> ParseText(const std::string& text, const char* url, const char* rootTag) {
    // The parser takes the length as an int, which the cast below would otherwise cut short.
    if (text.size() > static_cast<size_t>(INT32_MAX)) throw std::runtime_error("配置文件过大");
    return parseWith(
        [&](xmlParserCtxtPtr ctxt) {
            return xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), url, nullptr, kParseOptions);
        },
        rootTag);
}

std::pair<TDocRef, xmlNodePtr> NewDocument(const char* rootTag) {
    xmlDocPtr raw = xmlNewDoc(X("1.0"));
    if (!raw) throw std::runtime_error("创建XML文档失败");
    xmlNodePtr root = xmlNewDocNode(raw, nullptr, X(rootTag), nullptr);
    if (!root) {
        xmlFreeDoc(raw);
        throw std::runtime_error("创建XML节点失败");
    }
    xmlDocSetRootElement(raw, root);
    return Adopt(raw, rootTag);
}

}  // namespace taxdecl::configxml
