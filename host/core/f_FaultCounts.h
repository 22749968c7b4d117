// The counting every fault-injecting wrapper of the host shares: the
// database (host/db/f_FaultDB.h), the base functions
// (host/base/f_FaultBaseFuncs.h), the network manager and the media
// service (host/net/f_FaultNet.h) and the declaration-information service
// (host/records/f_FaultDeclareInfo.h).
//
// A wrapper's plan derives from TFaultCounts and adds, per kind of call,
// a number to fail (failXAt) and a count (xs). Numbers count from 1 over
// all calls of that kind made through the wrapper (and through everything
// it handed out); 0 fails none. failAnyCallAt counts the plan's kinds
// together. With persistent, every call from the chosen one on fails (a
// store that stays broken). An injected failure never reaches the wrapped
// service. The plan belongs to the test: it must outlive the wrapper.
#pragma once

#include <cstdint>

namespace taxdecl::host {

inline constexpr const char* InjectedFault = "injected fault";

struct TFaultCounts {
    int64_t failAnyCallAt = 0;
    bool persistent = false;

    // Calls seen so far over every kind (also those that failed), and the
    // failures injected so far.
    int64_t calls = 0;
    int64_t injected = 0;

    // Counts one call of a kind (count is that kind's counter) and tells
    // whether it is to fail.
    bool Hit(int64_t& count, int64_t failAt) {
        ++count;
        ++calls;
        auto hits = [this](int64_t n, int64_t at) { return at > 0 && (persistent ? n >= at : n == at); };
        bool fail = hits(count, failAt) || hits(calls, failAnyCallAt);
        if (fail) ++injected;
        return fail;
    }
};

// Counts one call of a kind through a plan that may be null (no plan: no
// failure).
template <class TPlan>
bool FaultHit(TPlan* plan, int64_t TPlan::*count, int64_t TPlan::*failAt) {
    return plan && plan->Hit(plan->*count, plan->*failAt);
}

}  // namespace taxdecl::host
