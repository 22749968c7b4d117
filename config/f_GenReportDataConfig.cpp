#include "config/f_GenReportDataConfig.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace taxdecl {
namespace {

constexpr const char* kRootTag = "GenReportDatas";
constexpr const char* kDataTag = "GenReportData";
constexpr const char* kFieldTag = "GenReportDataField";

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
    return node && node->type == XML_ELEMENT_NODE && node->ns == nullptr &&
           xmlStrEqual(node->name, X(tag));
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
    // Null when index is past the last one.
    xmlNodePtr At(int32_t index) const {
        if (index < 0) return nullptr;
        for (xmlNodePtr c = parent_->children; c; c = c->next)
            if (IsElement(c, tag_) && index-- == 0) return c;
        return nullptr;
    }
    xmlNodePtr Get(int32_t index) const {
        xmlNodePtr node = At(index);
        if (!node) throw std::out_of_range("列表索引越界(" + std::to_string(index) + ")");
        return node;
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

class TXMLGenReportDataFieldType final : public TInterfaced<IXMLGenReportDataFieldType> {
public:
    TXMLGenReportDataFieldType(TDocRef doc, xmlNodePtr node) : doc_(std::move(doc)), node_(node) {}
    std::string GetNAME() override { return Attribute(node_, "NAME"); }
    std::string GetTOFIELD() override { return Attribute(node_, "TOFIELD"); }
    void SetNAME(const std::string& value) override { SetAttribute(node_, "NAME", value); }
    void SetTOFIELD(const std::string& value) override { SetAttribute(node_, "TOFIELD", value); }

private:
    TDocRef doc_;
    xmlNodePtr node_;
};

class TXMLGenReportDataType final : public TInterfaced<IXMLGenReportDataType> {
public:
    TXMLGenReportDataType(TDocRef doc, xmlNodePtr node) : doc_(std::move(doc)), node_(node) {}
    std::string GetTABLE() override { return Attribute(node_, "TABLE"); }
    std::string GetDISPLAY() override { return Attribute(node_, "DISPLAY"); }
    std::string GetSBTABLE() override { return Attribute(node_, "SBTABLE"); }
    ComPtr<IXMLGenReportDataFieldType> GetGenReportDataField(int32_t index) override {
        return Bind(Fields().Get(index));
    }
    void SetTABLE(const std::string& value) override { SetAttribute(node_, "TABLE", value); }
    void SetDISPLAY(const std::string& value) override { SetAttribute(node_, "DISPLAY", value); }
    void SetSBTABLE(const std::string& value) override { SetAttribute(node_, "SBTABLE", value); }
    ComPtr<IXMLGenReportDataFieldType> Add() override { return Bind(Fields().Append()); }
    ComPtr<IXMLGenReportDataFieldType> Insert(int32_t index) override { return Bind(Fields().InsertAt(index)); }
    int32_t Count() override { return Fields().Count(); }

private:
    TChildren Fields() const { return TChildren(node_, kFieldTag); }
    ComPtr<IXMLGenReportDataFieldType> Bind(xmlNodePtr node) {
        return MakeCom<TXMLGenReportDataFieldType>(doc_, node);
    }
    TDocRef doc_;
    xmlNodePtr node_;
};

class TXMLGenReportDatasType final : public TInterfaced<IXMLGenReportDatasType> {
public:
    TXMLGenReportDatasType(TDocRef doc, xmlNodePtr node) : doc_(std::move(doc)), node_(node) {}
    ComPtr<IXMLGenReportDataType> GetGenReportData(int32_t index) override { return Bind(Datas().Get(index)); }
    ComPtr<IXMLGenReportDataType> Add() override { return Bind(Datas().Append()); }
    ComPtr<IXMLGenReportDataType> Insert(int32_t index) override { return Bind(Datas().InsertAt(index)); }
    int32_t Count() override { return Datas().Count(); }

private:
    TChildren Datas() const { return TChildren(node_, kDataTag); }
    ComPtr<IXMLGenReportDataType> Bind(xmlNodePtr node) { return MakeCom<TXMLGenReportDataType>(doc_, node); }
    TDocRef doc_;
    xmlNodePtr node_;
};

// No network, no DTD loading, no entity substitution; messages stay off
// stderr and come back through the exception.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

ComPtr<IXMLGenReportDatasType> BindDocument(xmlDocPtr raw) {
    auto doc = std::make_shared<TXmlDocument>(raw);
    // The file needs no document type; refusing one keeps entity
    // definitions (and their expansion on read) out altogether.
    if (raw->intSubset || raw->extSubset) throw std::runtime_error("配置文件不允许包含文档类型定义(DOCTYPE)");
    xmlNodePtr root = xmlDocGetRootElement(raw);
    if (!IsElement(root, kRootTag)) throw std::runtime_error("配置文件的根元素不是GenReportDatas");
    return MakeCom<TXMLGenReportDatasType>(std::move(doc), root);
}

template <class Read>
ComPtr<IXMLGenReportDatasType> ParseWith(Read&& read) {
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

ComPtr<IXMLGenReportDatasType> LoadGenReportDatas(const std::string& fileName) {
    return ParseWith(
        [&](xmlParserCtxtPtr ctxt) { return xmlCtxtReadFile(ctxt, fileName.c_str(), nullptr, kParseOptions); });
}

ComPtr<IXMLGenReportDatasType> ParseGenReportDatas(const std::string& text) {
    if (text.size() > static_cast<size_t>(INT32_MAX)) throw std::runtime_error("配置文件过大");
    return ParseWith([&](xmlParserCtxtPtr ctxt) {
        return xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), "GenReportDataConfig.xml", nullptr,
                                 kParseOptions);
    });
}

ComPtr<IXMLGenReportDatasType> NewGenReportDatas() {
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

}  // namespace taxdecl
