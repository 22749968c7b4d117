// Income rows of one income item for one month from a CSV file.
#include <set>
#include <unordered_map>

#include "cli/f_Categories.h"
#include "cli/f_CsvTable.h"
#include "cli/f_IncomeItems.h"
#include "cli/f_MonthText.h"
#include "frame/f_Types.h"

namespace taxdecl::cli {
namespace {

using enum TColumnKind;

// Columns an income file may carry. NSRID, XM, ZZLX and ZZHM name the
// taxpayer; the rest are columns of the detail tables.
const TImportColumn incomeColumns[] = {
    {"NSRID", Integer},   {"XM", Text},         {"ZZLX", Text},       {"ZZHM", Text},       {"SDYF", Text},
    {"SDXM", Text},       {"QSRQ", Date},       {"ZZRQ", Date},       {"SRE", Amount},      {"MSSD", Amount},
    {"YLBX", Amount},     {"YLOBX", Amount},    {"SYBX", Amount},     {"ZFGJJ", Amount},    {"CCYZ", Amount},
    {"YXKCSF", Amount},   {"QT", Amount},       {"SQKCXMHJ", Amount}, {"FYKCBZ", Amount},   {"ZYKCJZE", Amount},
    {"YNSSDE", Amount},   {"SL", Amount},       {"SSKCS", Amount},    {"YNSE", Amount},     {"JMSE", Amount},
    {"YSBSE", Amount},    {"SJYNSE", Amount},   {"FTYFS", Integer},   {"YYNSSDE", Amount},  {"SKFDFS", Text},
    {"YXLZJZBL", Amount}, {"SJJZE", Amount},    {"NJGRBF", Amount},   {"QTQTFY", Amount},   {"QTSYJKBX", Amount},
    {"QTTXF", Amount},    {"BZ", Text},
};
// Left out when the INSERT is built from the file's headers. NSRID and SDYF already stand in its
// fixed part, and a second mention would name the column twice. SDXM is in that part too and is
// skipped by its own test.
const std::set<std::string> taxpayerNaming = {"NSRID", "XM", "ZZLX", "ZZHM", "SDYF"};

// False means the query failed and error says why; the answer itself is in declared. The inner
// SELECT picks one record before the outer one tests SBBZ=2, and that order matters. With a record
// of XZCS 0 and SBBZ 2 and one of XZCS 1 and SBBZ 1, the inner one yields the second, the count is
// 0 and the month is still open.
bool monthDeclared(IDBMechanism* db, int32_t kjywrid, const std::string& month, bool& declared, std::string& error) {
    // Only the current record counts (the highest amendment count not
    // voided): an amendment begun on a declared month makes its data
    // editable again.
    auto q = db->NewQuery(
        "SELECT COUNT(*) FROM (SELECT SBBZ FROM SBZB WHERE KJYWRID=:KJYWRID AND SDYF=:SDYF AND BBLB=:BBLB "
        "AND SBBZ<>3 ORDER BY XZCS DESC LIMIT 1) WHERE SBBZ=2");
    q->SetParamInteger("KJYWRID", kjywrid);
    q->SetParamText("SDYF", month);
    q->SetParamText("BBLB", WithholdingCategory);
    if (!q->Open()) {
        error = q->LastError();
        return false;
    }
    declared = q->AsInteger(0) > 0;
    return true;
}

}  // namespace

// Every check runs before the first write, and the issues are collected so that one run reports
// them together. Faults in the file end in RefuseImport; a failed query ends in ImportFailed with
// error set.
TImportOutcome ImportIncome(IDBMechanism* db, int32_t kjywrid, const std::string& csvText, const std::string& month,
                            const std::string& item, TImportResult& result, std::string& error) {
    result = {};
    TImportTable t = ReadImportTable(csvText, incomeColumns);
    if (t.columns.empty()) return RefuseImport(t, result);
    const int32_t headerLine = 1;
    if (!t.has("SRE")) t.issue(headerLine, "缺少列[SRE]");
    // NSRID alone is enough to name the taxpayer, as are ZZLX and ZZHM together; XM alone is not.
    bool byId = t.has("NSRID"), byDocument = t.has("ZZLX") && t.has("ZZHM");
    if (!byId && !byDocument) t.issue(headerLine, "缺少纳税人：需要列[NSRID]，或列[ZZLX]和[ZZHM]");

    std::string sdxm = item;
    // The item argument wins over the file. Without it the first row decides, and the loop below
    // holds the other rows to that code.
    if (sdxm.empty() && t.has("SDXM") && !t.rows.empty()) sdxm = t.value(t.rows[0], "SDXM");
    if (sdxm.empty())
        t.issue(headerLine, "没有所得项目：请用 --item 指定，或在列[SDXM]中给出");
    else if (DetailTableOf(sdxm).empty())
        t.issue(item.empty() ? t.rows[0].line : headerLine, "不支持的所得项目[" + sdxm + "]");
    // Set before the rows are checked, so RefuseImport already has them. An empty table name goes
    // no further, since an issue has been raised for it just above.
    result.sdxm = sdxm;
    result.table = DetailTableOf(sdxm);

    bool declared = false;
    if (!monthDeclared(db, kjywrid, month, declared, error)) return ImportFailed;
    if (declared) t.issue(headerLine, "所得月份[" + month + "]的申报数据已申报，不能导入");

    TTaxpayerIndex taxpayers;
    if (!taxpayers.load(db, kjywrid, error)) return ImportFailed;
    // Row -> taxpayer id (0 when the row is bad).
    std::vector<int64_t> ids(t.rows.size(), 0);
    // Each row is written as a delete followed by an insert, so a second row of the same taxpayer
    // would wipe out the first. This map finds such rows beforehand.
    std::unordered_map<int64_t, int32_t> firstLineOf;
    for (size_t r = 0; r < t.rows.size(); ++r) {
        const TCsvRecord& row = t.rows[r];
        std::string sdyf = t.value(row, "SDYF");
        // A blank SDYF is accepted and takes the month of the import. With month 202611, a row
        // saying 202610 is an issue.
        if (!sdyf.empty() && sdyf != month) t.issue(row.line, "所得月份[" + sdyf + "]与导入的月份[" + month + "]不符");
        CheckIncomePeriod(t, row, month, true);
        std::string rowItem = t.value(row, "SDXM");
        if (!rowItem.empty() && rowItem != sdxm)
            t.issue(row.line, "所得项目[" + rowItem + "]与导入的所得项目[" + sdxm + "]不符");
        std::string sre = t.value(row, "SRE");
        // Tested only when the column exists; a missing column is already reported once, on the
        // header line.
        if (t.has("SRE") && sre.empty()) t.issue(row.line, "收入额[SRE]为空");
        if (auto v = Currency::Parse(sre); v && *v < Currency()) t.issue(row.line, "收入额[SRE]不能为负数");

        std::string who;
        const int64_t id = ResolveTaxpayer(t, row, byId, taxpayers, who);
        // Leaves before the duplicate check, so several unresolved rows are not reported as
        // repeats of each other.
        if (id == 0) continue;
        auto [it, fresh] = firstLineOf.emplace(id, row.line);
        if (!fresh) {
            t.issue(row.line, who + "与第" + std::to_string(it->second) + "行重复");
            continue;
        }
        ids[r] = id;
    }
    if (!t.issues.empty()) return RefuseImport(t, result);

    // The statement names only columns of the fixed list above.
    std::string columns = "KJYWRID, NSRID, SDYF, SDXM, CBBZ", params = ":KJYWRID, :NSRID, :SDYF, :SDXM, 0";
    // Positions in t.columns, which also index the fields of a row, so names and values stay
    // paired.
    std::vector<size_t> written;
    for (size_t i = 0; i < t.columns.size(); ++i) {
        std::string name = t.columns[i]->name;
        if (taxpayerNaming.count(name) || name == "SDXM") continue;
        columns += ", " + name;
        params += ", :" + name;
        written.push_back(i);
    }
    // Both dates are part of the INSERT even when the file lacks them.
    for (const char* date : {"QSRQ", "ZZRQ"})
        if (!t.has(date)) {
            columns += std::string(", ") + date;
            params += std::string(", :") + date;
        }
    const std::string table = result.table;
    return ImportInTransaction(db, error, [&]() {
        // Limited to CBBZ=0, the value the insert writes, so rows with another CBBZ stay.
        auto del = db->NewCommand("DELETE FROM " + table +
                                  " WHERE KJYWRID=:KJYWRID AND NSRID=:NSRID AND SDYF=:SDYF AND SDXM=:SDXM AND CBBZ=0");
        auto ins = db->NewCommand("INSERT INTO " + table + " (" + columns + ") VALUES (" + params + ")");
        for (ICommand* c : {del.get(), ins.get()}) {
            c->SetParamInteger("KJYWRID", kjywrid);
            c->SetParamText("SDYF", month);
            c->SetParamText("SDXM", sdxm);
        }
        // Month bounds for files without these columns, bound once for all rows. Where the file
        // has the column, the row loop binds it again.
        ins->SetParamText("QSRQ", MonthFirstDay(month));
        ins->SetParamText("ZZRQ", MonthLastDay(month));
        for (size_t r = 0; r < t.rows.size(); ++r) {
            const TCsvRecord& row = t.rows[r];
            del->SetParamInteger("NSRID", ids[r]);
            if (!del->Execute()) {
                error = del->LastError();
                return false;
            }
            // Counts once per file row, however many stored rows the delete removed.
            if (del->RowsAffected() > 0) ++result.replaced;
            ins->SetParamInteger("NSRID", ids[r]);
            for (size_t i : written) {
                const std::string& v = row.fields[i];
                const TImportColumn& c = *t.columns[i];
                // A blank date cell gets the same month bound as a missing column.
                if ((c.kind == TColumnKind::Date) && v.empty())
                    ins->SetParamText(c.name, std::string(c.name) == "QSRQ" ? MonthFirstDay(month) : MonthLastDay(month));
                else
                    BindImportValue(ins.get(), c, v);
            }
            if (!ins->Execute()) {
                error = ins->LastError();
                return false;
            }
            ++result.added;
        }
        // Until here added counts every inserted row. With 10 rows of which 3 replaced older data,
        // it goes from 10 to 7 and replaced stays 3.
        result.added -= result.replaced;
        return true;
    });
}

}  // namespace taxdecl::cli
