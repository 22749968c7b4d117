// A feedback document of the authority as the library reads it: parsed
// without network, DTD or entities, then walked the way the sections read
// their rows (element children, texts, numbers and amounts).
#include <cstddef>
#include <cstdint>
#include <string>

#include "declare/f_FeedbackDocument.h"
#include "fuzz/f_FuzzSupport.h"

using namespace taxdecl::declare;

namespace {

void Walk(xmlNodePtr node, int depth) {
    if (!node || depth > 64) return;
    for (xmlNodePtr child : Elements(node)) {
        const std::string name = ElementName(child);
        const std::string text = ChildText(node, name.c_str());
        IntegerOrZero(text);
        ParseTruncatedAmount(text);
        ChildElement(node, name.c_str());
        Walk(child, depth + 1);
    }
    FirstElement(node);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::TInputFile file(data, size);
    TFeedbackDocument doc;
    std::string why;
    if (doc.Load(file.Path(), why)) Walk(doc.Root(), 0);
    return 0;
}
