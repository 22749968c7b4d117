// The generator of the withholding report (category "SB0603"): the main
// TaxML report in its standard or extended form, then the side files of
// the category, in the order of its step table.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "frame/f_DBIntf.h"
#include "frame/f_ItemStreamIntf.h"
#include "frame/f_KjywrIntf.h"
#include "frame/f_ReportIntf.h"
#include "reportfile/f_GenerateReportFile.h"
#include "reportfile/f_MxIndex.h"

namespace taxdecl {

class TBlockFile;

class TGenerateRptFileKJBGB : public TGenerateReportFile {
public:
    TGenerateRptFileKJBGB();
    ~TGenerateRptFileKJBGB() override;

    // --- virtual operations of the base ---
    int32_t ApportionCZTF(std::vector<TCertificateRow>& rows) override;  // f_ApportionCZTF.cpp
    // The certificate's statistics: the month's report rows (of the current
    // agent outside unified-payment mode) grouped by SDXM and SL.
    std::string GetStatSQL() override;
    // "BDA0619908" in the extended filling mode "4400", else "BDA0610135".
    std::string GetReportCode() override;
    std::string GetBusinessName() override { return "KJSDSBGB"; }
    int32_t GenerateBusinessReportFile(bool& needNsrFiles, IProgressView* view) override;
    std::string GetSSRQ(bool start) override;

    // --- the main report ---
    // Standard form "TaxMLBd_BDA0610135.xml" from KJSDSBGB and NSRJCXXZB;
    // fills FNsrIdList and FMxIndex. 0 / -1. (f_KJBGBStandardForm.cpp)
    virtual int32_t GenerateRptKJBGB(IProgressView* view);
    // Extended form "TaxMLBd_BDA0619908.xml" from the host's two tax-item
    // managers. 0 / -1. (f_KJBGBExtendedForm.cpp)
    virtual int32_t GenerateRptKJBGB_GD(IProgressView* view);

    // --- the further files of the package ---
    virtual int32_t GenerateRptKJYWRXX(IProgressView* view);        // withholding-agent information
    virtual int32_t GenerateRptZZRXXFJXX(IProgressView* view);      // person attachment
    virtual int32_t GenerateRptKJBBGFJXX(IProgressView* view);      // report attachment
    virtual int32_t GenerateRptKJBBGFJXX_CZTF(IProgressView* view); // report attachment, unified payment

    // "%s_%s_%s" of NSRID, SDYF and SDXM -> the row number xh of the main
    // report (standard form); a later row with the same key wins. Made
    // anew on each call (the index keeps numbers, not these texts).
    std::unordered_map<std::string, int32_t> MxIndex() const { return FMxIndex.Texts(); }
    static std::string MxKey(const std::string& nsrid, const std::string& sdyf, const std::string& sdxm);

protected:
    // Entries (formatted rows and fixed parts) kept in memory before they
    // are appended to the open file; the standard form's block size.
    size_t FBlockEntries = 1000;

    TMxIndex FMxIndex;

    // The categories' streams, in category order; none when a category
    // does not stream (their items are then loaded).
    virtual std::vector<ComPtr<IItemStream>> AttachmentStreams();

private:

private:
    // --- parts both forms share ---
    struct THeadValues;
    THeadValues ReadHead(IKjywrInfo* agent);
    std::string FormatHead(const THeadValues& head, const std::string& kjrs, bool extended);
    // The document's start up to the head's opening tag.
    void StartReport(TBlockFile& file, const std::string& schemaFile, bool blankBeforeSchema);
    // The head with kjrs rows, up to the opening tag of the rows.
    void AddHead(TBlockFile& file, IKjywrInfo* agent, int64_t kjrs, bool extended);
    // The totals and the closing text, then the last block; the file is
    // closed and joins the package.
    void FinishReport(TBlockFile& file, const std::string& totalsText);
    // The two texts that mark a summary row's NSRID (upper case).
    std::vector<std::string> SummaryIds(IKjywrInfo* agent);
    bool IsSummaryRow(const std::vector<std::string>& summaryIds, const std::string& nsrid) const;

    // --- the report attachment (f_Attachments.cpp) ---
    struct TDesignated;
    TDesignated ReadDesignated();
    std::string AttachmentStart();
    // One row of the standard form for an item with its main-report
    // number, appended to row; qsrq/zzrq: the period's first and last day.
    template <class TFields>
    void FormatAttachmentRow(std::string& row, TFields& fields, int32_t xh, TDesignated& designated,
                             const std::string& qsrq, const std::string& zzrq);
    // The attachment's rows of the categories from their streams. 0 / -1.
    int32_t StreamAttachmentRows(const std::vector<ComPtr<IItemStream>>& streams, TBlockFile& file,
                                 TDesignated& designated, const std::string& qsrq, const std::string& zzrq,
                                 IProgressView* progress);
};

}  // namespace taxdecl
