// The host's fault-injecting wrappers in a test: TFaultScope puts them in
// place of the database, the base functions, the network manager, the
// media service and the declaration-information service, and the real
// services back when it ends (also when an assertion leaves the test
// early). Every plan starts choosing nothing, so the wrappers only count
// until the test sets a plan's failXAt or failAnyCallAt (what each plan
// counts: host/db/f_FaultDB.h, host/base/f_FaultBaseFuncs.h,
// host/net/f_FaultNet.h, host/records/f_FaultDeclareInfo.h). Services are
// to be fetched from the host after the scope began: one fetched before is
// the real one and is not counted.
//
// FailEachCallInTurn is the table of a fault test: it runs an operation
// with the first counted call failing, then the second, and so on, until a
// run passes its last call without a failure injected.
//
//     test::TFaultScope faults(host);
//     int32_t result = 0;
//     int64_t calls = test::FailEachCallInTurn(faults.db, {
//         .prepare = [&] { PutTheRowsBack(); },
//         .run = [&](int64_t) { result = RunTheOperation(); },
//         .check = [&](int64_t n) { EXPECT_EQ(result, -1); EXPECT_EQ(Rows(), before) << "n=" << n; }});
//     EXPECT_EQ(result, 0);  // the run after the last call
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "host/base/f_FaultBaseFuncs.h"
#include "host/core/f_Host.h"
#include "host/db/f_FaultDB.h"
#include "host/net/f_FaultNet.h"
#include "host/records/f_FaultDeclareInfo.h"

namespace taxdecl::test {

class TFaultScope {
public:
    explicit TFaultScope(host::THost& host);
    ~TFaultScope();
    TFaultScope(const TFaultScope&) = delete;
    TFaultScope& operator=(const TFaultScope&) = delete;

    host::TFaultPlan db;
    host::TBaseFuncsFaultPlan base;
    host::TNetFaultPlan net;  // the network manager and the media service
    host::TDeclareInfoFaultPlan records;

    // The real services, for checks that must not be counted.
    IDBMechanism* RealDB() const { return realDB_.get(); }
    IDeclareInfoService* RealRecords() const { return realRecords_.get(); }

private:
    host::THost& host_;
    ComPtr<IDBMechanism> realDB_;
    ComPtr<IBaseFuncs> realBase_;
    ComPtr<INetManager> realNet_;
    ComPtr<ICAManager> realCA_;
    ComPtr<IDeclareInfoService> realRecords_;
};

// One fault test's operation, run once per failing call.
struct TFaultRun {
    std::function<void()> prepare = {};         // before each run, nothing fails (may be empty)
    std::function<void(int64_t n)> run = {};    // the operation, with the nth counted call failing
    std::function<void(int64_t n)> check = {};  // after each run that met its failure
};

// Runs the operation with the nth call that plan counts failing, for n =
// 1, 2, ..., checking after each run that met its failure, until a run
// meets none (it made fewer than n calls). Answers the calls of that last
// run; a test failure when limit runs all met their failure.
template <class TPlan>
int64_t FailEachCallInTurn(TPlan& plan, const TFaultRun& op, int64_t limit = 5000) {
    const int64_t keptAnyAt = plan.failAnyCallAt;
    for (int64_t n = 1; n <= limit; ++n) {
        if (op.prepare) op.prepare();
        plan.ResetCounts();
        plan.failAnyCallAt = n;
        op.run(n);
        plan.failAnyCallAt = keptAnyAt;
        if (plan.injected == 0) return plan.calls;
        if (op.check) op.check(n);
        if (::testing::Test::HasFatalFailure()) return 0;
    }
    ADD_FAILURE() << "every one of " << limit << " runs met its injected failure";
    return 0;
}

}  // namespace taxdecl::test
