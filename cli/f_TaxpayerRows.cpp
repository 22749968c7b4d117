/*
 * Builds one SQL statement from the filter, runs it in the constructor and hands out one taxpayer
 * per call of Next. Without a month it reads the taxpayer table alone; with one it starts from the
 * income rows, so only taxpayers who have some appear. Next reads columns by number, which ties it
 * to the column order in Sql.
 */
#include "cli/f_TaxpayerRows.h"

#include "cli/f_CliContext.h"
#include "cli/f_PageSupport.h"

namespace taxdecl::cli {
namespace {

// Tables that hold a taxpayer's income rows, by category.
std::vector<const char*> IncomeTables(const std::string& category) {
    if (category == "SB0603") return {"ZCGZXJMXB", "QNYCXSR", "NTBCB"};
    if (category == "SB0636") return {"XSGZRSDB"};
    if (category == "SB0611") return {"TSHYGZXJB"};
    if (category.empty()) return {"ZCGZXJMXB", "QNYCXSR", "NTBCB", "XSGZRSDB", "TSHYGZXJB"};
    return {};  // SB0639 rows belong to payers, not to taxpayers
}

const char* const kTaxpayerColumns =
    "N.NSRID, N.XM, N.ZZLX, COALESCE(Z.MC, ''), N.ZZHM, N.NSRSBH, N.SFGY, N.DJBZ, N.DJWYSBH";

// Upper-case matching of ASCII letters (document numbers end in X or x).
const char* const kSearch =
    " AND (:S = '' OR instr(upper(N.XM), upper(:S)) > 0 OR instr(upper(N.ZZHM), upper(:S)) > 0"
    " OR instr(upper(N.NSRSBH), upper(:S)) > 0)";

std::string Sql(const TTaxpayerFilter& filter) {
    if (filter.month.empty())
        return std::string("SELECT ") + kTaxpayerColumns +
               " FROM NSRJCXXZB N LEFT JOIN DM_ZZLX Z ON Z.DM = N.ZZLX WHERE N.KJYWRID = :KJYWRID" + kSearch +
               " ORDER BY N.NSRID";
    // UNION ALL keeps identical rows, which a plain UNION would merge and so lose income.
    std::string rows;
    for (const char* table : IncomeTables(filter.category)) {
        if (!rows.empty()) rows += " UNION ALL ";
        rows += std::string("SELECT NSRID, SRE, YNSE, JMSE, SJYNSE FROM ") + table +
                " WHERE KJYWRID = :KJYWRID AND SDYF = :SDYF AND CBBZ = 0";
    }
    // A category without tables still needs a valid statement with the same columns; this one
    // yields no rows.
    if (rows.empty()) rows = "SELECT 0 AS NSRID, 0 AS SRE, 0 AS YNSE, 0 AS JMSE, 0 AS SJYNSE WHERE 0";
    // Rows are summed per taxpayer before the join. Two rows in ZCGZXJMXB and one in QNYCXSR give
    // one line with a count of 3.
    return std::string("SELECT ") + kTaxpayerColumns +
           ", D.C, D.SRE, D.TAX, D.SJYNSE FROM (SELECT NSRID, COUNT(*) AS C, " + ScaledSum("SRE") + " AS SRE, " +
           ScaledSum("YNSE - JMSE") + " AS TAX, " + ScaledSum("SJYNSE") + " AS SJYNSE FROM (" + rows +
           ") GROUP BY NSRID) D JOIN NSRJCXXZB N ON N.KJYWRID = :KJYWRID AND N.NSRID = D.NSRID"
           " LEFT JOIN DM_ZZLX Z ON Z.DM = N.ZZLX WHERE 1" +
           kSearch + " ORDER BY D.NSRID";
}

}  // namespace

// A declaration number matters only when djbz is 1: empty means still to be sent, filled means
// sent.
std::string TTaxpayerRow::RegistrationText() const {
    if (djbz != 1) return "无需登记";
    return djwysbh.empty() ? "待登记" : "已随申报报送";
}

TTaxpayerRows::TTaxpayerRows(IDBMechanism* db, int32_t kjywrid, const TTaxpayerFilter& filter)
    : withIncome_(!filter.month.empty()) {
    query_ = db->NewQuery(Sql(filter));
    if (!query_) throw TCommandFailure(1, "不能查询纳税人: " + db->LastError());
    query_->SetParamInteger("KJYWRID", kjywrid);
    query_->SetParamText("S", filter.search);
    if (withIncome_) query_->SetParamText("SDYF", filter.month);
    if (!query_->Open()) throw TCommandFailure(1, "不能查询纳税人: " + query_->LastError());
}

// Open leaves the query on the first row, so the row is copied first and the query advanced
// afterwards.
bool TTaxpayerRows::Next(TTaxpayerRow& row) {
    if (query_->Eof()) return false;
    IQuery* q = query_.get();
    row.nsrid = q->AsInteger(0);
    row.xm = q->AsString(1);
    row.zzlx = q->AsString(2);
    row.zzlxName = q->AsString(3);
    row.zzhm = q->AsString(4);
    row.nsrsbh = q->AsString(5);
    row.employed = q->AsInteger(6) != 0;
    row.djbz = static_cast<int32_t>(q->AsInteger(7));
    row.djwysbh = q->AsString(8);
    // Without a month the statement has no columns 9 to 12, and the caller's income fields stay
    // untouched.
    if (withIncome_) {
        row.rows = q->AsInteger(9);
        row.sre = Currency::FromScaled(q->AsInteger(10));
        row.tax = Currency::FromScaled(q->AsInteger(11));
        row.sjynse = Currency::FromScaled(q->AsInteger(12));
    }
    q->Next();
    return true;
}

}  // namespace taxdecl::cli
