// The XML tree under both configuration files' bindings: the parsed
// document the node objects share, element and attribute access, the child
// lists, and safe loading (no network, no DTD, no entities, no DOCTYPE).
#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdint>
#include <memory>
#include <string>

namespace taxdecl::configxml {

// Owns the parsed tree; every node object holds a share of it.
struct TXmlDocument {
    explicit TXmlDocument(xmlDocPtr d) : doc(d) {}
    ~TXmlDocument() { xmlFreeDoc(doc); }
    TXmlDocument(const TXmlDocument&) = delete;
    TXmlDocument& operator=(const TXmlDocument&) = delete;
    xmlDocPtr doc;
};
using TDocRef = std::shared_ptr<TXmlDocument>;

inline const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

bool IsElement(xmlNodePtr node, const char* tag);
std::string Attribute(xmlNodePtr node, const char* name);
// Throws when the tree cannot take the value.
void SetAttribute(xmlNodePtr node, const char* name, const std::string& value);

// The child elements named tag, in document order.
class TChildren {
public:
    TChildren(xmlNodePtr parent, const char* tag) : parent_(parent), tag_(tag) {}
    int32_t Count() const;
    // Null when index is past the last one.
    xmlNodePtr At(int32_t index) const;
    // Throws std::out_of_range when index is past the last one.
    xmlNodePtr Get(int32_t index) const;
    xmlNodePtr Append() const;
    xmlNodePtr InsertAt(int32_t index) const;

private:
    xmlNodePtr parent_;
    const char* tag_;
};

// The document shared, its root checked to be rootTag; throws (freeing raw)
// on a document type or another root.
std::pair<TDocRef, xmlNodePtr> Adopt(xmlDocPtr raw, const char* rootTag);
// A file or a text parsed without network, DTD loading or entity
// substitution; throws "解析配置文件出错：" with the parser's reason.
std::pair<TDocRef, xmlNodePtr> LoadFile(const std::string& fileName, const char* rootTag);
std::pair<TDocRef, xmlNodePtr> ParseText(const std::string& text, const char* url, const char* rootTag);
// An empty document with its root element.
std::pair<TDocRef, xmlNodePtr> NewDocument(const char* rootTag);

}  // namespace taxdecl::configxml
