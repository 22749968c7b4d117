// A page read back the way a browser reads it (the HTML parser of the
// platform XML library), with the few lookups the page tests need.
#pragma once

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace taxdecl::test {

class THtmlPage {
public:
    explicit THtmlPage(const std::string& html)
        : doc_(htmlReadMemory(html.data(), static_cast<int>(html.size()), "page.html", "UTF-8",
                              HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING)) {}
    static THtmlPage FromFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return THtmlPage(text.str());
    }

    bool Ok() const { return doc_ != nullptr; }

    // Elements with the tag (and the class among their classes, when
    // given), in document order, below from (default: the whole page).
    std::vector<xmlNode*> All(const std::string& tag, const std::string& cls = "", xmlNode* from = nullptr) const {
        std::vector<xmlNode*> out;
        if (!doc_) return out;
        Collect(from ? from->children : xmlDocGetRootElement(doc_.get()), tag, cls, out);
        return out;
    }
    xmlNode* First(const std::string& tag, const std::string& cls = "", xmlNode* from = nullptr) const {
        auto all = All(tag, cls, from);
        return all.empty() ? nullptr : all.front();
    }

    static std::string Text(xmlNode* node) {
        if (!node) return {};
        xmlChar* v = xmlNodeGetContent(node);
        std::string out = v ? reinterpret_cast<const char*>(v) : "";
        xmlFree(v);
        return out;
    }
    static std::string Attr(xmlNode* node, const char* name) {
        xmlChar* v = node ? xmlGetProp(node, reinterpret_cast<const xmlChar*>(name)) : nullptr;
        std::string out = v ? reinterpret_cast<const char*>(v) : "";
        xmlFree(v);
        return out;
    }

    // The cell texts of each row of a table section ("thead", "tbody")
    // of the first table with the class.
    std::vector<std::vector<std::string>> Rows(const std::string& tableClass, const std::string& section) const {
        std::vector<std::vector<std::string>> rows;
        xmlNode* table = First("table", tableClass);
        xmlNode* part = table ? First(section, "", table) : nullptr;
        if (!part) return rows;
        for (xmlNode* tr : All("tr", "", part)) {
            std::vector<std::string> cells;
            for (xmlNode* c = tr->children; c; c = c->next)
                if (c->type == XML_ELEMENT_NODE) cells.push_back(Text(c));
            rows.push_back(cells);
        }
        return rows;
    }

private:
    struct TFree {
        void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
    };

    static bool HasClass(xmlNode* node, const std::string& cls) {
        std::istringstream classes(Attr(node, "class"));
        for (std::string c; classes >> c;)
            if (c == cls) return true;
        return false;
    }
    static void Collect(xmlNode* node, const std::string& tag, const std::string& cls, std::vector<xmlNode*>& out) {
        for (; node; node = node->next) {
            if (node->type == XML_ELEMENT_NODE && tag == reinterpret_cast<const char*>(node->name) &&
                (cls.empty() || HasClass(node, cls)))
                out.push_back(node);
            Collect(node->children, tag, cls, out);
        }
    }

    std::unique_ptr<xmlDoc, TFree> doc_;
};

}  // namespace taxdecl::test
