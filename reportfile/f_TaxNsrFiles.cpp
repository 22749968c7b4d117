#include "reportfile/f_GenerateReportFile.h"

namespace taxdecl {

// PENDING(issue): replaced by the work that builds them.
int32_t TGenerateReportFile::GenerateRptNSRJCXX(IProgressView*) { return 0; }
int32_t TGenerateReportFile::GenerateRptNSRYDJ(IProgressView*) { return 0; }

}  // namespace taxdecl
