// The network manager and the media service, forwarding to the host's own
// and failing chosen calls: a send that gets no answer (or the answer code
// the plan names) and a save to the medium that fails. A test makes the
// Nth transmission of a declaring run fail and checks what the run leaves
// behind.
//
// Use (a test of the library or of the host):
//
//     host::TNetFaultPlan plan;
//     plan.failSendAt = 2;                      // the second send fails
//     auto real = host.Global()->GetNetManager();
//     host.ReplaceNetManager(host::MakeFaultNetManager(real, &plan));
//     ... run the operation, check it stopped cleanly ...
//     host.ReplaceNetManager(real);
//
// and likewise MakeFaultCAManager with host.ReplaceCAManager
// (tests/support/fault_scope.h does the replacing and the putting back).
// An injected failure never reaches the wrapped service: nothing is sent
// and no file is written or copied. The failed Send answers sendResult
// (-1: no connection) with "injected fault" and that code in the
// manager's error record, and the response files of the previous answer
// are gone (GetResponseFiles answers empty until the next real send); the
// failed save answers -1 with "injected fault" in message and, with code
// 1, in the media service's error record. Request objects, the response
// files and the counters are passed through and not counted. How the
// calls are counted: host/core/f_FaultCounts.h.
#pragma once

#include <cstdint>

#include "frame/f_ManagerIntf.h"
#include "host/core/f_FaultCounts.h"

namespace taxdecl::host {

struct TNetFaultPlan : TFaultCounts {
    int64_t failSendAt = 0;       // INetManager::Send
    int64_t failMediaSaveAt = 0;  // ICAManager::SaveSBFileToMedia
    int32_t sendResult = -1;      // what a failed Send answers (an authority code such as 9999 also works)

    int64_t sends = 0, mediaSaves = 0;

    // Forgets the counts, keeps the choice of failures.
    void ResetCounts() { sends = mediaSaves = calls = injected = 0; }
};

// The plan must outlive the wrappers.
ComPtr<INetManager> MakeFaultNetManager(ComPtr<INetManager> inner, TNetFaultPlan* plan);
ComPtr<ICAManager> MakeFaultCAManager(ComPtr<ICAManager> inner, TNetFaultPlan* plan);

}  // namespace taxdecl::host
