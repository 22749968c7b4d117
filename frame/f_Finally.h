// A step run when a scope is left, also by an exception: the rollback of a
// transaction that was not committed, and the like.
#pragma once

#include <utility>

namespace taxdecl {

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

}  // namespace taxdecl
