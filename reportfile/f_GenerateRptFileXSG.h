// The generator of the restricted-share report (category "SB0636"): the
// report "TaxMLBd_BDA0610137.xml" from XSGZRSDB and the taxpayers, then
// the operator and bureau-initialisation files.
#pragma once

#include <cstdint>
#include <string>

#include "reportfile/f_GenerateReportFile.h"

namespace taxdecl {

class TGenerateRptFileXSG : public TGenerateReportFile {
public:
    // The certificate's statistics: the month's rows of the current agent
    // grouped by SDXM and SL.
    std::string GetStatSQL() override;
    std::string GetReportCode() override { return "BDA0610137"; }
    std::string GetBusinessName() override { return "XSGZRSD"; }
    // needNsrFiles is not used.
    int32_t GenerateBusinessReportFile(bool& needNsrFiles, IProgressView* view) override;
    std::string GetSSRQ(bool start) override;

    // The report; nothing is written unless every row passed. 0 / -1.
    virtual int32_t GenerateRptXSG(IProgressView* view);
};

}  // namespace taxdecl
