// The authority's feedback documents as the library reads them: parsed
// without network access, DTD loading or entity substitution, a document
// type refused altogether; "child" and "rows" always mean element
// children, so indentation between elements changes nothing. Private to
// declare/.
#pragma once

#include <libxml/tree.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/f_Types.h"

namespace taxdecl::declare {

class TFeedbackDocument {
public:
    TFeedbackDocument() = default;
    ~TFeedbackDocument();
    TFeedbackDocument(const TFeedbackDocument&) = delete;
    TFeedbackDocument& operator=(const TFeedbackDocument&) = delete;

    // Reads the file in the encoding it declares (UTF-8 when it declares
    // none). False with the reason when the file cannot be read, is not
    // well formed, or holds a document type.
    bool Load(const std::string& path, std::string& why);
    // The document element; null before a successful Load.
    xmlNodePtr Root() const;

private:
    xmlDocPtr FDoc = nullptr;
};

// The first element child; null when there is none.
xmlNodePtr FirstElement(xmlNodePtr parent);
// The element children in document order.
std::vector<xmlNodePtr> Elements(xmlNodePtr parent);
// The first element child of exactly that name; null when there is none.
xmlNodePtr ChildElement(xmlNodePtr parent, const char* name);
std::string ElementName(xmlNodePtr node);
// The text of the first element child of that name, trimmed; empty when
// there is none.
std::string ChildText(xmlNodePtr parent, const char* name);

// A decimal integer (blanks around it allowed); 0 for any other text.
int32_t IntegerOrZero(const std::string& text);
// A decimal amount in yuan, read exactly: an optional sign, digits and an
// optional fraction; digits past the fourth decimal are dropped. nullopt
// for anything else (exponents, separators, empty text) or a value too
// large for Currency.
std::optional<Currency> ParseTruncatedAmount(std::string_view text);

}  // namespace taxdecl::declare
