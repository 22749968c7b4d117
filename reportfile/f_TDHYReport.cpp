// The specific-industry main report ("TaxMLBd_BDA0610355.xml"): the
// month's annual rows of TSHYGZXJB with their taxpayers, checked against
// the limits and the rate, streamed in blocks to a part file that takes
// the report's name only once every row passed.
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "frame/f_Clock.h"
#include "frame/f_Convert.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"
#include "frame/f_SqlFormat.h"
#include "reportfile/f_BlockFile.h"
#include "reportfile/f_GenerateRptFileTDHY.h"
#include "reportfile/f_LastAnswer.h"
#include "reportfile/f_TaxMLText.h"

namespace taxdecl {
namespace {

// The part file, the archive member and the path finally listed are all built from this one name,
// so they stay in step when it changes.
constexpr const char* kReportFile = "TaxMLBd_BDA0610355.xml";
// Argument: the item's name.
constexpr const char* kMsgTotalLimit =
    "当前月份【特定行业工资薪金报告表】【%s项】合计值超上限，本系统暂不支持申报，请至税局办税大厅处理。";

// KJYWRID, SDYF. The year's tax paid before is what the rows show as
// qnyujse: YSBSE + YJSE.
#define TDHY_SUM(c) "SUM(" #c ") + 0.00 AS SUM" #c ", "
// Each alias is "SUM" plus the column name, pasted by the macro. kTotals finds the sums by these
// aliases, so the two lists change together. Without GROUP BY a month with no rows still yields
// one row, with count1 at 0 and the sums NULL.
constexpr const char* kSqlTotals = "SELECT count(*) AS count1, Min(QSRQ) AS qsrq1, Max(ZZRQ) AS zzrq1, " TDHY_SUM(SRE)
    TDHY_SUM(MSSD) TDHY_SUM(YLBX) TDHY_SUM(YLOBX) TDHY_SUM(SYBX) TDHY_SUM(ZFGJJ) TDHY_SUM(QT) TDHY_SUM(SQKCXMHJ)
        TDHY_SUM(FYKCBZ) TDHY_SUM(ZYKCJZE) TDHY_SUM(YNSE) TDHY_SUM(JMSE) TDHY_SUM(
            SJYNSE) "SUM(YSBSE) + SUM(YJSE) + 0.00 AS SUMQNYUJSE FROM TSHYGZXJB WHERE KJYWRID = %d AND SDYF = %q";
#undef TDHY_SUM

// KJYWRID, SDYF. Rows of one month come in the order they were stored.
constexpr const char* kSqlDetail =
    "SELECT t.*, n.NSRSBH AS N_NSRSBH, n.ZZLX AS N_ZZLX, n.ZZHM AS N_ZZHM, n.XM AS N_XM, n.SFJWRY AS N_SFJWRY "
    "FROM TSHYGZXJB t, NSRJCXXZB n WHERE t.KJYWRID = %d AND t.SDYF = %q AND t.KJYWRID = n.KJYWRID AND "
    "t.NSRID = n.NSRID ORDER BY t.SDYF DESC, t.ID";

// The totals in written order: the query's column ("" for the two left
// empty), the item's name for the limit check, the element.
struct TTotalDef {
    // Must match an alias of kSqlTotals. With "" the entry skips the limit check and its element
    // is written empty.
    const char* Column;
    const char* Name;
    const char* Element;
};
// The order counts twice: the limit check stops at the first item it refuses, and the elements of
// the totals block come out in this order.
const TTotalDef kTotals[16] = {
    {"SUMSRE", "全年收入额", "hjQnsre"},
    {"SUMMSSD", "全年免税所得金额", "hjQnmssdje"},
    {"SUMYLBX", "全年养老保险金额", "hjQnylbxje"},
    {"SUMYLOBX", "全年医疗保险金额", "hjQnyilbxje"},
    {"SUMSYBX", "全年失业保险金额", "hjQnsybxje"},
    {"SUMZFGJJ", "全年住房公积金金额", "hjQnzfgjjje"},
    {"SUMQT", "全年税前扣除项目其他金额", "hjQnsqkcxmqtje"},
    {"SUMSQKCXMHJ", "全年税前扣除项目金额", "hjQnsqkcxmjehj"},
    {"SUMFYKCBZ", "全年减除费用额", "hjQnjcfye"},
    {"SUMZYKCJZE", "准予扣除的捐赠额", "hjZykcdjze"},
    {"", "", "hjYpjynssde"},
    {"", "", "hjYpjynse"},
    {"SUMYNSE", "全年应扣缴税额", "hjQnYingkjse"},
    {"SUMJMSE", "减免税额", "hjJmse"},
    {"SUMQNYUJSE", "全年预缴税额", "hjQnyujse"},
    {"SUMSJYNSE", "应补退税额", "hjYbtse"},
};

// The row's amount columns written as their text, with their elements.
struct TAmountDef {
    const char* Column;
    const char* Element;
};
// The entries pair by position with cYear, and the loops over both run to a literal 10, so adding
// an entry means changing the array sizes and both loops.
const TAmountDef kYearAmounts[10] = {
    {"SRE", "qnsre"},      {"MSSD", "qnmssdje"},    {"YLBX", "qnylbxje"},   {"YLOBX", "qnyilbxje"},
    {"SYBX", "qnsybxje"},  {"ZFGJJ", "qnzfgjjje"},  {"QT", "qnsqkcxmqtje"}, {"SQKCXMHJ", "qnsqkcxmjehj"},
    {"FYKCBZ", "qnjcfye"}, {"ZYKCJZE", "zykcdjze"},
};

// A negative index stands for a column the result does not have. It reads as empty text, as NULL
// does, and so ends in an empty element instead of a failure.
std::string TextAt(IQuery* q, int32_t i) { return i < 0 || q->IsNull(i) ? std::string() : q->AsString(i); }
std::string AmountAt(IQuery* q, int32_t i) { return PlainNumberText(TextAt(q, i)); }

// amount / divisor with two decimals, rounded half away from zero, exact.
std::string QuotientText(Currency amount, int64_t divisor) {
    // For 100.00 / 12 the scaled amount is 1000000 and den is 1200: (2000000 + 1200) / 2400 gives
    // 833 cents, so "8.33". The divisor must not be 0. The 128 bits leave room to double a 64-bit
    // amount.
    const __int128 den = static_cast<__int128>(divisor) * 100;  // scaled units per cent
    __int128 num = amount.Scaled();
    // Integer division cuts toward zero, so the half is added to the magnitude and the sign put
    // back afterwards: 0.06 / 12 gives "0.01" and -0.06 / 12 gives "-0.01".
    const bool negative = num < 0;
    if (negative) num = -num;
    const __int128 cents = (num * 2 + den) / (den * 2);
    return Currency::FromScaled(static_cast<int64_t>(negative ? -cents * 100 : cents * 100)).ToFixed(2);
}


// q is null when the query could not even be created; the error text then comes from db. The -1
// lets the caller log and leave in one statement.
int32_t QueryFailed(IQuery* q, IDBMechanism* db) {
    LogError("[TGenerateRptFileTDHY.GenerateBusinessReportFile]" + (q ? q->LastError() : db->LastError()));
    return -1;
}

}  // namespace

// Returns 0 once the file bears its final name and is listed, and -1 as soon as a query or a check
// fails.
int32_t TGenerateRptFileTDHY::GenerateRptTDHY(IProgressView*) {
    return RunMethod(FErrorInfo.get(), "TGenerateRptFileTDHY.GenerateBusinessReportFile", -1, [&]() -> int32_t {
        if (!FDeclareInfo) throw std::runtime_error("申报记录为空");
        auto db = HostDB();
        auto agent = HostKjywrInfo();
        auto dict = CodeDictionary();
        const std::string sdyf = FDeclareInfo->GetSDYF();
        const int32_t kjywrid = agent->GetKJYWRID();

        // The sums are checked before the part file is made, so a month over a limit ends without
        // output.
        auto totals = db->NewQuery(FormatSql(kSqlTotals, kjywrid, sdyf));
        if (!totals || !totals->Open()) return QueryFailed(totals.get(), db.get());
        for (const auto& t : kTotals)
            if (*t.Column && !CheckTotalLimit(totals->AsCurrencyByName(t.Column), kMsgTotalLimit, t.Name)) return -1;
        std::string totalsText;
        // Built now because the totals query is closed before the detail query is created, though
        // this text is written after the last row.
        for (const auto& t : kTotals) {
            const std::string value = *t.Column ? AmountAt(totals.get(), totals->FieldIndex(t.Column)) : "";
            AppendElement(totalsText, t.Element, value);
        }

        // Read once, so the five date elements that use it agree even when the run passes
        // midnight.
        const std::string today = clock::Now().Format("yyyy-mm-dd");
        std::string head;
        // AppendElement writes a value as it stands, so texts are escaped before they are handed
        // to it.
        AppendElement(head, "kjywrsbh", EscapeTaxMLText(agent->GetNSRSBH()));
        AppendElement(head, "kjywrmc", EscapeXmlText(agent->GetKJYWRMC()));
        AppendElement(head, "hyDm", EscapeTaxMLText(agent->GetValue("HYDM")));
        AppendElement(head, "djzclxDm", EscapeTaxMLText(agent->GetValue("DJZCLXDM")));
        AppendElement(head, "kjywrdjxh", EscapeTaxMLText(agent->GetDJXH()));
        // In a month without rows the earliest and latest dates are NULL, and both period elements
        // come out empty.
        AppendElement(head, "skssqq", DateText(TextAt(totals.get(), totals->FieldIndex("qsrq1"))));
        AppendElement(head, "skssqz", DateText(TextAt(totals.get(), totals->FieldIndex("zzrq1"))));
        AppendElement(head, "tbrq1", today);
        AppendElement(head, "sbrq", today);
        AppendElement(head, "dlsbrq", today);
        AppendElement(head, "kjrs", std::to_string(totals->Eof() ? 0 : totals->AsIntegerByName("count1")));
        AppendElement(head, "fddbrfzrxm", EscapeXmlText(agent->GetValue("FDDBR")));
        AppendElement(head, "jbrxm", EscapeXmlText(agent->GetValue("LXR")));
        AppendElement(head, "slrxm", "");
        AppendElement(head, "slrDm", "99999999999");
        AppendElement(head, "dljgbsrxm", "");
        AppendElement(head, "dljbrzyzjhm", "");
        AppendElement(head, "slrq", today);
        AppendElement(head, "lrrq", today);
        AppendElement(head, "slswjgDm", EscapeTaxMLText(agent->GetSWJGDM()));
        AppendElement(head, "slswjgMc", EscapeXmlText(agent->GetValue("SLSWJGMC")));
        AppendElement(head, "sblxDm", std::to_string(FDeclareInfo->GetSBLX()));
        AppendElement(head, "dljg", "");
        AppendElement(head, "ssglyDm", EscapeTaxMLText(agent->GetValue("SSGLYDM")));
        totals->Close();

        auto q = db->NewQuery(FormatSql(kSqlDetail, kjywrid, sdyf));
        if (!q || !q->Open()) return QueryFailed(q.get(), db.get());
        auto col = [&](const char* name) { return q->FieldIndex(name); };
        // Columns are looked up once, ahead of the loop. The N_ aliases keep the taxpayer's own
        // columns apart from those that t.* brings.
        const int32_t cXM = col("N_XM"), cZZLX = col("N_ZZLX"), cZZHM = col("N_ZZHM"), cNSRSBH = col("N_NSRSBH"),
                      cSFJWRY = col("N_SFJWRY"), cNSRID = col("NSRID"), cSDXM = col("SDXM"), cQSRQ = col("QSRQ"),
                      cZZRQ = col("ZZRQ"), cYYNSSDE = col("YYNSSDE"), cSL = col("SL"), cSSKCS = col("SSKCS"),
                      cFTYFS = col("FTYFS"), cYNSE = col("YNSE"), cJMSE = col("JMSE"), cYSBSE = col("YSBSE"),
                      cYJSE = col("YJSE"), cSJYNSE = col("SJYNSE"), cBZ = col("BZ");
        int32_t cYear[10];
        for (size_t i = 0; i < 10; ++i) cYear[i] = col(kYearAmounts[i].Column);
        auto currencyAt = [&](int32_t i) { return i < 0 ? Currency() : q->AsCurrency(i); };

        // Declared ahead of the TBlockFile, so on an early return it is destroyed after it, when
        // the writer is already gone.
        TPartFile part{WorkDirectory() + kReportFile + ".part"};
        // The member is the renamed file's: listed only once the rename is done.
        TBlockFile file(part.Path, ArchiveMember(WorkDirectory() + kReportFile));
        // Opens the elements that the text added after the loop closes again; a change to the
        // nesting here needs its counterpart there.
        file.Add(std::string(XmlDeclaration) + CRLF +
                 "<taxML xsi:type=\"tdhyndsdssbbYwbw\" xmlbh=\"String\" bbh=\"v1.0\" xmlmc=\"String\"" +
                 SchemaAttributes(" ", "TaxMLBDA0610355_v1.0.xsd") + ">" + CRLF + " <tdhyndsdssbbBzds>" + CRLF +
                 "  <head>" + CRLF + head + CRLF + "  </head>" + CRLF + "  <body>" + CRLF + "   <tdhyndsdssbb>" + CRLF);
        // One holder for each lookup: zzlx and sdxm are each asked two different questions, so
        // their answers must not share a holder.
        TLastAnswer zzlxCode, zzlxName, sdxmName, sdxmItem, qsrqText, zzrqText;
        auto zzlxCodeOf = [&](const std::string& k) { return dict->GetSWJGDM("ZZLX", k); };
        auto zzlxNameOf = [&](const std::string& k) { return EscapeXmlText(dict->GetName("ZZLX", k)); };
        auto sdxmNameOf = [&](const std::string& k) { return EscapeXmlText(dict->GetName("SDXM", k)); };
        auto sdxmItemOf = [&](const std::string& k) { return dict->GetValue("SDXM", k, "SMDM"); };
        auto dateOf = [](const std::string& k) { return DateText(k); };
        int32_t xh = 0;
        for (; !q->Eof(); q->Next(), ProcessMessages()) {
            IQuery* r = q.get();
            // Starts again with each row because RestorePlaceholders is run on one row's text at a
            // time.
            FPlaceholderCount = 0;
            const std::string xm = TextAt(r, cXM);
            const std::string zzlx = TextAt(r, cZZLX);
            const std::string zzlxdm = zzlxCode.Get(zzlx, zzlxCodeOf);
            const std::string zzhm = TrimText(EscapeXmlText(TextAt(r, cZZHM)));
            // One refused person ends the whole report. The document number is checked in the same
            // trimmed and escaped form that is written below.
            if (!CheckPerson(TrimText(EscapeXmlText(xm)), zzlxdm, zzhm)) return -1;
            const std::string sdxm = TextAt(r, cSDXM);
            const bool foreign = cSFJWRY >= 0 && r->AsBoolean(cSFJWRY);
            const Currency sl = currencyAt(cSL);
            const int64_t ftyfs = cFTYFS < 0 ? 0 : r->AsInteger(cFTYFS);

            std::string row;
            row.reserve(1536);
            row += "<tdhyndsdssbbMx>";
            AppendElement(row, "xh", std::to_string(++xh));
            AppendElement(row, "nsrxm", NameValue(xm));
            AppendElement(row, "zzlxdm", zzlxdm);
            AppendElement(row, "zzlxmc", zzlxName.Get(zzlx, zzlxNameOf));
            AppendElement(row, "zzhm", zzhm);
            AppendElement(row, "nsrsbh", EscapeXmlText(TextAt(r, cNSRSBH)));
            AppendElement(row, "djxh", "");
            // Chosen by the SFJWRY flag of the taxpayer, not by the row's SDXM, which supplies the
            // name in the next element. A missing flag column counts as not set.
            AppendElement(row, "sdxmdm", foreign ? "0102" : "0101");
            AppendElement(row, "sdxmmc", sdxmName.Get(sdxm, sdxmNameOf));
            AppendElement(row, "sdqjq", qsrqText.Get(TextAt(r, cQSRQ), dateOf));
            AppendElement(row, "sdqjz", zzrqText.Get(TextAt(r, cZZRQ), dateOf));
            for (size_t i = 0; i < 10; ++i) AppendElement(row, kYearAmounts[i].Element, AmountAt(r, cYear[i]));
            AppendElement(row, "ypjynssde", AmountAt(r, cYYNSSDE));
            // Turns percent into a fraction of two decimals: 25 is 250000 scaled, (500000 + 10000)
            // / 20000 gives 25 cents, so "0.25".
            AppendElement(row, "sl1", QuotientText(sl, 100));
            AppendElement(row, "sskcs", AmountAt(r, cSSKCS));
            AppendElement(row, "zspmDm", sdxmItem.Get(sdxm, sdxmItemOf));
            // A divisor outside 1 to 12, or a missing FTYFS column, falls back to 12, which also
            // rules out division by 0. A YNSE of 1200.00 gives "200.00" with 6 and "100.00" with
            // 0.
            AppendElement(row, "ypjynse", QuotientText(currencyAt(cYNSE), ftyfs >= 1 && ftyfs <= 12 ? ftyfs : 12));
            AppendElement(row, "qnyingkjse", AmountAt(r, cYNSE));
            AppendElement(row, "jmse", AmountAt(r, cJMSE));
            // The same sum as SUMQNYUJSE in the totals query; the two must be changed together or
            // the rows no longer add up to the total.
            AppendElement(row, "qnyujse", (currencyAt(cYSBSE) + currencyAt(cYJSE)).ToFixed(2));
            AppendElement(row, "ybtse", AmountAt(r, cSJYNSE));
            AppendElement(row, "bz", EscapeXmlText(TextAt(r, cBZ)));
            row += "</tdhyndsdssbbMx>";
            // Tested before the row is added, so a row with a refused rate does not reach the
            // file.
            if (!CheckRate(sl)) return -1;
            file.Add(RestorePlaceholders(row));
            // GenerateRptNSRJCXX carries just the taxpayers whose ID is in this set, so the report
            // has to fill it before that form is made.
            FNsrIdList.insert(TextAt(r, cNSRID));
            if (file.Kept() >= FBlockEntries) file.Flush();
        }
        // The loop also ends when reading breaks off, so success is confirmed before the closing
        // text could make a cut list look complete.
        if (!q->Success()) return QueryFailed(q.get(), db.get());
        file.Add(std::string("   </tdhyndsdssbb>") + CRLF + "   <tdhyndsdssbbHj>" + CRLF + totalsText +
                 "   </tdhyndsdssbbHj>" + CRLF + "  </body>" + CRLF +
                 "  <bodyAffix>text</bodyAffix> </tdhyndsdssbbBzds>" + CRLF + "</taxML>");
        // Closed before the rename, so that the final name is given to a finished file.
        file.Close();

        const std::string path = WorkDirectory() + kReportFile;
        std::error_code ec;
        // Replaces a report of the same name left by an earlier run. The error code form does not
        // throw, so a failure can be raised as TFileWriteError with the final path.
        std::filesystem::rename(part.Path, path, ec);
        if (ec) throw TFileWriteError(path);
        // Set after the rename, when nothing is left under the part name; any earlier exit leaves
        // it unset.
        part.Kept = true;
        FFileList.push_back(path);
        return 0;
    });
}

}  // namespace taxdecl
