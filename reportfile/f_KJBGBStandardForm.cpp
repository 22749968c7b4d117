// The standard form of the withholding report ("TaxMLBd_BDA0610135.xml"):
// the month's report rows of KJSDSBGB with their taxpayers, checked
// against the limits, streamed in blocks.
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "frame/f_Convert.h"
#include "frame/f_ErrorCode.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"
#include "frame/f_MessageText.h"
#include "frame/f_SettingKeys.h"
#include "frame/f_SqlFormat.h"
#include "reportfile/f_BlockFile.h"
#include "reportfile/f_GenerateRptFileKJBGB.h"
#include "reportfile/f_TaxMLText.h"

namespace taxdecl {
namespace {

constexpr const char* kStandardFile = "TaxMLBd_BDA0610135.xml";

constexpr const char* kMsgNoData = "未查询到申报数据！";
// Argument: the item's name.
constexpr const char* kMsgTotalLimit =
    "当前月份【扣缴所得税报告表】【%s项】合计值超上限，本系统暂不支持申报，请至税局办税大厅处理。";
// Arguments: name, document type's authority code, document number.
constexpr const char* kLogEmptyPerson = "姓名[%s]、证照类型[%s]、证照号码[%s]为空！";
constexpr const char* kMsgAbnormalData = "存在异常数据，请联系服务商。";
constexpr const char* kMsgRate100 =
    "系统检测到您本次申报数据中存在税率为100%的异常数据，无法完成申报。请联系服务商40093-58210处理。";

// Amounts of 10^13 yuan or more cannot be declared (scaled by 10000).
constexpr int64_t kTotalLimitScaled = 10000000000000LL * Currency::Scale;

// The 17 summed columns in check order; the 16th total (YKJSEHJ, the tax
// to withhold) is YNSE - JMSE and stands between JMSE and YSBSE.
#define KJ_SUM(c)                                                                                  \
    "SUM(" #c ")+0.00 AS " #c "HJ, TOTAL(CAST(" #c " AS INTEGER)) AS " #c "_W, TOTAL(ROUND((" #c \
    " - CAST(" #c " AS INTEGER)) * 10000)) AS " #c "_F, "
#define KJ_TOTALS_SELECT                                                                                       \
    "SELECT COUNT(*) AS count1, MIN(QSRQ) AS qsrq1, MAX(ZZRQ) AS zzrq1, " KJ_SUM(SRE) KJ_SUM(MSSD) KJ_SUM(YLBX) \
        KJ_SUM(YLOBX) KJ_SUM(SYBX) KJ_SUM(ZFGJJ) KJ_SUM(CCYZ) KJ_SUM(YXKCSF) KJ_SUM(QT) KJ_SUM(SQKCXMHJ)       \
            KJ_SUM(FYKCBZ) KJ_SUM(ZYKCJZE) KJ_SUM(YNSSDE) KJ_SUM(YNSE) KJ_SUM(JMSE) KJ_SUM(YSBSE)              \
                KJ_SUM(SJYNSE) "SUM(YNSE)-SUM(JMSE)+0.00 AS YKJSEHJ FROM KJSDSBGB "

// Totals of the month's report rows: SDYF, KJYWRID (or SDYF alone in
// unified-payment mode, where every agent's rows are declared). Besides
// the real sums the file shows, each column's sum is split into whole
// yuan and scaled fraction so that the limit is checked on exact values.
constexpr const char* kSqlTotals = KJ_TOTALS_SELECT "WHERE SDYF=%q AND KJYWRID=%d";
constexpr const char* kSqlTotalsCZTF = KJ_TOTALS_SELECT "WHERE SDYF=%q";
#undef KJ_TOTALS_SELECT
#undef KJ_SUM

// Detail rows, by position as the writer reads them. Rows of one month
// come in the order they were stored.
#define KJ_DETAIL_SELECT                                                                                          \
    "SELECT n.XM, n.ZZLX, n.ZZHM, k.SDXM, k.QSRQ, k.ZZRQ, k.SRE, k.MSSD, k.YLBX, k.YLOBX, k.SYBX, k.ZFGJJ, k.CCYZ, " \
    "k.YXKCSF, k.QT, k.SQKCXMHJ, k.FYKCBZ, k.ZYKCJZE, k.YNSSDE, k.SL, k.SSKCS, k.YNSE, k.JMSE, k.YSBSE, k.SJYNSE, " \
    "n.NSRSBH, k.NSRID, n.GJ, k.BZ, k.KJYWRID FROM KJSDSBGB k LEFT JOIN NSRJCXXZB n ON k.KJYWRID = n.KJYWRID AND "  \
    "k.NSRID = n.NSRID "
// SDYF, KJYWRID / SDYF.
constexpr const char* kSqlDetail = KJ_DETAIL_SELECT "WHERE k.SDYF=%q AND k.KJYWRID=%d ORDER BY k.SDYF DESC, k.ID";
constexpr const char* kSqlDetailCZTF = KJ_DETAIL_SELECT "WHERE k.SDYF=%q ORDER BY k.SDYF DESC, k.ID";
#undef KJ_DETAIL_SELECT

// Detail query positions.
enum : int32_t {
    cXM, cZZLX, cZZHM, cSDXM, cQSRQ, cZZRQ, cSRE, cMSSD, cYLBX, cYLOBX, cSYBX, cZFGJJ, cCCYZ, cYXKCSF, cQT,
    cSQKCXMHJ, cFYKCBZ, cZYKCJZE, cYNSSDE, cSL, cSSKCS, cYNSE, cJMSE, cYSBSE, cSJYNSE, cNSRSBH, cNSRID, cGJ, cBZ,
    cKJYWRID
};

// The totals in check order: the query's column, the item's name, the
// totals element.
struct TTotalDef {
    const char* Column;  // "" for the tax to withhold (YNSE - JMSE)
    const char* Name;
    const char* Element;
};
const TTotalDef kTotals[18] = {
    {"SRE", "收入额", "hjSre"},
    {"MSSD", "免税所得", "hjMssdje"},
    {"YLBX", "养老保险", "hjYlbxje"},
    {"YLOBX", "医疗保险", "hjYilbxje"},
    {"SYBX", "失业保险", "hjSybxje"},
    {"ZFGJJ", "住房公积金", "hjZfgjjje"},
    {"CCYZ", "财产原值", "hjCcyzje"},
    {"YXKCSF", "允许扣除的税费", "hjYxkcdfye"},
    {"QT", "税前扣除中其他", "hjSqkcxmqtje"},
    {"SQKCXMHJ", "税前扣除项目", "hjSqkcxmjehj"},
    {"FYKCBZ", "减除费用额", "hjJcfye"},
    {"ZYKCJZE", "准予扣除的捐赠额", "hjZykcdjze"},
    {"YNSSDE", "应纳税所得额", "hjYnssde"},
    {"YNSE", "应纳税额", "hjYnse"},
    {"JMSE", "减免税额", "hjJmse"},
    {"", "应扣缴税额", "hjYingkjse"},
    {"YSBSE", "已扣缴税额", "hjYkjse"},
    {"SJYNSE", "应补退税额", "hjYbtse"},
};

// The text of a number in exponent form ("1e+05") as plain decimals
// ("100000"); any other text unchanged. The database's text of a real
// number may take the shorter exponent form, which no TaxML amount uses.
std::string PlainNumberText(const std::string& text) {
    if (text.find_first_of("eE") == std::string::npos) return text;
    double d = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(d)) return text;
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : text;
}

// An amount as the database's text form of the value read.
std::string AmountText(IQuery* q, int32_t index) {
    if (q->IsNull(index)) return "";
    return PlainNumberText(q->AsString(index));
}

std::string TextAt(IQuery* q, int32_t index) { return q->IsNull(index) ? std::string() : q->AsString(index); }

// Whether a total reaches the limit. The exact value is whole yuan plus
// scaled fraction; beyond what an int64 holds the real sum decides.
bool OverLimit(IQuery* q, const std::string& column) {
    double whole = q->AsFloatByName(column + "_W");
    double frac = q->AsFloatByName(column + "_F");
    if (std::fabs(whole) < 1e14 && std::fabs(frac) < 1e15)
        return static_cast<int64_t>(whole) * Currency::Scale + std::llround(frac) >= kTotalLimitScaled;
    return q->AsFloatByName(column + "HJ") >= 1e13;
}

bool TaxToWithholdOverLimit(IQuery* q) {
    double w[2] = {q->AsFloatByName("YNSE_W"), q->AsFloatByName("JMSE_W")};
    double f[2] = {q->AsFloatByName("YNSE_F"), q->AsFloatByName("JMSE_F")};
    if (std::fabs(w[0]) < 1e14 && std::fabs(w[1]) < 1e14 && std::fabs(f[0]) < 1e15 && std::fabs(f[1]) < 1e15) {
        int64_t ynse = static_cast<int64_t>(w[0]) * Currency::Scale + std::llround(f[0]);
        int64_t jmse = static_cast<int64_t>(w[1]) * Currency::Scale + std::llround(f[1]);
        return ynse - jmse >= kTotalLimitScaled;
    }
    return q->AsFloatByName("YKJSEHJ") >= 1e13;
}

int32_t QueryFailed(IQuery* q, IDBMechanism* db) {
    LogError("[TGenerateRptFileKJBGB.GenerateRptKJBGB]" + (q ? q->LastError() : db->LastError()));
    return -1;
}

}  // namespace

int32_t TGenerateRptFileKJBGB::GenerateRptKJBGB(IProgressView* view) {
    return RunMethod(FErrorInfo.get(), "TGenerateRptFileKJBGB.GenerateRptKJBGB", -1, [&]() -> int32_t {
        if (!FDeclareInfo) throw std::runtime_error("申报记录为空");
        FPlaceholderCount = 0;
        auto dict = CodeDictionary();
        auto db = HostDB();
        auto agent = HostKjywrInfo();
        const std::string sdyf = FDeclareInfo->GetSDYF();
        const int32_t kjywrid = agent->GetKJYWRID();

        TBlockFile file(WorkDirectory() + kStandardFile);
        StartReport(file, "TaxMLBDA0610135_v1.1.xsd", true);

        // Totals first: they decide whether there is anything to declare.
        auto totals = db->NewQuery(FIsCZTF ? FormatSql(kSqlTotalsCZTF, sdyf) : FormatSql(kSqlTotals, sdyf, kjywrid));
        // A query that cannot be opened leaves the record to the database
        // layer; the log keeps its reason.
        if (!totals || !totals->Open()) return QueryFailed(totals.get(), db.get());
        std::string totalsText;
        for (const auto& t : kTotals) {
            std::string column = *t.Column ? std::string(t.Column) + "HJ" : std::string("YKJSEHJ");
            AppendElement(totalsText, t.Element, AmountText(totals.get(), totals->FieldIndex(column)));
        }
        const int64_t count = totals->Eof() ? 0 : totals->AsIntegerByName("count1");
        if (count <= 0) {
            LogError(kMsgNoData);
            SetError(FErrorInfo.get(), ErrUserAction, kMsgNoData);
            return -1;
        }
        for (const auto& t : kTotals) {
            bool over = *t.Column ? OverLimit(totals.get(), t.Column) : TaxToWithholdOverLimit(totals.get());
            if (over) {
                SetError(FErrorInfo.get(), ErrUserAction, FormatMessageText(kMsgTotalLimit, {t.Name}));
                return -1;
            }
        }
        totals->Close();
        // One entry per row: made room for at once, not grown row by row.
        FMxIndex.reserve(FMxIndex.size() + static_cast<size_t>(count));
        FNsrIdList.reserve(FNsrIdList.size() + static_cast<size_t>(count));

        AddHead(file, agent.get(), count, false);

        auto rows = db->NewQuery(FIsCZTF ? FormatSql(kSqlDetailCZTF, sdyf) : FormatSql(kSqlDetail, sdyf, kjywrid));
        if (!rows || !rows->Open()) return QueryFailed(rows.get(), db.get());
        FNsrIdList.clear();
        FMxIndex.clear();
        const bool skipZeroRows = HostSysConfig()->GetBoolean(setting::ZeroRowSwitch, false);
        const std::vector<std::string> summaryIds = SummaryIds(agent.get());
        static constexpr int32_t zeroColumns[] = {cSRE,      cMSSD,  cYLBX, cYLOBX,    cSYBX,    cZFGJJ,
                                                  cCCYZ,     cYXKCSF, cQT,   cSQKCXMHJ, cZYKCJZE, cYNSSDE};
        int32_t xh = 0;
        for (; !rows->Eof(); rows->Next(), ProcessMessages()) {
            IQuery* q = rows.get();
            const std::string nsrid = TextAt(q, cNSRID);
            if (skipZeroRows) {
                double sum = 0;
                for (int32_t c : zeroColumns) sum += q->AsFloat(c);
                if (sum <= 0) {
                    FNsrIdList.insert(nsrid);
                    continue;
                }
            }
            ++xh;
            const bool summary = IsSummaryRow(summaryIds, nsrid);
            const std::string zzlx = TextAt(q, cZZLX);
            const std::string zzlxdm = summary ? "" : dict->GetSWJGDM("ZZLX", zzlx);
            const std::string zzhm = summary ? "" : EscapeXmlText(TextAt(q, cZZHM));
            if (!summary) {
                const std::string xm = TextAt(q, cXM);
                if (TrimText(xm).empty() || TrimText(zzlxdm).empty() || TrimText(zzhm).empty()) {
                    LogError(FormatMessageText(kLogEmptyPerson, {xm, zzlxdm, zzhm}));
                    SetError(FErrorInfo.get(), ErrUserAction, kMsgAbnormalData);
                    return -1;
                }
            }

            FPlaceholderCount = 0;
            const std::string sdxm = TextAt(q, cSDXM);
            const Currency ynse = q->AsCurrency(cYNSE), jmse = q->AsCurrency(cJMSE), sl = q->AsCurrency(cSL);
            std::string row;
            row.reserve(1536);
            row += "<kjgrsdsbgbMx>";
            AppendElement(row, "xh", std::to_string(xh));
            AppendElement(row, "sfmxsb", summary ? "0" : "1");
            AppendElement(row, "nsrxm", summary ? "" : NameValue(TextAt(q, cXM)));
            AppendElement(row, "zzlxdm", zzlxdm);
            AppendElement(row, "zzlxmc", summary ? "" : EscapeXmlText(dict->GetName("ZZLX", zzlx)));
            AppendElement(row, "zzhm", zzhm);
            AppendElement(row, "nsrsbh", EscapeXmlText(TextAt(q, cNSRSBH)));
            AppendElement(row, "djxh", "");
            AppendElement(row, "btfdwdjxh", EscapeTaxMLText(GetDjxhByKjywrid(TextAt(q, cKJYWRID))));
            AppendElement(row, "sdxmdm", dict->GetSWJGDM("SDXM", sdxm));
            AppendElement(row, "sdxmmc", EscapeXmlText(dict->GetName("SDXM", sdxm)));
            AppendElement(row, "sdqjq", DateText(TextAt(q, cQSRQ)));
            AppendElement(row, "sdqjz", DateText(TextAt(q, cZZRQ)));
            AppendElement(row, "sre", AmountText(q, cSRE));
            AppendElement(row, "mssdje", AmountText(q, cMSSD));
            AppendElement(row, "ylbxje", AmountText(q, cYLBX));
            AppendElement(row, "yilbxje", AmountText(q, cYLOBX));
            AppendElement(row, "sybxje", AmountText(q, cSYBX));
            AppendElement(row, "zfgjjje", AmountText(q, cZFGJJ));
            AppendElement(row, "ccyzje", AmountText(q, cCCYZ));
            AppendElement(row, "yxkcdfye", AmountText(q, cYXKCSF));
            AppendElement(row, "sqkcxmqtje", q->AsCurrency(cQT).ToShort());
            AppendElement(row, "sqkcxmjehj", AmountText(q, cSQKCXMHJ));
            AppendElement(row, "jcfye", AmountText(q, cFYKCBZ));
            AppendElement(row, "zykcdjze", AmountText(q, cZYKCJZE));
            AppendElement(row, "ynssde", AmountText(q, cYNSSDE));
            AppendElement(row, "sl1", RateFractionText(sl));
            AppendElement(row, "sskcs", AmountText(q, cSSKCS));
            AppendElement(row, "zspmDm", dict->GetValue("SDXM", sdxm, "SMDM"));
            AppendElement(row, "ynse", AmountText(q, cYNSE));
            AppendElement(row, "jmse", AmountText(q, cJMSE));
            AppendElement(row, "yingkjse", (ynse - jmse).ToShort());
            AppendElement(row, "ykjse", AmountText(q, cYSBSE));
            AppendElement(row, "ybtse", AmountText(q, cSJYNSE));
            AppendElement(row, "bz", EscapeXmlText(TextAt(q, cBZ)));
            const std::string gj = TextAt(q, cGJ);
            AppendElement(row, "gjhdqszdm", EscapeTaxMLText(gj));
            AppendElement(row, "gjhdqmc", gj.empty() ? "" : EscapeTaxMLText(dict->GetName("GJ", gj)));
            row += "</kjgrsdsbgbMx>";

            if (sl >= Currency::FromYuan(100)) {
                SetError(FErrorInfo.get(), ErrUserAction, kMsgRate100);
                return -1;
            }
            file.Add(RestorePlaceholders(row));
            FNsrIdList.insert(nsrid);
            FMxIndex[MxKey(nsrid, sdyf, sdxm)] = xh;
            if (file.Kept() >= FBlockEntries) file.Flush();
        }
        if (!rows->Success()) return QueryFailed(rows.get(), db.get());

        FinishReport(file, totalsText);
        return 0;
    });
}

}  // namespace taxdecl
