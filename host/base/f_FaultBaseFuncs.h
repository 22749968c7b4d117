// Base functions that forward to the host's own and fail chosen calls of
// the kinds that touch files: temporary files, zip archives and the
// ciphers. A test makes "the Nth temporary file", "a zip that cannot be
// written" or "a cipher that fails" happen and checks that the operation
// stops cleanly.
//
// Use (a test of the library or of the host):
//
//     host::TBaseFuncsFaultPlan plan;
//     plan.failZipAt = 1;                       // the first zip fails
//     auto real = host.Global()->GetBaseFuncs();
//     host.ReplaceBaseFuncs(host::MakeFaultBaseFuncs(real, &plan));
//     ... run the operation, check it failed cleanly ...
//     host.ReplaceBaseFuncs(real);
//
// (tests/support/fault_scope.h does the replacing and the putting back.)
// An injected failure does not reach the wrapped service: no file is
// made, read or changed; the call answers as the service does when it
// fails (false, or an empty path; ExtractZip also empties the list). The
// other calls (texts, dates, identifiers) are passed through and not
// counted. How the calls are counted: host/core/f_FaultCounts.h.
#pragma once

#include <cstdint>

#include "frame/f_BaseFuncIntf.h"
#include "host/core/f_FaultCounts.h"

namespace taxdecl::host {

struct TBaseFuncsFaultPlan : TFaultCounts {
    int64_t failTempFileAt = 0;  // NewTempFileName
    int64_t failZipAt = 0;       // CompressFiles, CompressFiles2
    int64_t failExtractAt = 0;   // ExtractZip
    int64_t failCipherAt = 0;    // BureauCipher (both ways), DecipherFile, EncipherFile

    int64_t tempFiles = 0, zips = 0, extracts = 0, ciphers = 0;

    // Forgets the counts, keeps the choice of failures.
    void ResetCounts() { tempFiles = zips = extracts = ciphers = calls = injected = 0; }
};

// The plan must outlive the wrapper.
ComPtr<IBaseFuncs> MakeFaultBaseFuncs(ComPtr<IBaseFuncs> inner, TBaseFuncsFaultPlan* plan);

}  // namespace taxdecl::host
