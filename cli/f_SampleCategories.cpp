// Sample rows of the two other report categories in the sample month:
// restricted-share transfers (XSGZRSDB) and specific-industry annual
// wages (TSHYGZXJB) of the first taxpayers, foreign persons first for the
// latter, with the attachment's values (employee number, months, other
// fees, health and pension insurance) and apportionment months that vary.
#include "cli/f_MonthText.h"
#include "cli/f_SampleExtras.h"

namespace taxdecl::cli {
namespace {

// :KJYWRID, :SDYF, :FIRST, :LAST, :COUNT. The price and shares vary with
// the taxpayer; the original value is 15 % and the taxes 0.1 % of the
// income, the tax 20 % of what remains.
constexpr const char* kRestricted =
    "INSERT INTO XSGZRSDB (KJYWRID, NSRID, SDYF, CBBZ, SDXM, SL, QSRQ, ZZRQ, ZQZH, GPDM, GPMC, MGJSJG, ZRGS, SRE, "
    "XSGYZ, HLSF, YZSFHJ, YNSSDE, YNSE, JMSE, SJYNSE) "
    "SELECT KJYWRID, NSRID, :SDYF, 0, '0704', 20, :FIRST, :LAST, printf('A%09d', NSRID), printf('60%04d', NSRID), "
    "'示例股份' || NSRID, P, S, ROUND(P * S, 2), ROUND(P * S * 0.15, 2), ROUND(P * S * 0.001, 2), "
    "ROUND(P * S * 0.15, 2) + ROUND(P * S * 0.001, 2), "
    "ROUND(P * S, 2) - ROUND(P * S * 0.15, 2) - ROUND(P * S * 0.001, 2), "
    "ROUND((ROUND(P * S, 2) - ROUND(P * S * 0.15, 2) - ROUND(P * S * 0.001, 2)) * 0.2, 2), 0, "
    "ROUND((ROUND(P * S, 2) - ROUND(P * S * 0.15, 2) - ROUND(P * S * 0.001, 2)) * 0.2, 2) "
    "FROM (SELECT KJYWRID, NSRID, 10.25 + (NSRID % 7) * 1.5 AS P, 1000 * (1 + NSRID % 4) AS S FROM NSRJCXXZB "
    "WHERE KJYWRID = :KJYWRID ORDER BY NSRID LIMIT :COUNT)";

// Annual income, social insurance 8 % + 2 % + 0.5 %, the standard
// deduction 60000, the annual rates; half the tax paid before, a few with
// tax paid by the earlier agent as well.
constexpr const char* kIndustry =
    "INSERT INTO TSHYGZXJB (KJYWRID, NSRID, SDYF, CBBZ, SDXM, SL, QSRQ, ZZRQ, SRE, YLBX, YLOBX, SYBX, SQKCXMHJ, "
    "FYKCBZ, YNSSDE, SSKCS, YNSE, YSBSE, YJSE, SJYNSE, FTYFS, YYNSSDE, GH, QSYFQ, QSYFZ, QTFY, SYJKBX, TXF, BZ) "
    "SELECT KJYWRID, NSRID, :SDYF, 0, '0101', R, :FIRST, :LAST, I, ROUND(I * 0.08, 2), ROUND(I * 0.02, 2), "
    "ROUND(I * 0.005, 2), ROUND(I * 0.105, 2), 60000, T, K, ROUND(T * R / 100 - K, 2), "
    "CASE WHEN NSRID % 3 = 0 THEN 100 ELSE 0 END, ROUND((T * R / 100 - K) / 2, 2), "
    "ROUND(T * R / 100 - K, 2) - ROUND((T * R / 100 - K) / 2, 2) - CASE WHEN NSRID % 3 = 0 THEN 100 ELSE 0 END, "
    "M, ROUND(T / M, 2), printf('G%06d', NSRID), 13 - M, 12, CASE WHEN NSRID % 2 = 1 THEN 100 ELSE 0 END, "
    "CASE WHEN NSRID % 2 = 0 THEN 200 ELSE 0 END, CASE WHEN NSRID % 4 = 1 THEN 50.5 ELSE 0 END, '' "
    "FROM (SELECT KJYWRID, NSRID, I, T, CASE WHEN T <= 36000 THEN 3 WHEN T <= 144000 THEN 10 ELSE 20 END AS R, "
    "CASE WHEN T <= 36000 THEN 0 WHEN T <= 144000 THEN 2520 ELSE 16920 END AS K, M FROM (SELECT KJYWRID, NSRID, "
    "I, ROUND(I - ROUND(I * 0.105, 2) - 60000, 2) AS T, M FROM (SELECT KJYWRID, NSRID, SFJWRY, "
    "96000 + (NSRID % 9) * 18000 AS I, CASE WHEN NSRID % 4 = 2 THEN 6 ELSE 12 END AS M FROM NSRJCXXZB "
    "WHERE KJYWRID = :KJYWRID ORDER BY SFJWRY DESC, NSRID LIMIT :COUNT)))";

// The specific-industry rows' health-insurance premiums are that
// category's rows of SYJKBXXX, for persons without premiums of the month
// elsewhere (the monthly cap holds for a person's premiums together).
constexpr const char* kIndustryInsurance =
    "INSERT INTO SYJKBXXX (KJYWRID, SDYF, NSRID, XM, ZZLX, ZZHM, SYSBH, NDBF, YDBF, BQKCJE, BBLB) "
    "SELECT t.KJYWRID, :SDYF, t.NSRID, n.XM, n.ZZLX, n.ZZHM, 'SYBX' || printf('%012d', t.NSRID), 2400, 200, "
    "t.SYJKBX, 'SB0611' FROM TSHYGZXJB t JOIN NSRJCXXZB n ON n.KJYWRID = t.KJYWRID AND n.NSRID = t.NSRID "
    "WHERE t.KJYWRID = :KJYWRID AND t.SDYF = :SDYF AND t.SYJKBX > 0 AND NOT EXISTS (SELECT 1 FROM SYJKBXXX s "
    "WHERE s.KJYWRID = t.KJYWRID AND s.SDYF = :SDYF AND s.NSRID = t.NSRID) ORDER BY t.ID LIMIT :COUNT";

bool run(IDBMechanism* db, const char* sql, int32_t kjywrid, const std::string& month, int32_t count, int32_t& rows,
         std::string& error) {
    rows = 0;
    if (count <= 0) return true;
    auto cmd = db->NewCommand(sql);
    if (!cmd) {
        error = "sample report rows: " + db->LastError();
        return false;
    }
    cmd->SetParamInteger("KJYWRID", kjywrid);
    cmd->SetParamText("SDYF", month);
    cmd->SetParamText("FIRST", MonthFirstDay(month));
    cmd->SetParamText("LAST", MonthLastDay(month));
    cmd->SetParamInteger("COUNT", count);
    if (!cmd->Execute()) {
        error = "sample report rows: " + cmd->LastError();
        return false;
    }
    rows = static_cast<int32_t>(cmd->RowsAffected());
    return true;
}

}  // namespace

bool WriteSampleCategoryRows(IDBMechanism* db, int32_t kjywrid, const std::string& month, int32_t restricted,
                             int32_t industry, int32_t& restrictedRows, int32_t& industryRows, std::string& error) {
    int32_t insured = 0;
    return run(db, kRestricted, kjywrid, month, restricted, restrictedRows, error) &&
           run(db, kIndustry, kjywrid, month, industry, industryRows, error) &&
           run(db, kIndustryInsurance, kjywrid, month, industry, insured, error);
}

}  // namespace taxdecl::cli
