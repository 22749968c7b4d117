// A category manager's month read as a stream: its rows handed over one
// at a time, in the order LoadItems would list them, with the texts its
// items would answer, so that a month of many rows is never held as items.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frame/f_Interface.h"
#include "frame/f_Types.h"

namespace taxdecl {

// One row, as the item LoadItems would make of it answers.
struct TItemRow {
    int64_t NSRID = 0;                         // the number GetNSRID writes
    std::string_view SDXM;                     // GetSDXM
    const std::string_view* Fields = nullptr;  // GetFieldText of each field asked, in the order asked
};

// Takes a stream's rows; what a row shows is valid during the call only.
class IItemRowSink {
public:
    // False stops the stream.
    virtual bool Row(const TItemRow& row) = 0;

protected:
    ~IItemRowSink() = default;
};

// Asked of a category manager (IItemManager::QueryInterface); a host
// without it is read through LoadItems.
struct IItemStream : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{6A3E1F27-8C4B-4D9A-B5E0-2F7C91D8A463}");
    // The rows LoadItems(list, false, nullptr, view, 0, 0) would add to an
    // empty list, in its order. fields: plain column names (letters,
    // digits, "_"). 0; 1 when the sink stopped it; -1 with the reason in
    // the manager's error record.
    virtual int32_t StreamItems(const std::vector<std::string>& fields, IItemRowSink* sink) = 0;
};

// One specific-industry row, as the item ITaxTDHYManager::GetTDHYItem
// gives after LoadTDHYItems answers it.
struct TTDHYRow {
    std::string_view GH;  // GetGH
    int32_t QSYFQ = 1, QSYFZ = 12, FTYFS = 0;
    Currency QTFY, SYJKBX, TXF;
};

// Takes the specific-industry rows; what a row shows is valid during the
// call only.
class ITDHYRowSink {
public:
    // False stops the stream.
    virtual bool Row(const TTDHYRow& row) = 0;

protected:
    ~ITDHYRowSink() = default;
};

// Asked of the specific-industry manager (ITaxTDHYManager); a host
// without it is read through LoadTDHYItems.
struct ITDHYItemStream : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{C41D7E92-5A06-4B3F-8E1C-9D2F60B7A315}");
    // The rows LoadTDHYItems(month) would load, in their order; what the
    // manager has loaded stays as it is. 0; 1 when the sink stopped it;
    // -1 with the reason in the manager's error record.
    virtual int32_t StreamTDHYItems(const std::string& month, ITDHYRowSink* sink) = 0;
};

}  // namespace taxdecl
