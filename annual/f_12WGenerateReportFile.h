// The annual proxy batch: per selected taxpayer the annual business file
// (zipped, Base64), his service document carrying it, and one envelope
// whose body holds every document. Unrelated to the monthly generator
// that shares the class name; the declaration manager makes one per
// network declaration.
#pragma once

#include <cstdint>
#include <string>

#include "frame/f_12WReportIntf.h"
#include "frame/f_BusinessIntf.h"
#include "frame/f_UIIntf.h"

namespace taxdecl::annual {

class TGenerateReportFile {
public:
    // Makes the work folder: the annual folder + the current time + "/".
    TGenerateReportFile();

    // The envelope of the batch; path receives its location. 0 / -1.
    int32_t DoGenerateReportFile(const std::string& batch, int32_t declareKind, I12WReportList* list, std::string& path,
                                 IProgressView* view);
    // Writes the envelope to path; no envelope is left on failure. 0 / -1.
    int32_t GenProxyDecTechnicFile(const std::string& batch, I12WReportList* list, const std::string& path,
                                   IProgressView* view);
    // The report's business file, zipped, as Base64. 0 / -1.
    int32_t GenBusReportFile(I12WReport* report, std::string& encoded);
    // The report's service document around the encoded file. 0 / -1.
    int32_t GenerateTechnicFile(I12WReport* report, const std::string& encoded, std::string& document);

    ComPtr<IErrorInfo> GetErrorInfo();
    const std::string& WorkDirectory() const { return FWorkDir; }

private:
    int32_t FDeclareKind = 0;
    std::string FWorkDir;
    ComPtr<IErrorInfo> FErrorInfo;
};

// The business file's document of a report (one line, UTF-8), named by the
// stem it is written under. Exposed for the writer's tests.
std::string BusinessDocument(I12WReport* report, I12WReportManager* manager, const std::string& stamp,
                             std::string& stem);

}  // namespace taxdecl::annual
