// The XML files shipped beside the program (report definition, printer
// settings): parsed whole without network access, DTD or entities.
#pragma once

#include <libxml/tree.h>

#include <memory>
#include <string>

namespace taxdecl::host {

struct TXmlDocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using TXmlDocPtr = std::unique_ptr<xmlDoc, TXmlDocFree>;

// The document of the file, its root element named root. std::runtime_error
// "<kind>不存在：path" for a missing file, "<kind>格式错误：path：reason"
// for anything else.
TXmlDocPtr LoadShippedXml(const std::string& path, const std::string& kind, const char* root);

// The attribute's value; fallback when the attribute is absent.
std::string XmlAttr(xmlNode* node, const char* name, const std::string& fallback = "");
// The element's text content.
std::string XmlText(xmlNode* node);
// The first child element with the name, or null.
xmlNode* XmlChild(xmlNode* node, const char* name);
bool IsXmlElement(xmlNode* node, const char* name);

}  // namespace taxdecl::host
