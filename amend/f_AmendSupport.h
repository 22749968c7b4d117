// What the units of the amendment service share: a scope guard.
#pragma once

#include <string>
#include <utility>


namespace taxdecl::amend {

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
