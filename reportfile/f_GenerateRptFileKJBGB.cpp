// The withholding report's generator: construction, the simple operations,
// the step table of the package and the parts both forms of the main
// report share (document start, head, summary rows, names, closing). The
// forms themselves are in f_KJBGBStandardForm.cpp and
// f_KJBGBExtendedForm.cpp, the agent file in f_KjywrFile.cpp, the two
// attachments in f_Attachments.cpp.
#include "reportfile/f_GenerateRptFileKJBGB.h"

#include "frame/f_Clock.h"
#include "frame/f_Convert.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"
#include "frame/f_SqlFormat.h"
#include "reportfile/f_BlockFile.h"
#include "reportfile/f_TaxMLText.h"

namespace taxdecl {
namespace {

// GetReportCode and GenerateBusinessReportFile both compare against this value, which keeps the
// report code in step with the form that is written.
constexpr const char* kExtendedFillMode = "4400";

// The identity-document code the dictionary keeps for summary lines; the
// dictionary's authority code of it is used when it has one.
constexpr const char* kZzlxSummaryLine = "999";
constexpr const char* kSummaryPrefixOther = "NCXYS0000000000";

// Statistics of the payment certificate: SDYF, KJYWRID / SDYF.
#define KJ_STAT_SELECT                                                                                        \
    "SELECT SDXM, SL, COUNT(*) AS RecordCount, SUM(SRE)+0.00 AS SRE, SUM(YNSE)+0.00 AS YNSE, SUM(JMSE)+0.00 AS " \
    "JMSE, SUM(YNSSDE)+0.00 AS YNSSDE, SUM(SJYNSE)+0.00 AS SJYNSE, SUM(MSSD)+0.00 AS MSXMHJ FROM KJSDSBGB "
// The macro supplies the same columns to both statements, so the certificate's reader need not
// know the mode. Its text ends in a blank, which separates the table name from WHERE.
constexpr const char* kSqlStat = KJ_STAT_SELECT "WHERE SDYF=%q AND KJYWRID=%d GROUP BY SDXM, SL ORDER BY SDXM";
constexpr const char* kSqlStatCZTF = KJ_STAT_SELECT "WHERE SDYF=%q GROUP BY SDXM, SL ORDER BY SDXM";
#undef KJ_STAT_SELECT

// The report-filling mode; the standard form's "" without the manager.
std::string FillMode() {
    auto modes = ReportFillModeManager();
    return modes ? modes->GetFillMode() : std::string();
}

}  // namespace

// The agent's values of the head, read once per report.
struct TGenerateRptFileKJBGB::THeadValues {
    // Names, codes and numbers from the agent are escaped once, when ReadHead stores them;
    // FormatHead calls no escape function, so a new field must be escaped there as well.
    std::string Kjywrsbh, Kjywrmc, HyDm, DjzclxDm, Kjywrdjxh, Skssqq, Skssqz, Today, Fddbrfzrxm, Jbrxm, SlswjgDm,
        SlswjgMc, SblxDm, Kjywrsshybz, SsglyDm, Sffbmsb, Bmbh, Bmmc, Tfdwdjxh;
};

TGenerateRptFileKJBGB::TGenerateRptFileKJBGB() = default;

TGenerateRptFileKJBGB::~TGenerateRptFileKJBGB() = default;

std::string TGenerateRptFileKJBGB::MxKey(const std::string& nsrid, const std::string& sdyf, const std::string& sdxm) {
    // Leaves the key's format to TMxIndex, so keys built by callers match those returned by
    // MxIndex().
    return TMxIndex::Key(nsrid, sdyf, sdxm);
}

// --- simple operations ----------------------------------------------------------

std::string TGenerateRptFileKJBGB::GetReportCode() {
    return FillMode() == kExtendedFillMode ? "BDA0619908" : "BDA0610135";
}

std::string TGenerateRptFileKJBGB::GetSSRQ(bool start) {
    // Without a declaration record there is no month to derive the dates from, so the result is
    // empty.
    if (!FDeclareInfo) return "";
    std::string sdyf = FDeclareInfo->GetSDYF();
    auto base = HostBaseFuncs();
    return start ? base->FirstDayOfMonth(sdyf) : base->LastDayOfMonth(sdyf);
}

std::string TGenerateRptFileKJBGB::GetStatSQL() {
    std::string sdyf = FDeclareInfo ? FDeclareInfo->GetSDYF() : std::string();
    // Dropping the agent filter merges the agents: if two agents have 5 rows each with the same
    // SDXM and SL, the result is one line with RecordCount 10.
    if (FIsCZTF) return FormatSql(kSqlStatCZTF, sdyf);
    return FormatSql(kSqlStat, sdyf, HostKjywrInfo()->GetKJYWRID());
}

// --- the step table ----------------------------------------------------------------

int32_t TGenerateRptFileKJBGB::GenerateBusinessReportFile(bool& needNsrFiles, IProgressView* view) {
    // The main report comes first because the standard form fills FMxIndex, whose row numbers the
    // report attachment needs later. The first failing step ends the run with -1, and files
    // already written stay in FFileList.
    return RunMethod(FErrorInfo.get(), "TGenerateRptFileKJBGB.GenerateBusinessReportFile", -1, [&]() -> int32_t {
        ComPtr<IProgressView> progress = ViewOrSilent(view);
        auto step = [&](const char* text) {
            progress->SetText(text);
            ProcessMessages();
        };
        auto done = [&](int32_t position) {
            progress->SetPosition(position);
            ProcessMessages();
        };

        step("正在组织扣缴报告表文件");
        // Read once, so both comparisons below see the same mode.
        const std::string mode = FillMode();
        if (mode.empty()) {
            if (GenerateRptKJBGB(progress.get()) != 0) return -1;
        } else if (mode == kExtendedFillMode) {
            if (GenerateRptKJBGB_GD(progress.get()) != 0) return -1;
        }
        done(40);

        // The host's taxpayers are examined only when the caller asked for these files.
        if (needNsrFiles && AnyTaxNsrToRegister()) {
            step("正在组织纳税人基础信息文件");
            if (GenerateRptNSRJCXX(progress.get()) != 0) return -1;
            done(60);
            if (!FIsCZTF) {
                step("正在组织纳税人预登记文件");
                if (GenerateRptNSRYDJ(progress.get()) != 0) return -1;
                done(65);
            }
            // Cleared only after the files were made. If nobody needs registration, or a step
            // fails before this point, the caller's flag stays true.
            needNsrFiles = false;
        }
        // Unified-payment mode leaves out four files in all: the pre-registration above, this one,
        // the health-insurance file and the operator file.
        if (!FIsCZTF) {
            step("正在组织企业信息文件");
            if (GenerateRptKJYWRXX(progress.get()) != 0) return -1;
            done(70);
        }
        // 1: nothing to report, no file; the run goes on.
        step("正在组织减免信息报文");
        // The other steps test for != 0; doing so here would fail every declaration without a tax
        // reduction.
        if (GenerateRptJMSX_SJ(progress.get()) < 0) return -1;
        done(75);

        // DoGenerateReportFile sets FDeclareKind before calling this method; called directly on a
        // new generator, the kind is still 0 and this file is skipped.
        if (FDeclareKind == 1) {
            step("正在组织局端初始化报文");
            if (GenerateRptRevenueInfo() != 0) return -1;
            done(80);
        }
        if (!FIsCZTF) {
            step("正在组织商业健康保险信息报文");
            if (GenerateRptSYJKBS(progress.get()) != 0) return -1;
            done(85);
        }
        // The mode is tested first, so the operator manager is not consulted in unified-payment
        // mode.
        if (!FIsCZTF && OperatorFileWanted()) {
            step("正在组织操作员信息报文");
            if (GenerateRptCZYXX() != 0) return -1;
            done(90);
        }
        step("正在组织人员信息报文。");
        if (GenerateRptZZRXXFJXX(progress.get()) != 0) return -1;
        done(92);
        step("正在组织扣缴报告附加信息");
        // Exactly one of the two variants runs, and the comparison applies to whichever was
        // chosen.
        if ((FIsCZTF ? GenerateRptKJBBGFJXX_CZTF(progress.get()) : GenerateRptKJBBGFJXX(progress.get())) != 0)
            return -1;
        done(95);
        return 0;
    });
}

// --- shared parts of both forms ----------------------------------------------------

TGenerateRptFileKJBGB::THeadValues TGenerateRptFileKJBGB::ReadHead(IKjywrInfo* agent) {
    // Needs a non-null agent and FDeclareInfo already set, as both are used without a test. Names
    // go through EscapeXmlText, while codes and numbers go through EscapeTaxMLText.
    THeadValues h;
    h.Kjywrsbh = EscapeTaxMLText(agent->GetNSRSBH());
    h.Kjywrmc = EscapeXmlText(agent->GetKJYWRMC());
    h.HyDm = EscapeTaxMLText(agent->GetValue("HYDM"));
    h.DjzclxDm = EscapeTaxMLText(agent->GetValue("DJZCLXDM"));
    h.Kjywrdjxh = EscapeTaxMLText(agent->GetDJXH());
    h.Skssqq = GetSSRQ(true);
    h.Skssqz = GetSSRQ(false);
    // Read once and written to five elements of the head, so a report made around midnight still
    // carries a single date.
    h.Today = clock::Now().Format("yyyy-mm-dd");
    h.Fddbrfzrxm = EscapeXmlText(agent->GetValue("FDDBR"));
    h.Jbrxm = EscapeXmlText(agent->GetValue("LXR"));
    h.SlswjgDm = EscapeTaxMLText(agent->GetSWJGDM());
    h.SlswjgMc = EscapeXmlText(agent->GetValue("SLSWJGMC"));
    h.SblxDm = std::to_string(FDeclareInfo->GetSBLX());
    // Any non-zero number is written as "1", so a stored 2 does not reach the report.
    h.Kjywrsshybz = IntegerOrZero(agent->GetValue("TDHYBZ")) != 0 ? "1" : "0";
    h.SsglyDm = EscapeTaxMLText(agent->GetValue("SSGLYDM"));
    // Both settings must agree: BMMS exactly 1 and BMKG anything but 0. With BMMS 2 and BMKG 1 the
    // report says "N" and both department fields stay empty.
    bool departments = IntegerOrZero(agent->GetValue("BMMS")) == 1 && IntegerOrZero(agent->GetValue("BMKG")) != 0;
    h.Sffbmsb = departments ? "Y" : "N";
    // The agent table keeps no department name: bmmc stays empty then.
    h.Bmbh = departments ? EscapeTaxMLText(agent->GetValue("BMBH")) : "";
    h.Bmmc = departments ? EscapeTaxMLText(agent->GetValue("BMMC")) : "";
    // In unified-payment mode this repeats the agent's own DJXH, which is already escaped above.
    h.Tfdwdjxh = FIsCZTF ? h.Kjywrdjxh : "";
    return h;
}

// Elements appear in the order of these calls, so a new one has to be placed where the schema
// expects it, not simply at the end.
std::string TGenerateRptFileKJBGB::FormatHead(const THeadValues& h, const std::string& kjrs, bool extended) {
    std::string out;
    AppendElement(out, "kjywrsbh", h.Kjywrsbh);
    AppendElement(out, "kjywrmc", h.Kjywrmc);
    AppendElement(out, "hyDm", h.HyDm);
    AppendElement(out, "djzclxDm", h.DjzclxDm);
    AppendElement(out, "kjywrdjxh", h.Kjywrdjxh);
    AppendElement(out, "skssqq", h.Skssqq);
    AppendElement(out, "skssqz", h.Skssqz);
    AppendElement(out, "tbrq1", h.Today);
    AppendElement(out, "sbrq", h.Today);
    AppendElement(out, "dlsbrq", h.Today);
    AppendElement(out, "kjrs", kjrs);
    AppendElement(out, "fddbrfzrxm", h.Fddbrfzrxm);
    AppendElement(out, "jbrxm", h.Jbrxm);
    AppendElement(out, "slrxm", "");
    AppendElement(out, "slrDm", "99999999999");
    AppendElement(out, "dljgbsrxm", "");
    AppendElement(out, "dljbrzyzjhm", "");
    AppendElement(out, "slrq", h.Today);
    AppendElement(out, "lrrq", h.Today);
    AppendElement(out, "slswjgDm", h.SlswjgDm);
    AppendElement(out, "slswjgMc", h.SlswjgMc);
    AppendElement(out, "sblxDm", h.SblxDm);
    AppendElement(out, "kjywrsshybz", h.Kjywrsshybz);
    AppendElement(out, "dljg", "");
    AppendElement(out, "ssglyDm", h.SsglyDm);
    AppendElement(out, "ykwk", "N");
    // The extended form ends its head here; the six elements below belong to the standard form
    // only.
    if (extended) return out;
    AppendElement(out, "sffbmsb", h.Sffbmsb);
    AppendElement(out, "bmbh", h.Bmbh);
    AppendElement(out, "bmmc", h.Bmmc);
    AppendElement(out, "cztfbz", FIsCZTF ? "1" : "0");
    AppendElement(out, "sftfdwsb", FIsCZTF ? "1" : "0");
    AppendElement(out, "tfdwdjxh", h.Tfdwdjxh);
    return out;
}

// Leaves three elements open: taxML, kjgrsdsbgbBzds and head. AddHead closes the head and opens
// the body and the row list, and FinishReport closes the rest, so the calls must come in that
// order with the rows between the last two.
void TGenerateRptFileKJBGB::StartReport(TBlockFile& file, const std::string& schemaFile, bool blankBeforeSchema) {
    file.Add(std::string(XmlDeclaration) + CRLF +
             "<taxML xsi:type=\"kjgrsdsbgbYwbw\" xmlbh=\"String\" bbh=\"v1.1\" xmlmc=\"String\"" +
             SchemaAttributes(blankBeforeSchema ? " " : "", schemaFile) + ">");
    file.Add(std::string(" <kjgrsdsbgbBzds>") + CRLF + "  <head>");
}

void TGenerateRptFileKJBGB::AddHead(TBlockFile& file, IKjywrInfo* agent, int64_t kjrs, bool extended) {
    // The row count stands in the head, ahead of the rows, so the caller must know it before
    // adding the first one.
    file.Add(FormatHead(ReadHead(agent), std::to_string(kjrs), extended));
    file.Add(std::string("  </head>") + CRLF + "  <body>" + CRLF + "   <kjgrsdsbgbs>");
}

void TGenerateRptFileKJBGB::FinishReport(TBlockFile& file, const std::string& totalsText) {
    file.Add(std::string("   </kjgrsdsbgbs>") + CRLF + "   <kjgrsdsbgbHj>");
    file.Add(totalsText);
    file.Add(std::string("   </kjgrsdsbgbHj>") + CRLF + "  </body>" + CRLF +
             "  <bodyAffix>text</bodyAffix> </kjgrsdsbgbBzds>");
    file.Add("</taxML>");
    // Closing writes the last block and comes before the path is listed, so a file whose closing
    // throws does not join the package.
    file.Close();
    FFileList.push_back(file.Path());
}

// For NSRSBH "91a" and code "999" the result is "XX91A_999" and "NCXYS0000000000_999". Only the
// first text depends on the agent.
std::vector<std::string> TGenerateRptFileKJBGB::SummaryIds(IKjywrInfo* agent) {
    std::string code = CodeDictionary()->GetSWJGDM("ZZLX", kZzlxSummaryLine);
    if (code.empty()) code = kZzlxSummaryLine;
    return {UpperCase("XX" + agent->GetNSRSBH() + "_" + code),
            UpperCase(std::string(kSummaryPrefixOther) + "_" + code)};
}

// Only the row's id is put in upper case here, so summaryIds must already be upper case, as
// SummaryIds returns them. The whole text has to match; a shared prefix is not enough.
bool TGenerateRptFileKJBGB::IsSummaryRow(const std::vector<std::string>& summaryIds, const std::string& nsrid) const {
    std::string id = UpperCase(nsrid);
    for (const auto& s : summaryIds)
        if (id == s) return true;
    return false;
}

}  // namespace taxdecl
