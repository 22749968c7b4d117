// The declaration-information service's current income month (and, where
// asked, its amendment view) kept for the length of a scope: item
// managers load the service's current month, so a step that loads another
// month sets it and the scope puts the earlier one back on every way out.
#pragma once

#include <string>

#include "frame/f_DeclareInfoIntf.h"

namespace taxdecl {

class TCurrentMonthKeeper {
public:
    // A null service keeps nothing.
    explicit TCurrentMonthKeeper(IDeclareInfoService* service, bool keepXzbz = false);
    ~TCurrentMonthKeeper();
    TCurrentMonthKeeper(const TCurrentMonthKeeper&) = delete;
    TCurrentMonthKeeper& operator=(const TCurrentMonthKeeper&) = delete;

private:
    IDeclareInfoService* service_;
    std::string sdyf_;
    bool keepXzbz_;
    int32_t xzbz_ = 0;
};

}  // namespace taxdecl
