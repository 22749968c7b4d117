// What the units of the amendment service share: a scope guard and the
// companion app's JSON context of a record.
#pragma once

#include <string>
#include <utility>

#include "frame/f_DeclareInfoIntf.h"
#include "frame/f_KjywrIntf.h"

namespace taxdecl::amend {

// The context of the cloud notification with the given state code text.
std::string SBInfoContext(IKjywrInfo* agent, IDeclareInfo* info, const std::string& state);

// Runs a step when the scope is left, also by an exception.
template <class F>
class TFinally {
public:
    explicit TFinally(F f) : f_(std::move(f)) {}
    ~TFinally() {
        try {
            f_();
        } catch (...) {
        }
    }
    TFinally(const TFinally&) = delete;
    TFinally& operator=(const TFinally&) = delete;

private:
    F f_;
};

}  // namespace taxdecl::amend
