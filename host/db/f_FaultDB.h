// A database service that forwards to another one and fails chosen calls,
// so that a test can stop an operation at any database step and check
// that it ends cleanly.
#pragma once

#include <cstdint>

#include "frame/f_DBIntf.h"

namespace taxdecl::host {

// Which calls fail. Numbers count from 1 over all calls of that kind made
// through the wrapper (every query or command it handed out counts); 0
// fails none. An injected failure does not reach the inner database and
// reports "injected fault" in LastError. With persistent, every call from
// the chosen one on fails (a store that stays broken).
struct TFaultPlan {
    int64_t failExecuteAt = 0;   // ICommand::Execute
    int64_t failOpenAt = 0;      // IQuery::Open
    int64_t failStartAt = 0;     // IDBMechanism::StartTransaction
    int64_t failCommitAt = 0;    // IDBMechanism::Commit (the level stays open)
    int64_t failAnyCallAt = 0;   // the Nth of all four kinds together
    bool persistent = false;

    // Calls seen so far (also those that failed).
    int64_t executes = 0, opens = 0, starts = 0, commits = 0, calls = 0;
    int64_t injected = 0;  // failures injected so far

    // Forgets the counts, keeps the choice of failures.
    void ResetCounts() { executes = opens = starts = commits = calls = injected = 0; }
};

// The plan must outlive the wrapper and everything made through it.
ComPtr<IDBMechanism> MakeFaultDB(ComPtr<IDBMechanism> inner, TFaultPlan* plan);

}  // namespace taxdecl::host
