/*
 * Gives typed access to the amendment configuration by wrapping nodes of a libxml2 tree. Loading,
 * parsing or creating a document yields its root node, which Bind wraps; from there each level
 * hands out wrappers for its children, down to the single table and its attributes. Wrappers keep
 * no copies: reads and writes go straight to the tree, so two wrappers of one node see each
 * other's changes. Each wrapper also shares ownership of the document, so it can outlive the one
 * it came from.
 */
#include "config/f_AmendDeclareConfig.h"

#include "config/f_ConfigXml.h"

#include <cstdint>
#include <memory>
#include <stdexcept>

#include "frame/f_Convert.h"

namespace taxdecl {
namespace {

// Element names as they stand in the files. They are matched when reading and used for new
// elements, so changing one cuts off existing files.
constexpr const char* kRootTag = "AmendDeclareConfig";
constexpr const char* kTablesTag = "Tables";
constexpr const char* kTableTag = "Table";

using configxml::Attribute;
using configxml::SetAttribute;
using configxml::TChildren;
using configxml::TDocRef;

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
    // Never read, but needed: node_ is a bare pointer into the tree, and this reference is what
    // keeps the tree from being freed under it.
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
    // Tables from index onward move up by one: Insert(1) on two tables leaves the former second at
    // index 2. Wrappers already handed out follow their node, not its position.
    ComPtr<IXMLTableType> Insert(int32_t index) override { return Bind(Tables().InsertAt(index)); }
    int32_t Count() override { return Tables().Count(); }

private:
    // Built anew for each call, so no count or position is kept here that an Add or Insert could
    // make stale.
    TChildren Tables() const { return TChildren(node_, kTableTag); }
    // Makes a new wrapper each time, so asking twice for one index gives two objects over the same
    // node; compare their content, not their pointers.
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

// Takes over the document reference and passes it to the root wrapper. Inside the classes above,
// the name Bind means their own member instead.
ComPtr<IXMLAmendDeclareConfigType> Bind(std::pair<TDocRef, xmlNodePtr> document) {
    return MakeCom<TXMLAmendDeclareConfigType>(std::move(document.first), document.second);
}

}  // namespace

ComPtr<IXMLAmendDeclareConfigType> LoadAmendDeclareConfig(const std::string& fileName) {
    return Bind(configxml::LoadFile(fileName, kRootTag));
}

ComPtr<IXMLAmendDeclareConfigType> ParseAmendDeclareConfig(const std::string& text) {
    // Text in memory has no file name, so a fixed one is passed where LoadFile gets the real one.
    return Bind(configxml::ParseText(text, "AmendDeclareConfig.xml", kRootTag));
}

ComPtr<IXMLAmendDeclareConfigType> NewAmendDeclareConfig() { return Bind(configxml::NewDocument(kRootTag)); }

// Only the one word lifts the restriction, so an unknown value such as "NO" still restricts the
// statements to the partition.
bool TablePartitioned(std::string_view cbbz) { return !SameText(cbbz, "FALSE"); }

}  // namespace taxdecl
