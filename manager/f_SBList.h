// The declaration-record lists the declaration manager hands to the host:
// straight from the declaration-information service in normal mode; in
// BIMS mode built here, one aggregate record per withholding-report
// record that also carries the month's restricted-share and
// specific-industry records.
#pragma once

#include <cstdint>
#include <vector>

#include "frame/f_DeclareInfoIntf.h"
#include "frame/f_Interface.h"

namespace taxdecl {

// A list of records made by the library (BIMS lists).
class TDeclareInfoList final : public TInterfaced<IDeclareInfoList> {
public:
    int32_t Count() override { return static_cast<int32_t>(FItems.size()); }
    // Empty when out of range.
    ComPtr<IDeclareInfo> Item(int32_t index) override;
    int32_t IndexOfWYSBH(const std::string& wysbh) override;

    void Add(ComPtr<IDeclareInfo> info) { FItems.push_back(std::move(info)); }

private:
    std::vector<ComPtr<IDeclareInfo>> FItems;
};

// Builds the record lists 1 to 5 of the current withholding agent. Holds
// nothing; every call asks the host again. Throws std::runtime_error when
// a host service is missing (the caller's method frame records it).
class TSBListProvider {
public:
    // which: 1 all, 2 passing the first record test, 3 passing the second,
    // 4 passing either, 5 awaiting feedback. Any other value gives empty.
    ComPtr<IDeclareInfoList> GetDeclareInfoList(int32_t which);

    // The BIMS merged list: a clone of every "SB0603" record of service
    // list 1, with the "SB0636" and "SB0611" records of its month added
    // in (summary lines appended; YKKJE, YKJE, ZFSRE, WJSE and NSRC
    // summed). A merged record goes to the clone of its own month and
    // amendment count, else to the month's last clone; a month without a
    // withholding-report record has no aggregate.
    static ComPtr<TDeclareInfoList> BuildMergedList(IDeclareInfoService* service);

    // The records of a list that pass the test of list which (2 to 5).
    static ComPtr<TDeclareInfoList> Filter(IDeclareInfoService* service, IDeclareInfoList* list, int32_t which);
};

}  // namespace taxdecl
