#include "config/f_AmendDeclareConfig.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdint>
#include <memory>
#include <stdexcept>

#include "frame/f_Convert.h"

namespace taxdecl {
namespace {

constexpr const char* kRootTag = "AmendDeclareConfig";
constexpr const char* kTablesTag = "Tables";
constexpr const char* kTableTag = "Table";

// Owns the parsed tree; every node object holds a share of it.
struct TXmlDocument {
    explicit TXmlDocument(xmlDocPtr d) : doc(d) {}
    ~TXmlDocument() { xmlFreeDoc(doc); }
    TXmlDocument(const TXmlDocument&) = delete;
    TXmlDocument& operator=(const TXmlDocument&) = delete;
    xmlDocPtr doc;
};
using TDocRef = std::shared_ptr<TXmlDocument>;

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

bool IsElement(xmlNodePtr node, const char* tag) {
    return node && node->type == XML_ELEMENT_NODE && node->ns == nullptr && xmlStrEqual(node->name, X(tag));
}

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

// The child elements named tag, in document order.
class TChildren {
public:
    TChildren(xmlNodePtr parent, const char* tag) : parent_(parent), tag_(tag) {}

    int32_t Count() const {
        int32_t n = 0;
        for (xmlNodePtr c = parent_->children; c; c = c->next)
            if (IsElement(c, tag_)) ++n;
        return n;
    }
    xmlNodePtr Get(int32_t index) const {
        if (index >= 0)
            for (xmlNodePtr c = parent_->children; c; c = c->next)
                if (IsElement(c, tag_) && index-- == 0) return c;
        throw std::out_of_range("列表索引越界(" + std::to_string(index) + ")");
    }
    xmlNodePtr Append() const {
        xmlNodePtr node = xmlNewChild(parent_, nullptr, X(tag_), nullptr);
        if (!node) throw std::runtime_error("创建XML节点失败");
        return node;
    }
    xmlNodePtr InsertAt(int32_t index) const {
        if (index == Count()) return Append();
        xmlNodePtr before = Get(index);
        xmlNodePtr node = xmlNewDocNode(parent_->doc, nullptr, X(tag_), nullptr);
        if (!node) throw std::runtime_error("创建XML节点失败");
        if (!xmlAddPrevSibling(before, node)) {
            xmlFreeNode(node);
            throw std::runtime_error("插入XML节点失败");
        }
        return node;
    }

private:
    xmlNodePtr parent_;
    const char* tag_;
};

class TXMLTableType final : public TInterfaced<IXMLTableType> {
public:
    TXMLTableType(TDocRef doc, xmlNodePtr node) : doc_(std::move(doc)), node_(node) {}
    std::string GetNAME() override { return Attribute(node_, "NAME"); }
    std::string GetDISPLAY() override { return Attribute(node_, "DISPLAY"); }
    std::string GetBKTABLE() override { return Attribute(node_, "BKTABLE"); }
    std::string GetCBBZ() override { return Attribute(node_, "CBBZ"); }
    void SetNAME(const std::string& value) override { SetAttribute(node_, "NAME", value); }
    void SetDISPLAY(const std::string& value) override { SetAttribute(node_, "DISPLAY", value); }
    void SetBKTABLE(const std::string& value) override { SetAttribute(node_, "BKTABLE", value); }
    void SetCBBZ(const std::string& value) override { SetAttribute(node_, "CBBZ", value); }

private:
    TDocRef doc_;
    xmlNodePtr node_;
};

class TXMLTablesType final : public TInterfaced<IXMLTablesType> {
public:
    TXMLTablesType(TDocRef doc, xmlNodePtr node) : doc_(std::move(doc)), node_(node) {}
    std::string GetBBLB() override { return Attribute(node_, "BBLB"); }
    ComPtr<IXMLTableType> GetTable(int32_t index) override { return Bind(Tables().Get(index)); }
    void SetBBLB(const std::string& value) override { SetAttribute(node_, "BBLB", value); }
    ComPtr<IXMLTableType> Add() override { return Bind(Tables().Append()); }
    ComPtr<IXMLTableType> Insert(int32_t index) override { return Bind(Tables().InsertAt(index)); }
    int32_t Count() override { return Tables().Count(); }

private:
    TChildren Tables() const { return TChildren(node_, kTableTag); }
    ComPtr<IXMLTableType> Bind(xmlNodePtr node) { return MakeCom<TXMLTableType>(doc_, node); }
    TDocRef doc_;
    xmlNodePtr node_;
};

class TXMLAmendDeclareConfigType final : public TInterfaced<IXMLAmendDeclareConfigType> {
public:
    TXMLAmendDeclareConfigType(TDocRef doc, xmlNodePtr node) : doc_(std::move(doc)), node_(node) {}
    ComPtr<IXMLTablesType> GetTables(int32_t index) override { return Bind(Entries().Get(index)); }
    ComPtr<IXMLTablesType> Add() override { return Bind(Entries().Append()); }
    ComPtr<IXMLTablesType> Insert(int32_t index) override { return Bind(Entries().InsertAt(index)); }
    int32_t Count() override { return Entries().Count(); }

private:
    TChildren Entries() const { return TChildren(node_, kTablesTag); }
    ComPtr<IXMLTablesType> Bind(xmlNodePtr node) { return MakeCom<TXMLTablesType>(doc_, node); }
    TDocRef doc_;
    xmlNodePtr node_;
};

// No network, no DTD loading, no entity substitution; messages stay off
// stderr and come back through the exception.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

ComPtr<IXMLAmendDeclareConfigType> BindDocument(xmlDocPtr raw) {
    auto doc = std::make_shared<TXmlDocument>(raw);
    // The file needs no document type; refusing one keeps entity
    // definitions (and their expansion on read) out altogether.
    if (raw->intSubset || raw->extSubset) throw std::runtime_error("配置文件不允许包含文档类型定义(DOCTYPE)");
    xmlNodePtr root = xmlDocGetRootElement(raw);
    if (!IsElement(root, kRootTag)) throw std::runtime_error("配置文件的根元素不是AmendDeclareConfig");
    return MakeCom<TXMLAmendDeclareConfigType>(std::move(doc), root);
}

template <class Read>
ComPtr<IXMLAmendDeclareConfigType> ParseWith(Read&& read) {
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) throw std::runtime_error("创建XML解析器失败");
    xmlDocPtr raw = read(ctxt);
    std::string why;
    if (!raw) {
        const xmlError* e = xmlCtxtGetLastError(ctxt);
        why = e && e->message ? e->message : "unknown error";
        while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
    }
    xmlFreeParserCtxt(ctxt);
    if (!raw) throw std::runtime_error("解析配置文件出错：" + why);
    return BindDocument(raw);
}

}  // namespace

ComPtr<IXMLAmendDeclareConfigType> LoadAmendDeclareConfig(const std::string& fileName) {
    return ParseWith(
        [&](xmlParserCtxtPtr ctxt) { return xmlCtxtReadFile(ctxt, fileName.c_str(), nullptr, kParseOptions); });
}

ComPtr<IXMLAmendDeclareConfigType> ParseAmendDeclareConfig(const std::string& text) {
    if (text.size() > static_cast<size_t>(INT32_MAX)) throw std::runtime_error("配置文件过大");
    return ParseWith([&](xmlParserCtxtPtr ctxt) {
        return xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), "AmendDeclareConfig.xml", nullptr,
                                 kParseOptions);
    });
}

ComPtr<IXMLAmendDeclareConfigType> NewAmendDeclareConfig() {
    xmlDocPtr raw = xmlNewDoc(X("1.0"));
    if (!raw) throw std::runtime_error("创建XML文档失败");
    xmlNodePtr root = xmlNewDocNode(raw, nullptr, X(kRootTag), nullptr);
    if (!root) {
        xmlFreeDoc(raw);
        throw std::runtime_error("创建XML节点失败");
    }
    xmlDocSetRootElement(raw, root);
    return BindDocument(raw);
}

bool TablePartitioned(std::string_view cbbz) { return !SameText(cbbz, "FALSE"); }

}  // namespace taxdecl
