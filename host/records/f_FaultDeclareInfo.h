// The declaration-information service, forwarding to the host's own and
// failing chosen calls of its record store: storing a record, deleting
// one, and getting (or creating) the record of a month. A test makes the
// Nth store of a flow fail and checks that the flow stops cleanly.
//
// Use (a test of the library or of the host):
//
//     host::TDeclareInfoFaultPlan plan;
//     plan.failStoreAt = 1;                     // the first store fails
//     auto real = host.Global()->GetDeclareInfoService();
//     host.ReplaceDeclareInfoService(host::MakeFaultDeclareInfoService(real, &plan));
//     ... run the operation, check it stopped cleanly ...
//     host.ReplaceDeclareInfoService(real);
//
// (tests/support/fault_scope.h does the replacing and the putting back.)
// An injected failure never reaches the wrapped service, so no row
// changes: the store or delete answers -1 and the get-or-create answers
// empty, each with code 1 and "injected fault" in the service's error
// record. Reads (find, the lists, the tests, the months) are passed
// through and not counted. How the calls are counted:
// host/core/f_FaultCounts.h.
#pragma once

#include <cstdint>

#include "frame/f_DeclareInfoIntf.h"
#include "host/core/f_FaultCounts.h"

namespace taxdecl::host {

struct TDeclareInfoFaultPlan : TFaultCounts {
    int64_t failStoreAt = 0;   // StoreDeclareInfo
    int64_t failDeleteAt = 0;  // DeleteDeclareInfo
    int64_t failCreateAt = 0;  // GetOrCreateDeclareInfo

    int64_t stores = 0, deletes = 0, creates = 0;

    // Forgets the counts, keeps the choice of failures.
    void ResetCounts() { stores = deletes = creates = calls = injected = 0; }
};

// The plan must outlive the wrapper.
ComPtr<IDeclareInfoService> MakeFaultDeclareInfoService(ComPtr<IDeclareInfoService> inner,
                                                        TDeclareInfoFaultPlan* plan);

}  // namespace taxdecl::host
