// The GenReportDataConfig document: which detail tables feed which report
// table, and which column goes where. Typed access over the XML tree of
// the file; the generation reads it and never writes the file.
//
//   <GenReportDatas>
//     <GenReportData TABLE="ZCGZXJMXB" DISPLAY="..." SBTABLE="KJSDSBGB">
//       <GenReportDataField NAME="SRE" TOFIELD="SRE"/> ...
//
// Entries and fields keep document order: the n-th NAME fills the n-th
// TOFIELD. Attribute readers give empty text for a missing attribute.
// Nodes keep the document alive as long as any of them is referenced.
#pragma once

#include <cstdint>
#include <string>

#include "frame/f_Interface.h"

namespace taxdecl {

struct IXMLGenReportDataFieldType : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{AE2D9F06-FBBD-4F1B-93F5-A6574231928C}");
    virtual std::string GetNAME() = 0;
    virtual std::string GetTOFIELD() = 0;
    virtual void SetNAME(const std::string& value) = 0;
    virtual void SetTOFIELD(const std::string& value) = 0;
};

struct IXMLGenReportDataType : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{5DE953AD-EDFD-404A-9534-B5AA6561BF4B}");
    virtual std::string GetTABLE() = 0;
    virtual std::string GetDISPLAY() = 0;
    virtual std::string GetSBTABLE() = 0;
    // The field at index; throws std::out_of_range outside 0..Count()-1.
    virtual ComPtr<IXMLGenReportDataFieldType> GetGenReportDataField(int32_t index) = 0;
    virtual void SetTABLE(const std::string& value) = 0;
    virtual void SetDISPLAY(const std::string& value) = 0;
    virtual void SetSBTABLE(const std::string& value) = 0;
    // A new field at the end, or before the field at index (index ==
    // Count() appends; anything else out of range throws).
    virtual ComPtr<IXMLGenReportDataFieldType> Add() = 0;
    virtual ComPtr<IXMLGenReportDataFieldType> Insert(int32_t index) = 0;
    virtual int32_t Count() = 0;
};

struct IXMLGenReportDatasType : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{B6F47D04-D3C9-4A1D-907D-93CC2178E907}");
    // The entry at index; throws std::out_of_range outside 0..Count()-1.
    virtual ComPtr<IXMLGenReportDataType> GetGenReportData(int32_t index) = 0;
    virtual ComPtr<IXMLGenReportDataType> Add() = 0;
    virtual ComPtr<IXMLGenReportDataType> Insert(int32_t index) = 0;
    virtual int32_t Count() = 0;
};

// Loads the file (UTF-8 path) and binds its document element. The parser
// reaches no network, loads no DTD and expands no entity; a document with
// a document type declaration is refused, as is one whose root element is
// not GenReportDatas. Load and parse errors throw std::runtime_error.
ComPtr<IXMLGenReportDatasType> LoadGenReportDatas(const std::string& fileName);

// The same for a document held in memory (for tools and tests).
ComPtr<IXMLGenReportDatasType> ParseGenReportDatas(const std::string& text);

// An empty GenReportDatas document.
ComPtr<IXMLGenReportDatasType> NewGenReportDatas();

}  // namespace taxdecl
