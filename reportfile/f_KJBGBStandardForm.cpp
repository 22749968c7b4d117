// The standard form of the withholding report ("TaxMLBd_BDA0610135.xml"):
// the month's report rows of KJSDSBGB with their taxpayers, checked
// against the limits, streamed in blocks.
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
#include "reportfile/f_LastAnswer.h"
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
#define KJ_SUM(c) "SUM(" #c ")+0.00 AS " #c "HJ, "
#define KJ_TOTALS_SELECT                                                                                       \
    "SELECT COUNT(*) AS count1, MIN(QSRQ) AS qsrq1, MAX(ZZRQ) AS zzrq1, " KJ_SUM(SRE) KJ_SUM(MSSD) KJ_SUM(YLBX) \
        KJ_SUM(YLOBX) KJ_SUM(SYBX) KJ_SUM(ZFGJJ) KJ_SUM(CCYZ) KJ_SUM(YXKCSF) KJ_SUM(QT) KJ_SUM(SQKCXMHJ)       \
            KJ_SUM(FYKCBZ) KJ_SUM(ZYKCJZE) KJ_SUM(YNSSDE) KJ_SUM(YNSE) KJ_SUM(JMSE) KJ_SUM(YSBSE)              \
                KJ_SUM(SJYNSE) "SUM(YNSE)-SUM(JMSE)+0.00 AS YKJSEHJ FROM KJSDSBGB "

// Totals of the month's report rows: SDYF, KJYWRID (or SDYF alone in
// unified-payment mode, where every agent's rows are declared). The file
// shows the database's own texts of these real sums; the limit is checked
// on exact sums taken while the rows stream (TExactSum).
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

// The detail query's position of each total's column, in kTotals order;
// -1 for the tax to withhold (YNSE - JMSE, entries 13 and 14).
constexpr int32_t kTotalColumns[18] = {cSRE,      cMSSD,   cYLBX,    cYLOBX,  cSYBX, cZFGJJ, cCCYZ, cYXKCSF, cQT,
                                       cSQKCXMHJ, cFYKCBZ, cZYKCJZE, cYNSSDE, cYNSE, cJMSE,  -1,    cYSBSE,  cSJYNSE};

// An amount as the database's text form of the value read.
std::string AmountText(IQuery* q, int32_t index) {
    if (q->IsNull(index)) return "";
    return PlainNumberText(q->AsString(index));
}

std::string TextAt(IQuery* q, int32_t index) { return q->IsNull(index) ? std::string() : q->AsString(index); }

// The exact sum of a column as the rows stream: whole yuan and scaled
// fraction of each value, added as integers. Beyond what they hold (10^14
// yuan) the database's real sum decides.
struct TExactSum {
    __int128 whole = 0, frac = 0;

    void Add(double x) {
        if (!(std::fabs(x) < 9e18)) {
            whole += x > 0 ? static_cast<__int128>(1e18) : -static_cast<__int128>(1e18);
            return;
        }
        const double w = std::trunc(x);
        whole += static_cast<int64_t>(w);
        frac += std::llround((x - w) * 10000);
    }
    bool Exact() const { return whole < 100000000000000 && whole > -100000000000000 && frac < 1000000000000000 &&
                                frac > -1000000000000000; }
    __int128 Scaled() const { return whole * Currency::Scale + frac; }
};

bool OverLimit(const TExactSum& sum, double realSum) {
    return sum.Exact() ? sum.Scaled() >= kTotalLimitScaled : realSum >= 1e13;
}

bool TaxToWithholdOverLimit(const TExactSum& ynse, const TExactSum& jmse, double realSum) {
    if (ynse.Exact() && jmse.Exact()) return ynse.Scaled() - jmse.Scaled() >= kTotalLimitScaled;
    return realSum >= 1e13;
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

        TBlockFile file = NewBlockFile(kStandardFile);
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
        double realSums[18];
        for (size_t i = 0; i < 18; ++i) {
            const auto& t = kTotals[i];
            realSums[i] = totals->AsFloatByName(*t.Column ? std::string(t.Column) + "HJ" : std::string("YKJSEHJ"));
        }
        totals->Close();
        // One entry per row: made room for at once, not grown row by row.
        FMxIndex.Reserve(static_cast<size_t>(count));
        FNsrIdList.reserve(FNsrIdList.size() + static_cast<size_t>(count));

        AddHead(file, agent.get(), count, false);

        auto rows = db->NewQuery(FIsCZTF ? FormatSql(kSqlDetailCZTF, sdyf) : FormatSql(kSqlDetail, sdyf, kjywrid));
        if (!rows || !rows->Open()) return QueryFailed(rows.get(), db.get());
        FNsrIdList.clear();
        FMxIndex.Clear();
        const bool skipZeroRows = HostSysConfig()->GetBoolean(setting::ZeroRowSwitch, false);
        const std::vector<std::string> summaryIds = SummaryIds(agent.get());
        static constexpr int32_t zeroColumns[] = {cSRE,      cMSSD,  cYLBX, cYLOBX,    cSYBX,    cZFGJJ,
                                                  cCCYZ,     cYXKCSF, cQT,   cSQKCXMHJ, cZYKCJZE, cYNSSDE};
        // A month's rows mostly share their period: its dates are formatted
        // once for each new text.
        struct TDateCache {
            std::string from, to;
            bool any = false;
            const std::string& operator()(const std::string& text) {
                if (!any || text != from) {
                    from = text;
                    to = DateText(text);
                    any = true;
                }
                return to;
            }
        } qsrqText, zzrqText;
        // The limit is checked before any row's fault is reported: the
        // first faulty row is kept, later rows are only added up.
        TLastAnswer zzlxCode, zzlxName, sdxmCode, sdxmName, sdxmItem, gjName;
        auto zzlxCodeOf = [&](const std::string& k) { return dict->GetSWJGDM("ZZLX", k); };
        auto zzlxNameOf = [&](const std::string& k) { return EscapeXmlText(dict->GetName("ZZLX", k)); };
        auto sdxmCodeOf = [&](const std::string& k) { return dict->GetSWJGDM("SDXM", k); };
        auto sdxmNameOf = [&](const std::string& k) { return EscapeXmlText(dict->GetName("SDXM", k)); };
        auto sdxmItemOf = [&](const std::string& k) { return dict->GetValue("SDXM", k, "SMDM"); };
        auto gjNameOf = [&](const std::string& k) { return EscapeTaxMLText(dict->GetName("GJ", k)); };
        TExactSum exact[18];
        int32_t rowFault = 0;  // 1: a person's values are missing, 2: rate of 100 %
        std::string rowFaultLog;
        int32_t xh = 0;
        // Rows are written into one block text that goes out every
        // FBlockEntries rows, after the head's kept entries.
        file.Flush();
        std::string row, block;
        row.reserve(1536);
        size_t kept = 0;
        for (; !rows->Eof(); rows->Next(), ProcessMessages()) {
            IQuery* q = rows.get();
            for (size_t i = 0; i < 18; ++i)
                if (kTotalColumns[i] >= 0) exact[i].Add(q->AsFloat(kTotalColumns[i]));
            if (rowFault) continue;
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
            const std::string zzlxdm = summary ? "" : zzlxCode.Get(zzlx, zzlxCodeOf);
            const std::string zzhm = summary ? "" : EscapeXmlText(TextAt(q, cZZHM));
            if (!summary) {
                const std::string xm = TextAt(q, cXM);
                if (TrimText(xm).empty() || TrimText(zzlxdm).empty() || TrimText(zzhm).empty()) {
                    rowFault = 1;
                    rowFaultLog = FormatMessageText(kLogEmptyPerson, {xm, zzlxdm, zzhm});
                    continue;
                }
            }

            FPlaceholderCount = 0;
            const std::string sdxm = TextAt(q, cSDXM);
            const Currency ynse = q->AsCurrency(cYNSE), jmse = q->AsCurrency(cJMSE), sl = q->AsCurrency(cSL);
            row.clear();
            row += "<kjgrsdsbgbMx>";
            AppendElement(row, "xh", std::to_string(xh));
            AppendElement(row, "sfmxsb", summary ? "0" : "1");
            AppendElement(row, "nsrxm", summary ? "" : NameValue(TextAt(q, cXM)));
            AppendElement(row, "zzlxdm", zzlxdm);
            AppendElement(row, "zzlxmc",
                          summary ? std::string_view() : std::string_view(zzlxName.Get(zzlx, zzlxNameOf)));
            AppendElement(row, "zzhm", zzhm);
            AppendElement(row, "nsrsbh", EscapeXmlText(TextAt(q, cNSRSBH)));
            AppendElement(row, "djxh", "");
            AppendElement(row, "btfdwdjxh", EscapeTaxMLText(GetDjxhByKjywrid(TextAt(q, cKJYWRID))));
            AppendElement(row, "sdxmdm", sdxmCode.Get(sdxm, sdxmCodeOf));
            AppendElement(row, "sdxmmc", sdxmName.Get(sdxm, sdxmNameOf));
            AppendElement(row, "sdqjq", qsrqText(TextAt(q, cQSRQ)));
            AppendElement(row, "sdqjz", zzrqText(TextAt(q, cZZRQ)));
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
            AppendElement(row, "zspmDm", sdxmItem.Get(sdxm, sdxmItemOf));
            AppendElement(row, "ynse", AmountText(q, cYNSE));
            AppendElement(row, "jmse", AmountText(q, cJMSE));
            AppendElement(row, "yingkjse", (ynse - jmse).ToShort());
            AppendElement(row, "ykjse", AmountText(q, cYSBSE));
            AppendElement(row, "ybtse", AmountText(q, cSJYNSE));
            AppendElement(row, "bz", EscapeXmlText(TextAt(q, cBZ)));
            const std::string gj = TextAt(q, cGJ);
            AppendElement(row, "gjhdqszdm", EscapeTaxMLText(gj));
            AppendElement(row, "gjhdqmc", gj.empty() ? std::string_view() : std::string_view(gjName.Get(gj, gjNameOf)));
            row += "</kjgrsdsbgbMx>";

            if (sl >= Currency::FromYuan(100)) {
                rowFault = 2;
                continue;
            }
            if (FPlaceholderCount > 0)
                block += RestorePlaceholders(row);
            else
                block += row;
            FNsrIdList.insert(nsrid);
            FMxIndex.Put(nsrid, sdyf, sdxm, xh);
            if (++kept >= FBlockEntries) {
                file.Write(block);
                block.clear();
                kept = 0;
            }
        }
        file.Write(block);
        if (!rows->Success()) return QueryFailed(rows.get(), db.get());
        for (size_t i = 0; i < 18; ++i) {
            const bool over = kTotalColumns[i] >= 0 ? OverLimit(exact[i], realSums[i])
                                                    : TaxToWithholdOverLimit(exact[13], exact[14], realSums[i]);
            if (over) {
                SetError(FErrorInfo.get(), ErrUserAction, FormatMessageText(kMsgTotalLimit, {kTotals[i].Name}));
                return -1;
            }
        }
        if (rowFault == 1) {
            LogError(rowFaultLog);
            SetError(FErrorInfo.get(), ErrUserAction, kMsgAbnormalData);
            return -1;
        }
        if (rowFault == 2) {
            SetError(FErrorInfo.get(), ErrUserAction, kMsgRate100);
            return -1;
        }

        FinishReport(file, totalsText);
        return 0;
    });
}

}  // namespace taxdecl
