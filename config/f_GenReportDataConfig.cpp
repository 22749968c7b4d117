/*
 * Gives typed access to a GenReportDatas tree on three levels: the list, its entries and their
 * fields. Each object is a share of the document plus one node, and its getters and setters work
 * directly on the tree, so nothing is cached and two objects over the same node see each other's
 * changes. Loading, parsing and creating differ only in where the document comes from; all three
 * have the root checked by configxml and finish in the free Bind function.
 */
#include "config/f_GenReportDataConfig.h"

#include "config/f_ConfigXml.h"

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace taxdecl {
namespace {

constexpr const char* kRootTag = "GenReportDatas";
// Children with another name are passed over silently, neither counted nor refused; only a wrong
// root name is an error.
constexpr const char* kDataTag = "GenReportData";
constexpr const char* kFieldTag = "GenReportDataField";

using configxml::Attribute;
using configxml::SetAttribute;
using configxml::TChildren;
using configxml::TDocRef;

// One NAME and TOFIELD pair. Its own share of the document keeps it usable after the entry and
// list objects that handed it out are released.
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
    // Cheap to build on each call, since it holds just two pointers. The tag is not copied, so it
    // must outlive the object, which the constants above do.
    TChildren Fields() const { return TChildren(node_, kFieldTag); }
    ComPtr<IXMLGenReportDataFieldType> Bind(xmlNodePtr node) {
        return MakeCom<TXMLGenReportDataFieldType>(doc_, node);
    }
    TDocRef doc_;
    xmlNodePtr node_;
};

// The list at the document element. A newly added entry has no attributes or fields yet: its
// getters give empty text and its Count() is 0.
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

// Moving the share does not move the tree, so the root pointer in document.second stays valid.
ComPtr<IXMLGenReportDatasType> Bind(std::pair<TDocRef, xmlNodePtr> document) {
    return MakeCom<TXMLGenReportDatasType>(std::move(document.first), document.second);
}

}  // namespace

ComPtr<IXMLGenReportDatasType> LoadGenReportDatas(const std::string& fileName) {
    return Bind(configxml::LoadFile(fileName, kRootTag));
}

ComPtr<IXMLGenReportDatasType> ParseGenReportDatas(const std::string& text) {
    // The name is just a label for the parser; the content comes from text and no such file is
    // opened.
    return Bind(configxml::ParseText(text, "GenReportDataConfig.xml", kRootTag));
}

ComPtr<IXMLGenReportDatasType> NewGenReportDatas() { return Bind(configxml::NewDocument(kRootTag)); }

}  // namespace taxdecl
