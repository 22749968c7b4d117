// What the units of the amendment service share: a scope guard, the BIMS
// steps and the record check.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "frame/f_DeclareCodes.h"
#include "frame/f_Finally.h"
#include "frame/f_LibraryIntf.h"

namespace taxdecl::amend {

using taxdecl::TFinally;

// The categories one BIMS record stands for, in order, with their share of
// the progress.
struct TBIMSStep {
    const char* bblb;
    int32_t from, to;
};
inline constexpr TBIMSStep kBIMSSteps[] = {{BblbXSG, 0, 20}, {BblbTDHY, 20, 40}, {BblbKJBGB, 40, 100}};

inline void RequireRecord(IDeclareInfo* info) {
    if (!info) throw std::invalid_argument("没有指定申报信息！");
}

}  // namespace taxdecl::amend
