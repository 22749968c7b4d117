// The generator of the specific-industry report (category "SB0611"): the
// annual report "TaxMLBd_BDA0610355.xml" from TSHYGZXJB, the taxpayer,
// tax-reduction, health-insurance, operator and bureau files, and the
// attachment of deduction details from the host's specific-industry
// items.
#pragma once

#include <cstdint>
#include <string>

#include "frame/f_ReportIntf.h"
#include "reportfile/f_GenerateReportFile.h"

namespace taxdecl {

class TGenerateRptFileTDHY : public TGenerateReportFile {
public:
    TGenerateRptFileTDHY();

    // The certificate's statistics: residents' rows as "0101", foreign
    // persons' as "0102", each grouped by SL.
    std::string GetStatSQL() override;
    std::string GetReportCode() override { return "BDA0610355"; }
    std::string GetBusinessName() override { return "TDHY"; }
    int32_t GenerateBusinessReportFile(bool& needNsrFiles, IProgressView* view) override;
    // The earliest QSRQ / latest ZZRQ of the month's rows, "yyyy-MM-dd".
    std::string GetSSRQ(bool start) override;
    void InitSSRQ();

    // The main report; nothing is left in the work directory unless every
    // row passed. 0 / -1. (f_TDHYReport.cpp)
    virtual int32_t GenerateRptTDHY(IProgressView* view);
    // The attachment "TaxMLBd_tdhyndsbfjxxcj_v1.0.xml". 0 / -1.
    virtual int32_t GenerateRptTDHYMXXX(IProgressView* view);

protected:
    // The host's specific-industry manager; empty when it has none.
    virtual ComPtr<ITaxTDHYManager> TDHYManager();
    // Entries kept in memory before they are appended to the open file.
    size_t FBlockEntries = 1000;

private:
    std::string FSsrqStart, FSsrqEnd;
    bool FSsrqLoaded = false;
};

}  // namespace taxdecl
