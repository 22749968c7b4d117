// The summary of a declaration record: its totals (tax, income, rows,
// taxpayers) recounted from the category's report table, its summary
// lines refreshed, and the record stored as generated.
#include "generation/f_GenReportDataImpl.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "frame/f_DeclareCodes.h"
#include "frame/f_ErrorCode.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"
#include "frame/f_SqlFormat.h"
#include "generation/f_GenerationSupport.h"

namespace taxdecl {

using generation::NeedManager;

namespace {

constexpr const char* kProgressSummary = "正在统计申报信息";
constexpr const char* kMsgSumOutOfRange =
    "所得月份[%s]的申报数据中[%s]的合计[%s]超出了金额能表示的范围，不能生成申报数据，请检查明细数据中的金额。";

// Whether a sum of yuan fits a Currency, with room for the rounding.
bool CurrencyHolds(double yuan) {
    return std::isfinite(yuan) && std::fabs(yuan) < static_cast<double>(INT64_MAX / Currency::Scale) - 1;
}

std::string FormatYuan(double yuan) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", yuan);
    return buf;
}

// --- statements ----------------------------------------------------------------
// KJYWRID, SDYF, CBBZ.
constexpr const char* kSqlTotalsSHGXHL =
    "SELECT SUM(YNSE) AS SJYNSE, 0 AS YSBSE, SUM(SRE) AS ZFSRE, COUNT(1) AS NSRC FROM SHGXHLMXB WHERE KJYWRID = %d AND "
    "SDYF = %q AND CBBZ = %d";
// Table, KJYWRID, SDYF, CBBZ. The second form serves report tables
// without a YSBSE column (the value is not used).
constexpr const char* kSqlTotalsNoYSBSE =
    "SELECT SUM(SJYNSE) AS SJYNSE, 0 AS YSBSE, SUM(SRE) AS ZFSRE, COUNT(1) AS NSRC FROM %s WHERE KJYWRID=%d "
    "AND SDYF=%q AND CBBZ=%d ";
constexpr const char* kSqlTotals =
    "SELECT SUM(SJYNSE) AS SJYNSE, SUM(YSBSE) AS YSBSE, SUM(SRE) AS ZFSRE, COUNT(1) AS NSRC FROM %s WHERE KJYWRID=%d "
    "AND SDYF=%q AND CBBZ=%d ";
// The same two with the taxpayers counted in the same pass over the rows,
// where they are the table's own: the sums are those of the forms above
// (the same rows in the same order).
constexpr const char* kSqlTotalsNsrsNoYSBSE =
    "SELECT SUM(SJYNSE) AS SJYNSE, 0 AS YSBSE, SUM(SRE) AS ZFSRE, COUNT(1) AS NSRC, COUNT(DISTINCT NSRID) AS NSRS "
    "FROM %s WHERE KJYWRID=%d AND SDYF=%q AND CBBZ=%d ";
constexpr const char* kSqlTotalsNsrs =
    "SELECT SUM(SJYNSE) AS SJYNSE, SUM(YSBSE) AS YSBSE, SUM(SRE) AS ZFSRE, COUNT(1) AS NSRC, COUNT(DISTINCT NSRID) "
    "AS NSRS FROM %s WHERE KJYWRID=%d AND SDYF=%q AND CBBZ=%d ";
// KJYWRID, SDYF, CBBZ three times. The restricted-share and
// specific-industry rows count once their record was generated, that is
// once they were verified; the rows of a voided declaration (flag 3) are
// history and say nothing about the current record.
#define NSRS_OF_GENERATED(table, bblb)                                                                       \
    "SELECT distinct nsrid FROM " table " R WHERE KJYWRID=%d AND SDYF=%q AND CBBZ=%d AND EXISTS (SELECT 1 " \
    "FROM SBZB G WHERE G.KJYWRID = R.KJYWRID AND G.SDYF = R.SDYF AND G.BBLB = '" bblb "' AND G.SBBZ IN (1, 2))"
constexpr const char* kSqlNsrsBIMS =
    "SELECT COUNT(nsrid) AS NSRS FROM (SELECT distinct nsrid FROM kjsdsbgb WHERE KJYWRID=%d AND SDYF=%q AND CBBZ=%d "
    "UNION " NSRS_OF_GENERATED("xsgzrsdb", "SB0636") " UNION " NSRS_OF_GENERATED("tshygzxjb", "SB0611") ") t ";
#undef NSRS_OF_GENERATED
// KJYWRID, SDYF, CBBZ.
constexpr const char* kSqlNsrsSHGXHL =
    "SELECT COUNT(DISTINCT QYID) AS NSRS FROM SHGXHLMXB WHERE KJYWRID=%d AND SDYF=%q AND CBBZ=%d";

}  // namespace

int32_t TGenerateReportData::ChangeHZInfo(IDeclareInfo* info, IProgressView* view) {
    return RunMethod(FErrorInfo.get(), "TGenerateReportData.ChangeHZInfo", -1, [&]() -> int32_t {
        auto v = ViewOrSilent(view);
        return DoChangeHZInfo(info, v.get()) != 0 ? -1 : 0;
    });
}

int32_t TGenerateReportData::DoChangeHZInfo(IDeclareInfo* info, IProgressView* view) {
    return RunMethod(FErrorInfo.get(), "TGenerateReportData.DoChangeHZInfo", -1, [&]() -> int32_t {
        const std::string bblb = info->GetBBLB();
        std::string table;
        if (bblb == BblbKJBGB || bblb == BblbSHGXHL)
            table = CategoryTable(bblb);
        else if (bblb == BblbXSG)
            table = NeedManager(ReportManagement()->GetXSGManager())->GetTableName();
        else if (bblb == BblbTDHY)
            table = NeedManager(ReportManagement()->GetTDHYManager())->GetTableName();
        else
            return -1;

        TProgressScope progress(view, kProgressSummary, 100);
        auto db = HostDB();
        const int32_t kjywrid = HostKjywrInfo()->GetKJYWRID();
        const std::string sdyf = info->GetSDYF();
        const int32_t cbbz = HostDeclareInfoService()->GetCBBZ();
        const bool shgxhl = bblb == BblbSHGXHL;
        const bool bims = HostSysConfig()->IsBIMSMode();
        // Outside BIMS the taxpayers are the distinct ids of the same rows.
        const bool nsrsWithTotals = !shgxhl && !bims;

        std::string totalsSql;
        if (shgxhl) {
            totalsSql = FormatSql(kSqlTotalsSHGXHL, kjywrid, sdyf, cbbz);
        } else {
            const bool ysbse = db->HasColumn(table, "YSBSE");
            const char* sql = nsrsWithTotals ? (ysbse ? kSqlTotalsNsrs : kSqlTotalsNsrsNoYSBSE)
                                             : (ysbse ? kSqlTotals : kSqlTotalsNoYSBSE);
            totalsSql = FormatSql(sql, table, kjywrid, sdyf, cbbz);
        }
        auto totals = db->NewQuery(totalsSql);
        if (!totals || !totals->Open()) {
            SetError(FErrorInfo.get(), ErrCountDeclare, MsgCountDeclare);
            return -1;
        }
        // A sum the currency cannot hold would be read as 0.00 and the
        // month declared with it: the generation fails instead.
        for (const char* total : {"SJYNSE", "YSBSE", "ZFSRE"}) {
            if (CurrencyHolds(totals->AsFloatByName(total))) continue;
            SetError(FErrorInfo.get(), ErrUserAction,
                     FormatMessageText(kMsgSumOutOfRange, {sdyf, total, FormatYuan(totals->AsFloatByName(total))}));
            return -1;
        }
        info->SetYKKJE(totals->AsCurrencyByName("SJYNSE"));
        info->SetZFSRE(totals->AsCurrencyByName("ZFSRE"));
        info->SetNSRC(static_cast<int32_t>(totals->AsIntegerByName("NSRC")));
        if (nsrsWithTotals) info->SetNSRS(static_cast<int32_t>(totals->AsIntegerByName("NSRS")));
        totals->Close();

        progress.Position(50);

        std::string nsrsSql;
        if (bims) {
            if (bblb == BblbKJBGB)
                nsrsSql = FormatSql(kSqlNsrsBIMS, kjywrid, sdyf, cbbz, kjywrid, sdyf, cbbz, kjywrid, sdyf, cbbz);
            else
                info->SetNSRS(0);
        } else if (shgxhl) {
            nsrsSql = FormatSql(kSqlNsrsSHGXHL, kjywrid, sdyf, cbbz);
        }
        if (!nsrsSql.empty()) {
            auto nsrs = db->NewQuery(nsrsSql);
            if (!nsrs || !nsrs->Open()) {
                SetError(FErrorInfo.get(), ErrCountDeclare, MsgCountDeclare);
                return -1;
            }
            info->SetNSRS(static_cast<int32_t>(nsrs->AsIntegerByName("NSRS")));
            nsrs->Close();
        }
        return 0;
    });
}

int32_t TGenerateReportData::DoGenerateHZInfo(IDeclareInfo* info, IProgressView* view) {
    return RunMethod(FErrorInfo.get(), "TGenerateReportData.DoGenerateHZInfo", -1, [&]() -> int32_t {
        TProgressScope progress(view, kProgressSummary, 100);
        if (DoChangeHZInfo(info, view) != 0) return -1;

        // Last to first, so that removing a line keeps the others' places.
        if (auto lines = info->GetHZInfos()) {
            for (int32_t i = lines->Count() - 1; i >= 0; --i) {
                auto line = lines->Item(i);
                if (!line) continue;
                // A line that cannot be recounted would be kept or dropped
                // on a stale count: the summary fails instead.
                if (line->Refresh(0) != 0) {
                    SetError(FErrorInfo.get(), ErrCountDeclare, MsgCountDeclare);
                    return -1;
                }
                if (line->RecordCount() == 0) lines->Delete(i);
            }
        }

        const int32_t sbbz = info->GetSBBZ();
        info->SetSBBZ(SbbzGenerated);
        if (HostDeclareInfoService()->StoreDeclareInfo(info, true, 0) != 0) {
            info->SetSBBZ(sbbz);
            SetError(FErrorInfo.get(), ErrStoreDeclare, MsgStoreDeclare);
            return -1;
        }
        progress.Position(100);
        return 0;
    });
}

}  // namespace taxdecl
