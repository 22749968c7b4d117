// The generator of a declaration package: the category's TaxML business
// files, the payment certificate, the transmission envelope and, for
// media, the enciphered package. One generator per declaration and run;
// the caller owns it. Texts are UTF-8 throughout; the GBK test decides
// which names travel as "[xm%d]" placeholders until the row is written.
#pragma once

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "frame/f_BaseFuncIntf.h"
#include "frame/f_DeclareInfoIntf.h"
#include "frame/f_KjywrIntf.h"
#include "frame/f_ServiceIntf.h"
#include "frame/f_TaxNsrIntf.h"
#include "frame/f_Types.h"
#include "frame/f_UIIntf.h"
#include "reportfile/f_NsrIdSet.h"

namespace taxdecl {

class TBlockFile;
class TFileWriteError;

// One row of the payment certificate.
struct TCertificateRow {
    std::string ZSPMDM;  // tax-item code
    std::string SDXM;    // income item of the first statistics row
    Currency SL;         // rate in percent
    int32_t KJSKRC = 0;  // taxed count (rows whose rate is not 0)
    int32_t ZFSRRC = 0;  // count
    Currency YNSE, SJYNSE, MSXMHJ, JMSE, SRE, YNSSDE;
    Currency YJSE;       // apportioned tax
};

class TGenerateReportFile {
public:
    TGenerateReportFile();
    virtual ~TGenerateReportFile();
    TGenerateReportFile(const TGenerateReportFile&) = delete;
    TGenerateReportFile& operator=(const TGenerateReportFile&) = delete;

    // --- virtual operations, in slot order ---
    virtual std::string GetJMSXFileName();         // "TaxMLBd_BDA0610752.xml"
    virtual std::string GetRevenueInfoFileName();  // "I_SHGS_SB_099.xml"
    virtual std::string GetSYJKBSFileName();       // "TaxMLBd_BDA0610800.xml"
    // Apportions the unified-payment tax over the rows; the base changes
    // nothing. 0 / -1.
    virtual int32_t ApportionCZTF(std::vector<TCertificateRow>& rows);
    virtual std::string GetStatSQL() = 0;
    virtual std::string GetReportCode() = 0;
    virtual std::string GetBusinessName() = 0;
    // The category's business files, in the order of its step table; may
    // clear needNsrFiles. 0 / -1.
    virtual int32_t GenerateBusinessReportFile(bool& needNsrFiles, IProgressView* view) = 0;
    virtual int32_t GenerateCertificateFile(IProgressView* view);
    // mode 0: the business files of a declaration; mode 1: a void request.
    virtual int32_t GenerateTechnicFile(std::string& path, int32_t mode, IProgressView* view);
    virtual int32_t EncryptReportFile(const std::string& source, const std::string& dest, IProgressView* view);
    // First (start) or last day of the period, "yyyy-MM-dd".
    virtual std::string GetSSRQ(bool start) = 0;

    // --- the run ---
    // view is required (the caller passes the default one). 0 / -1; the
    // reason is in GetErrorInfo().
    int32_t DoGenerateReportFile(int32_t declareKind, IDeclareInfo* info, std::string& packagePath,
                                 IProgressView* view, bool zipped, bool& needNsrFiles);
    int32_t DoGenerateInvalidFile(std::string& path, IDeclareInfo* info);
    ComPtr<IErrorInfo> GetErrorInfo() const { return FErrorInfo; }

    // --- helpers of the business-file writers ---
    // A value that GBK cannot hold becomes the next "[xm%d]" placeholder
    // (the value kept untrimmed); any other value is returned trimmed of
    // blanks and control characters.
    std::string GetXmlTextValue(const std::string& value);
    // A person's name for a row: placeholder or trimmed, escaped by the
    // package's rule (f_ReportChecks.cpp).
    std::string NameValue(const std::string& name);
    // Puts the kept values back in place of their placeholders.
    std::string RestorePlaceholders(const std::string& text) const;
    void InitFKjywridDjxhList();
    // Outside unified-payment mode always empty.
    std::string GetDjxhByKjywrid(const std::string& kjywrid);
    static std::string JoinStrings(const std::vector<std::string>& lines);

    // --- side files ---
    int32_t StatCertificate(std::vector<TCertificateRow>& rows);
    int32_t GenerateRptRevenueInfo();
    int32_t GenerateRptSYJKBS(IProgressView* view);
    int32_t GenerateRptCZYXX();

    // --- taxpayer registration (f_TaxNsrFiles.cpp) ---
    // "TaxMLBd_BDA0610416.xml"; sets FDSBNsrItems. 0 / -1.
    int32_t GenerateRptNSRJCXX(IProgressView* view);
    // "TaxML_I_DKDJ_ZRRXX_Request.xml" when someone needs it. 0 / -1.
    int32_t GenerateRptNSRYDJ(IProgressView* view);
    // --- tax reduction (f_JMSXFile.cpp), GetJMSXFileName() ---
    // The withholding report's form / the specific-industry form: 0
    // written, 1 nothing to report (no file), -1 failure.
    int32_t GenerateRptJMSX_SJ(IProgressView* view);
    int32_t GenerateRptJMSX(IProgressView* view);

    // Unified-payment mode: set by the caller after construction.
    bool FIsCZTF = false;
    const std::vector<std::string>& FileList() const { return FFileList; }

protected:
    // Writes a finished file's bytes to the work directory under name and
    // appends its path to FFileList. 0 / -1 (recorded).
    int32_t WriteBusinessFile(const std::string& name, const std::string& utf8Text);
    std::string WorkDirectory() const;
    // A business file that could not be written: logged and recorded as
    // the run's failure. -1.
    int32_t FileWriteFailed(const TFileWriteError& e);
    // A business file of the work directory written in blocks, each block
    // also handed to the streamed archive when the host offers one.
    // Throws TFileWriteError.
    TBlockFile NewBlockFile(const std::string& name);
    // The file's member of the streamed archive; empty without one.
    ComPtr<IArchiveMember> ArchiveMember(const std::string& path);
    // Every agent of the host; empty when the agent manager fails. It keeps
    // a failure in its error record and still hands out a (partial) list,
    // so the record is cleared before and read after.
    static ComPtr<IKjywrInfoList> AllAgents();
    // Both forms of the tax-reduction report (f_JMSXFile.cpp). 0 / 1 / -1.
    int32_t WriteJMSX(bool newForm);
    // Whether the taxpayer files are to be made: a taxpayer of the host's
    // list (every agent's in unified-payment mode) needs registration.
    bool AnyTaxNsrToRegister();
    // Whether the host's operator manager asks for the operator file (its
    // mode 1 with a current operator).
    static bool OperatorFileWanted();

    // The checks every report row passes (f_ReportChecks.cpp), each false
    // with the reason recorded. A row needs a name, a document type and a
    // document number (the log line names the three values).
    bool CheckPerson(const std::string& xm, const std::string& zzlxdm, const std::string& zzhm);
    // A rate of 100 percent or more cannot be declared.
    bool CheckRate(Currency sl);
    // A total of 10^13 or more cannot be declared; format holds one "%s"
    // for the item's name.
    bool CheckTotalLimit(Currency total, const char* format, const char* itemName);

    ComPtr<IDeclareInfo> FDeclareInfo;
    int32_t FDeclareKind = 0;
    std::vector<std::string> FFileList;
    ComPtr<IErrorInfo> FErrorInfo;
    TNsrIdSet FNsrIdList;
    // Grows as needed (no fixed bound of entries).
    std::vector<std::string> FPlaceholders;
    int32_t FPlaceholderCount = 0;
    ComPtr<ITaxNsrList> FDSBNsrItems;
    // FDSBNsrItems is read from the host only when used: the person
    // attachment then reads the host a block at a time instead.
    bool FDSBNsrDeferred = false;
    ComPtr<INameValueList> FKjywridDjxhList;
    // The business archive of a declaration's run, compressed while its
    // files are written (empty when the host has no streamed archive, and
    // outside DoGenerateReportFile).
    ComPtr<IArchiveWriter> FArchive;
};

// The generator of a report category, or empty: "SB0603" withholding,
// "SB0636" restricted shares, "SB0611" specific industries.
std::unique_ptr<TGenerateReportFile> CreateReportFileGenerator(const std::string& bblb);

}  // namespace taxdecl
