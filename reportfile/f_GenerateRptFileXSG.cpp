// The restricted-share report: the month's transfers of XSGZRSDB with
// their taxpayers, checked against the limits and the rate, written as
// one document once every row passed.
#include "reportfile/f_GenerateRptFileXSG.h"

#include <cstdio>
#include <stdexcept>

#include "frame/f_Clock.h"
#include "frame/f_Convert.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"
#include "frame/f_SqlFormat.h"
#include "reportfile/f_TaxMLText.h"

namespace taxdecl {
namespace {

// Builds the restricted-share declaration of one month as a single XML text and hands it to
// WriteBusinessFile at the end. GenerateBusinessReportFile makes that report first and the
// operator and bureau files after it, stopping at the first non-zero answer. GenerateRptXSG reads
// a totals row, checks it against the limits, fills the head from it and then walks the detail
// rows, checking person and rate on each. A refusal returns while everything is still in memory,
// so no partial report is written.
constexpr const char* kReportFile = "TaxMLBd_BDA0610137.xml";
// Argument: the item's name.
constexpr const char* kMsgTotalLimit =
    "当前月份【限售股转让所得报告表】【%s项】合计值超上限，本系统暂不支持申报，请至税局办税大厅处理。";

// KJYWRID, SDYF.
constexpr const char* kSqlTotals =
    "SELECT COUNT(*) AS count1, MIN(QSRQ) AS qsrq1, MAX(ZZRQ) AS zzrq1, SUM(YZSFHJ)+0.00 AS XJHJ, "
    "SUM(YNSSDE)+0.00 AS YNSSDZE, SUM(SJYNSE)+0.00 AS SJYNSEZE FROM XSGZRSDB WHERE KJYWRID=%d AND SDYF=%q";
// KJYWRID, SDYF. Rows of one month come in the order they were stored.
constexpr const char* kSqlDetail =
    "SELECT x.*, n.NSRSBH, n.ZZLX, n.ZZHM, n.XM FROM XSGZRSDB x JOIN NSRJCXXZB n ON x.KJYWRID = n.KJYWRID AND "
    "x.NSRID = n.NSRID WHERE x.KJYWRID=%d AND x.SDYF=%q ORDER BY x.SDYF DESC, x.ID";
// KJYWRID, SDYF.
constexpr const char* kSqlStat =
    "SELECT SDXM, SL, COUNT(*) AS RecordCount, SUM(SRE)+0.00 AS SRE, SUM(YNSE)+0.00 AS YNSE, SUM(JMSE)+0.00 AS "
    "JMSE, SUM(YNSSDE)+0.00 AS YNSSDE, SUM(SJYNSE)+0.00 AS SJYNSE, 0 AS MSXMHJ FROM XSGZRSDB WHERE KJYWRID=%d "
    "AND SDYF=%q GROUP BY SDXM, SL ORDER BY SDXM";

// Ties a column of kSqlTotals to the name shown in the limit message and to the element that
// carries its sum.
struct TTotalDef {
    const char* Column;
    const char* Name;
    const char* Element;
};
// Serves both the limit check and the totals element, so the order here is also the order in the
// document. Column has to match an alias in kSqlTotals.
const TTotalDef kTotals[3] = {
    {"XJHJ", "小计", "xjhj"},
    {"YNSSDZE", "应纳税所得额", "ynssdehj"},
    {"SJYNSEZE", "应纳税额", "kjsehj"},
};

std::string Text(IQuery* q, const char* name) {
    // A column that is absent and a column that is NULL both give an empty text, so the element is
    // still written, but empty.
    int32_t i = q->FieldIndex(name);
    return i < 0 || q->IsNull(i) ? std::string() : q->AsString(i);
}

// Amounts carry two decimals, so 12.5 becomes "12.50".
std::string Money(IQuery* q, const char* name) { return q->AsCurrencyByName(name).ToFixed(2); }

}  // namespace

std::string TGenerateRptFileXSG::GetSSRQ(bool start) {
    // The period is the calendar month of the declaration, whatever dates the rows hold. The
    // report head does not use it; it takes the earliest and latest dates of the rows.
    if (!FDeclareInfo) return "";
    std::string sdyf = FDeclareInfo->GetSDYF();
    auto base = HostBaseFuncs();
    return start ? base->FirstDayOfMonth(sdyf) : base->LastDayOfMonth(sdyf);
}

std::string TGenerateRptFileXSG::GetStatSQL() {
    std::string sdyf = FDeclareInfo ? FDeclareInfo->GetSDYF() : std::string();
    return FormatSql(kSqlStat, HostKjywrInfo()->GetKJYWRID(), sdyf);
}

int32_t TGenerateRptFileXSG::GenerateBusinessReportFile(bool&, IProgressView* view) {
    return RunMethod(FErrorInfo.get(), "TGenerateRptFileXSG.GenerateBusinessReportFile", -1, [&]() -> int32_t {
        ComPtr<IProgressView> progress = ViewOrSilent(view);
        progress->SetText("正在组织限售股报文");
        // The steps here have to answer 0, and anything else ends the run. The report comes first,
        // so a refused row also keeps the operator and bureau files from being made.
        if (GenerateRptXSG(progress.get()) != 0) return -1;
        progress->SetPosition(40);
        if (OperatorFileWanted()) {
            progress->SetText("正在组织操作员信息报文");
            if (GenerateRptCZYXX() != 0) return -1;
            progress->SetPosition(45);
        }
        if (FDeclareKind == 1) {
            progress->SetText("正在组织局端初始化报文");
            if (GenerateRptRevenueInfo() != 0) return -1;
            progress->SetPosition(50);
        }
        return 0;
    });
}

int32_t TGenerateRptFileXSG::GenerateRptXSG(IProgressView*) {
    return RunMethod(FErrorInfo.get(), "TGenerateRptFileXSG.GenerateBusinessReportFile", -1, [&]() -> int32_t {
        // Tested first because the month and the declaration type used further down are read from
        // this record.
        if (!FDeclareInfo) throw std::runtime_error("申报记录为空");
        // Placeholders are collected over the whole file and restored once.
        FPlaceholderCount = 0;
        auto db = HostDB();
        auto agent = HostKjywrInfo();
        auto dict = CodeDictionary();
        const std::string sdyf = FDeclareInfo->GetSDYF();
        const int32_t kjywrid = agent->GetKJYWRID();

        // An aggregate without GROUP BY answers with one row even for an empty month: the count is
        // 0, and the sums and dates are NULL.
        auto totals = db->NewQuery(FormatSql(kSqlTotals, kjywrid, sdyf));
        if (!totals || !totals->Open()) {
            // The message comes from the query when there is one, and from the database when no
            // query could be created.
            LogError("[TGenerateRptFileXSG.GenerateBusinessReportFile]" +
                     (totals ? totals->LastError() : db->LastError()));
            return -1;
        }
        // The sums are tested before a detail row is read, so a month over a limit is refused
        // without walking its rows. The first total that fails ends the run.
        for (const auto& t : kTotals)
            if (!CheckTotalLimit(totals->AsCurrencyByName(t.Column), kMsgTotalLimit, t.Name)) return -1;
        std::string totalsLine = "    ";
        // Rendered now, although the document places it after the rows, because the totals query
        // is closed before the detail query is opened.
        for (const auto& t : kTotals) AppendElement(totalsLine, t.Element, Money(totals.get(), t.Column));

        // The clock is read once, so tbrq, sbrq and slrq carry the same day even when the run
        // passes midnight.
        const std::string today = clock::Now().Format("yyyy-mm-dd");
        std::string head = "    ";
        AppendElement(head, "kjywrbm", EscapeTaxMLText(agent->GetNSRSBH()));
        AppendElement(head, "hyDm", EscapeTaxMLText(agent->GetValue("HYDM")));
        AppendElement(head, "djzclxDm", EscapeTaxMLText(agent->GetValue("DJZCLXDM")));
        AppendElement(head, "kjywrdjxh", EscapeTaxMLText(agent->GetDJXH()));
        AppendElement(head, "tbrq", today);
        AppendElement(head, "sbrq", today);
        AppendElement(head, "kjrs", std::to_string(totals->Eof() ? 0 : totals->AsIntegerByName("count1")));
        // These are the MIN and MAX over the rows: periods of 5 to 10 March and 8 to 20 March give
        // 5 March and 20 March.
        AppendElement(head, "skssqq", DateText(Text(totals.get(), "qsrq1")));
        AppendElement(head, "skssqz", DateText(Text(totals.get(), "zzrq1")));
        AppendElement(head, "kjywrmc", EscapeXmlText(agent->GetKJYWRMC()));
        AppendElement(head, "dz", EscapeXmlText(agent->GetValue("DZ")));
        AppendElement(head, "dh", EscapeTaxMLText(agent->GetValue("DH")));
        AppendElement(head, "jbrxm", EscapeXmlText(agent->GetValue("LXR")));
        AppendElement(head, "slrDm", "99999999999");
        AppendElement(head, "slrxm", "");
        AppendElement(head, "slrq", today);
        AppendElement(head, "slswjg", EscapeTaxMLText(agent->GetSWJGDM()));
        AppendElement(head, "sblxDm", std::to_string(FDeclareInfo->GetSBLX()));
        AppendElement(head, "ssglyDm", EscapeTaxMLText(agent->GetValue("SSGLYDM")));
        // Closed here and no earlier, since the head above still reads count1, qsrq1 and zzrq1
        // from it.
        totals->Close();

        auto q = db->NewQuery(FormatSql(kSqlDetail, kjywrid, sdyf));
        if (!q || !q->Open()) {
            LogError("[TGenerateRptFileXSG.GenerateBusinessReportFile]" + (q ? q->LastError() : db->LastError()));
            return -1;
        }
        std::string rows;
        int32_t xh = 0;
        for (; !q->Eof(); q->Next(), ProcessMessages()) {
            const std::string xm = Text(q.get(), "XM");
            const std::string zzlx = Text(q.get(), "ZZLX");
            const std::string zzlxdm = dict->GetSWJGDM("ZZLX", zzlx);
            // Escaped once here and then used for both the check and the element, so it must not
            // be escaped again when the row is built.
            const std::string zzhm = EscapeXmlText(Text(q.get(), "ZZHM"));
            // Checked before the row is built. A refusal leaves the function at once and drops the
            // rows collected so far.
            if (!CheckPerson(EscapeXmlText(TrimText(xm)), zzlxdm, zzhm)) return -1;
            std::string row = "    <xsgzrsdkjgrsdsbgbMx>";
            AppendElement(row, "xh", std::to_string(++xh));
            // Takes the name as stored, not the trimmed and escaped form that was made for
            // CheckPerson.
            AppendElement(row, "nsrxm", NameValue(xm));
            AppendElement(row, "sfzjlxDm", zzlxdm);
            AppendElement(row, "sfzjlxMc", EscapeXmlText(dict->GetName("ZZLX", zzlx)));
            AppendElement(row, "sfzjhm", zzhm);
            AppendElement(row, "nsrsbh", EscapeXmlText(Text(q.get(), "NSRSBH")));
            AppendElement(row, "djxh", "");
            AppendElement(row, "zqzhh", EscapeTaxMLText(Text(q.get(), "ZQZH")));
            AppendElement(row, "gpDm", EscapeTaxMLText(Text(q.get(), "GPDM")));
            AppendElement(row, "gpmc", EscapeXmlText(Text(q.get(), "GPMC")));
            // The price per share has four decimals where the amounts have two: 12.5 is written
            // "12.5000". The size given to snprintf keeps a very long number inside the buffer.
            char price[64];
            std::snprintf(price, sizeof price, "%.4f", q->AsFloatByName("MGJSJG"));
            AppendElement(row, "mgjsjg", price);
            AppendElement(row, "zrgs", EscapeTaxMLText(PlainNumberText(Text(q.get(), "ZRGS"))));
            AppendElement(row, "zrsre", Money(q.get(), "SRE"));
            AppendElement(row, "xj", Money(q.get(), "YZSFHJ"));
            AppendElement(row, "xsgyz", Money(q.get(), "XSGYZ"));
            AppendElement(row, "hlsf", Money(q.get(), "HLSF"));
            AppendElement(row, "ynssde", Money(q.get(), "YNSSDE"));
            // Read once, so the rate that is written and the rate that CheckRate tests are the
            // same value.
            const Currency sl = q->AsCurrencyByName("SL");
            AppendElement(row, "sl1", RateFractionText(sl));
            AppendElement(row, "kjse", Money(q.get(), "SJYNSE"));
            row += "</xsgzrsdkjgrsdsbgbMx>";
            row += CRLF;
            rows += row;
            // The row is already in rows at this point, but the return discards that text, so a
            // refused rate still leaves no file.
            if (!CheckRate(sl)) return -1;
        }
        // A read that broke off can end the loop just as the last row does. Without this test a
        // shortened list would be written as if it were the whole month.
        if (!q->Success()) {
            LogError("[TGenerateRptFileXSG.GenerateBusinessReportFile]" + q->LastError());
            return -1;
        }

        std::string doc = std::string(XmlDeclaration) + CRLF;
        doc += "<taxML xsi:type=\"xsgzrsdkjgrsdsbgbYwbw\" xmlbh=\"v1.0\" bbh=\"String\" xmlmc=\"String\"" +
               SchemaAttributes(" ", "TaxMLBDA0610137_v1.0.xsd") + ">" + CRLF;
        doc += std::string(" <xsgzrsdkjgrsdsbgbBzds>") + CRLF + "  <xsgzrsdkjgrsdsbgbHead>" + CRLF + head + CRLF +
               "  </xsgzrsdkjgrsdsbgbHead>" + CRLF + "  <xsgzrsdkjgrsdsbgbBody>" + CRLF + "   <xsgzrsdkjgrsdsbgb>" +
               CRLF;
        // The rows go between the head and the totals, both of which were prepared before the
        // first row was read.
        doc += rows;
        doc += std::string("   </xsgzrsdkjgrsdsbgb>") + CRLF + "   <xsgzrsdkjgrsdsbgbHj>" + CRLF + totalsLine + CRLF +
               "   </xsgzrsdkjgrsdsbgbHj>" + CRLF + "  </xsgzrsdkjgrsdsbgbBody>" + CRLF +
               "  <bodyAffix>text</bodyAffix>" + CRLF + " </xsgzrsdkjgrsdsbgbBzds>" + CRLF + "</taxML>";
        // The placeholders are replaced after the last row has been added, over the whole text,
        // and what results is what gets written.
        return WriteBusinessFile(kReportFile, RestorePlaceholders(doc));
    });
}

}  // namespace taxdecl
