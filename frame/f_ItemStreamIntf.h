// A category manager's month read as a stream: its rows handed over one
// at a time, in the order LoadItems would list them, with the texts its
// items would answer, so that a month of many rows is never held as items.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frame/f_Interface.h"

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

}  // namespace taxdecl
