// What the units of the generation service share: the host services a
// step cannot do without (a missing one throws, and the step's method
// frame records it), and the declaration-information service's current
// income month kept across a step.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

#include "frame/f_DeclareInfoIntf.h"
#include "frame/f_Interface.h"
#include "frame/f_ReportIntf.h"

namespace taxdecl::generation {

// p, or std::runtime_error(what) when it is empty.
template <class T>
ComPtr<T> Required(ComPtr<T> p, const char* what) {
    if (!p) throw std::runtime_error(what);
    return p;
}

ComPtr<IDeclareInfoService> DeclareInfoService();
// The item manager the report management service gave for a role.
ComPtr<IItemManager> NeedManager(ComPtr<IItemManager> m);

// The service's current income month (and, for verification, its
// amendment view), put back when the scope is left.
class TCurrentMonthKeeper {
public:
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

}  // namespace taxdecl::generation
