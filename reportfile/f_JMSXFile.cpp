#include "reportfile/f_GenerateReportFile.h"

namespace taxdecl {

// PENDING(issue): replaced by the work that builds them.
int32_t TGenerateReportFile::GenerateRptJMSX_SJ(IProgressView*) { return 1; }
int32_t TGenerateReportFile::GenerateRptJMSX(IProgressView*) { return 1; }

}  // namespace taxdecl
