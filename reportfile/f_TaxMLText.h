// The text pieces every TaxML writer of a declaration package shares:
// escaping of values, the namespaces of the documents' root elements,
// elements, and the number forms TaxML writes.
#pragma once

#include <string>
#include <string_view>

#include "frame/f_Types.h"

namespace taxdecl {

inline constexpr const char* SchemaInstanceUri = "http://www.w3.org/2001/XMLSchema-instance";
// The namespaces when the host has no setting of its own for them (the
// host's defaults of TaxMLNamespace and ServiceNamespace).
inline constexpr const char* DefaultTaxMLNamespace = "http://www.taxauthority.example/dataspec/";
inline constexpr const char* DefaultServiceNamespace = "http://www.taxauthority.example/spec/";
inline constexpr const char* XmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
inline constexpr const char* CRLF = "\r\n";

// "&", "<", ">", '"' and "'" as entities (the host's escape).
std::string EscapeXmlText(std::string_view text);
// A value the layouts write unescaped: escaped as EscapeXmlText only when
// it holds "&", "<" or ">", so that every ordinary value (an apostrophe in
// a name too) keeps its exact bytes and no value can break a document.
std::string EscapeTaxMLText(std::string_view text);

// The configured namespaces, escaped for an attribute value.
std::string TaxMLNamespace();
std::string ServiceNamespace();
// ' xmlns="<ns>" xmlns:xsi="<schema instance>"' of an escaped namespace.
std::string NamespaceAttributes(std::string_view ns);
// ' xsi:schemaLocation="<ns><between><schemaFile>"' followed by
// NamespaceAttributes, of the TaxML namespace.
std::string SchemaAttributes(std::string_view between, std::string_view schemaFile);

// "<name>value</name>"; the value as it stands.
std::string Element(std::string_view name, std::string_view value);
void AppendElement(std::string& out, std::string_view name, std::string_view value);

// A stored date as "yyyy-MM-dd"; empty when the text holds no date.
std::string DateText(std::string_view stored);

// The shortest exact decimal of a rate in percent divided by 100
// ("3" -> "0.03", "20" -> "0.2", "2.5" -> "0.025", 0 -> "0").
std::string RateFractionText(Currency percent);

}  // namespace taxdecl
