// A database service that forwards to another one and fails chosen calls,
// so that a test can stop an operation at any database step and check
// that it ends cleanly.
//
// Use: put the wrapper in place of the host's database
// (THost::ReplaceDB), choose the call to fail in the plan, run the
// operation, put the real database back. An injected failure does not
// reach the inner database and reports "injected fault" in LastError; a
// failed Commit leaves its transaction level open for the caller's
// rollback, as a real one does. How the calls are counted:
// host/core/f_FaultCounts.h.
#pragma once

#include <cstdint>

#include "frame/f_DBIntf.h"
#include "host/core/f_FaultCounts.h"

namespace taxdecl::host {

struct TFaultPlan : TFaultCounts {
    int64_t failExecuteAt = 0;   // ICommand::Execute
    int64_t failOpenAt = 0;      // IQuery::Open
    int64_t failStartAt = 0;     // IDBMechanism::StartTransaction
    int64_t failCommitAt = 0;    // IDBMechanism::Commit (the level stays open)

    int64_t executes = 0, opens = 0, starts = 0, commits = 0;

    // Forgets the counts, keeps the choice of failures.
    void ResetCounts() { executes = opens = starts = commits = calls = injected = 0; }
};

// The plan must outlive the wrapper and everything made through it.
ComPtr<IDBMechanism> MakeFaultDB(ComPtr<IDBMechanism> inner, TFaultPlan* plan);

}  // namespace taxdecl::host
