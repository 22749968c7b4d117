// The AmendDeclareConfig document: for each report category, the tables
// that hold its month's data, the backup table each is copied into when an
// amendment starts, and whether its rows are partitioned by CBBZ. Typed
// access over the XML tree of the file; the amendment reads it and never
// writes the file.
//
//   <AmendDeclareConfig>
//     <Tables BBLB="SB0603">
//       <Table NAME="ZCGZXJMXB" DISPLAY="..." BKTABLE="BK_ZCGZXJMXB" CBBZ=""/> ...
//
// Entries and tables keep document order. Attribute readers give empty
// text for a missing attribute. Nodes keep the document alive as long as
// any of them is referenced.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "frame/f_Interface.h"

namespace taxdecl {

struct IXMLTableType : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{0E20F380-41E2-4309-BF1D-057F523ECC07}");
    virtual std::string GetNAME() = 0;
    virtual std::string GetDISPLAY() = 0;
    virtual std::string GetBKTABLE() = 0;
    virtual std::string GetCBBZ() = 0;
    virtual void SetNAME(const std::string& value) = 0;
    virtual void SetDISPLAY(const std::string& value) = 0;
    virtual void SetBKTABLE(const std::string& value) = 0;
    virtual void SetCBBZ(const std::string& value) = 0;
};

struct IXMLTablesType : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{3AE9B5F7-85C1-4AB5-9EDB-232293D27DF9}");
    virtual std::string GetBBLB() = 0;
    // The table at index; throws std::out_of_range outside 0..Count()-1.
    virtual ComPtr<IXMLTableType> GetTable(int32_t index) = 0;
    virtual void SetBBLB(const std::string& value) = 0;
    // A new table at the end, or before the table at index (index ==
    // Count() appends; anything else out of range throws).
    virtual ComPtr<IXMLTableType> Add() = 0;
    virtual ComPtr<IXMLTableType> Insert(int32_t index) = 0;
    virtual int32_t Count() = 0;
};

struct IXMLAmendDeclareConfigType : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{48CF3099-A518-4786-807D-598B2CB7C519}");
    // The entry at index; throws std::out_of_range outside 0..Count()-1.
    virtual ComPtr<IXMLTablesType> GetTables(int32_t index) = 0;
    virtual ComPtr<IXMLTablesType> Add() = 0;
    virtual ComPtr<IXMLTablesType> Insert(int32_t index) = 0;
    virtual int32_t Count() = 0;
};

// Loads the file (UTF-8 path) and binds its document element. The parser
// reaches no network, loads no DTD and expands no entity; a document with
// a document type declaration is refused, as is one whose root element is
// not AmendDeclareConfig. Load and parse errors throw std::runtime_error.
ComPtr<IXMLAmendDeclareConfigType> LoadAmendDeclareConfig(const std::string& fileName);

// The same for a document held in memory (for tools and tests).
ComPtr<IXMLAmendDeclareConfigType> ParseAmendDeclareConfig(const std::string& text);

// An empty AmendDeclareConfig document.
ComPtr<IXMLAmendDeclareConfigType> NewAmendDeclareConfig();

// Whether a table's statements are restricted to the partition in force:
// every CBBZ attribute value except "FALSE" in any letter case (an empty
// or missing value, "0", "TRUE" all restrict).
bool TablePartitioned(std::string_view cbbz);

}  // namespace taxdecl
