// The month's rows of the restricted-share (XSGZRSDB) or specific-industry
// (TSHYGZXJB) report from a CSV file: every row checked first, a file
// with a bad row refused as a whole, a good one replacing the named
// taxpayers' rows of the month in one transaction.
#include <set>
#include <span>
#include <unordered_set>

#include "cli/f_CsvTable.h"
#include "cli/f_MonthText.h"
#include "frame/f_Types.h"

namespace taxdecl::cli {
namespace {

using enum TColumnKind;

// The columns a file may have, with the type each value is checked and bound as. Apart from those
// in taxpayerNaming, the names go into the INSERT statement as they stand, so they must be columns
// of the target table.
const TImportColumn restrictedShareColumns[] = {
    {"NSRID", Integer}, {"XM", Text},       {"ZZLX", Text},   {"ZZHM", Text},   {"SDYF", Text},
    {"SDXM", Text},     {"SL", Amount},     {"QSRQ", Date},   {"ZZRQ", Date},   {"SRE", Amount},
    {"YZSFHJ", Amount}, {"YNSSDE", Amount}, {"YNSE", Amount}, {"JMSE", Amount}, {"SJYNSE", Amount},
    {"YSBSE", Amount},  {"ZQZH", Text},     {"GPDM", Text},   {"GPMC", Text},   {"MGJSJG", Amount},
    {"ZRGS", Integer},  {"XSGYZ", Amount},  {"HLSF", Amount},
};
const TImportColumn specificIndustryColumns[] = {
    {"NSRID", Integer},  {"XM", Text},         {"ZZLX", Text},     {"ZZHM", Text},      {"SDYF", Text},
    {"SDXM", Text},      {"SL", Amount},       {"QSRQ", Date},     {"ZZRQ", Date},      {"SRE", Amount},
    {"MSSD", Amount},    {"YLBX", Amount},     {"YLOBX", Amount},  {"SYBX", Amount},    {"ZFGJJ", Amount},
    {"QT", Amount},      {"SQKCXMHJ", Amount}, {"FYKCBZ", Amount}, {"ZYKCJZE", Amount}, {"YNSSDE", Amount},
    {"YNSE", Amount},    {"JMSE", Amount},     {"YSBSE", Amount},  {"YJSE", Amount},    {"SJYNSE", Amount},
    {"YYNSSDE", Amount}, {"SSKCS", Amount},    {"FTYFS", Integer}, {"BZ", Text},        {"GH", Text},
    {"QSYFQ", Integer},  {"QSYFZ", Integer},   {"QTFY", Amount},   {"SYJKBX", Amount},  {"TXF", Amount},
};
// Columns that only say whose row it is and for which month. They are left out of the written
// columns: NSRID and SDYF are bound from the resolved taxpayer and the import month, and the name
// and document are not stored.
const std::set<std::string> taxpayerNaming = {"NSRID", "XM", "ZZLX", "ZZHM", "SDYF"};

// Ties a category to its table, its accepted columns and the SDXM value used where the file gives
// none. A further category needs an entry in categoryTables.
struct TCategoryTable {
    const char* bblb;
    const char* table;
    const char* defaultItem;
    std::span<const TImportColumn> columns;
};
const TCategoryTable categoryTables[] = {
    {"SB0636", "XSGZRSDB", "0704", restrictedShareColumns},
    {"SB0611", "TSHYGZXJB", "0101", specificIndustryColumns},
};

// Two answers are kept apart: the return value tells whether the query worked, and declared
// whether the month has a record with SBBZ=2. On failure error is set and declared is left alone.
bool monthDeclared(IDBMechanism* db, int32_t kjywrid, const std::string& month, const std::string& bblb, bool& declared,
                   std::string& error) {
    auto q = db->NewQuery("SELECT COUNT(*) FROM SBZB WHERE KJYWRID=:KJYWRID AND SDYF=:SDYF AND BBLB=:BBLB AND SBBZ=2");
    q->SetParamInteger("KJYWRID", kjywrid);
    q->SetParamText("SDYF", month);
    q->SetParamText("BBLB", bblb);
    if (!q->Open()) {
        error = q->LastError();
        return false;
    }
    declared = q->AsInteger(0) > 0;
    return true;
}

}  // namespace

// Content problems are collected as issues and refuse the file together; a database error ends the
// import at once as ImportFailed. Nothing is deleted or inserted until all rows have passed.
TImportOutcome ImportCategoryRows(IDBMechanism* db, int32_t kjywrid, const std::string& csvText,
                                  const std::string& month, const std::string& bblb, TImportResult& result,
                                  std::string& error) {
    result = {};
    const TCategoryTable* category = nullptr;
    for (const auto& c : categoryTables)
        if (bblb == c.bblb) category = &c;
    if (!category) {
        error = "不支持的报表类别[" + bblb + "]";
        return ImportFailed;
    }
    result.table = category->table;
    TImportTable t = ReadImportTable(csvText, category->columns);
    // Without usable columns the row checks have nothing to work on, so the issues found while
    // reading are returned at once.
    if (t.columns.empty()) return RefuseImport(t, result);
    // Problems of the file as a whole are reported at the header line.
    const int32_t headerLine = 1;
    for (const char* needed : {"SRE", "SL"})
        if (!t.has(needed)) t.issue(headerLine, std::string("缺少列[") + needed + "]");
    const bool byId = t.has("NSRID"), byDocument = t.has("ZZLX") && t.has("ZZHM");
    if (!byId && !byDocument) t.issue(headerLine, "缺少纳税人：需要列[NSRID]，或列[ZZLX]和[ZZHM]");

    bool declared = false;
    if (!monthDeclared(db, kjywrid, month, bblb, declared, error)) return ImportFailed;
    // Only an issue, not an early return, so the user sees the row errors in the same run.
    if (declared) t.issue(headerLine, "所得月份[" + month + "]的" + bblb + "申报数据已申报，不能导入");

    TTaxpayerIndex taxpayers;
    if (!taxpayers.load(db, kjywrid, error)) return ImportFailed;
    // Runs parallel to t.rows: ids[r] is the taxpayer of row r, found once here and used again
    // when inserting.
    std::vector<int64_t> ids(t.rows.size(), 0);
    // A set, so that a taxpayer with several rows has the old rows deleted once.
    std::set<int64_t> named;
    for (size_t r = 0; r < t.rows.size(); ++r) {
        const TCsvRecord& row = t.rows[r];
        const std::string sdyf = t.value(row, "SDYF");
        // An empty SDYF is accepted and the row takes the import month; a filled one must agree
        // with it.
        if (!sdyf.empty() && sdyf != month) t.issue(row.line, "所得月份[" + sdyf + "]与导入的月份[" + month + "]不符");
        // Specific-industry rows carry the year's amounts: their period is
        // the tax year, not the month.
        CheckIncomePeriod(t, row, month, bblb != "SB0611");
        for (const char* amount : {"SRE", "SL"}) {
            const std::string v = t.value(row, amount);
            // Asks for the column first, so a missing column is reported once at the header and
            // not again for each row.
            if (t.has(amount) && v.empty()) t.issue(row.line, std::string("[") + amount + "]为空");
            if (auto parsed = Currency::Parse(v); parsed && *parsed < Currency())
                t.issue(row.line, std::string("[") + amount + "]不能为负数");
        }
        std::string who;
        const int64_t id = ResolveTaxpayer(t, row, byId, taxpayers, who);
        if (id == 0) continue;
        ids[r] = id;
        named.insert(id);
    }
    if (t.rows.empty()) t.issue(headerLine, "文件中没有数据行");
    if (!t.issues.empty()) return RefuseImport(t, result);

    // The statement names only columns of the fixed lists above.
    std::string columns = "KJYWRID, NSRID, SDYF, CBBZ", params = ":KJYWRID, :NSRID, :SDYF, 0";
    std::vector<size_t> written;
    for (size_t i = 0; i < t.columns.size(); ++i) {
        const std::string name = t.columns[i]->name;
        if (taxpayerNaming.count(name)) continue;
        columns += ", " + name;
        params += ", :" + name;
        // Positions in t.columns, which are also the positions in a row's fields, so the insert
        // loop finds both with one index.
        written.push_back(i);
    }
    // These three are always written because they have defaults. The test avoids naming a column
    // twice when the file already has it.
    for (const char* fixed : {"SDXM", "QSRQ", "ZZRQ"})
        if (!t.has(fixed)) {
            columns += std::string(", ") + fixed;
            params += std::string(", :") + fixed;
        }
    const std::string table = category->table;
    return ImportInTransaction(db, error, [&]() {
        // Only rows with CBBZ=0 are replaced, the same value the insert writes; rows with another
        // value stay.
        auto del = db->NewCommand("DELETE FROM " + table +
                                  " WHERE KJYWRID=:KJYWRID AND NSRID=:NSRID AND SDYF=:SDYF "
                                  "AND CBBZ=0");
        auto ins = db->NewCommand("INSERT INTO " + table + " (" + columns + ") VALUES (" + params + ")");
        // Agent and month are the same for all rows, so they are bound once and only the other
        // parameters change between executions.
        for (ICommand* c : {del.get(), ins.get()}) {
            c->SetParamInteger("KJYWRID", kjywrid);
            c->SetParamText("SDYF", month);
        }
        // All deletions come before the first insert. Deleting while inserting would remove the
        // first of two new rows of the same taxpayer.
        for (int64_t id : named) {
            del->SetParamInteger("NSRID", id);
            if (!del->Execute()) {
                error = del->LastError();
                return false;
            }
            result.replaced += del->RowsAffected();
        }
        for (size_t r = 0; r < t.rows.size(); ++r) {
            const TCsvRecord& row = t.rows[r];
            ins->SetParamInteger("NSRID", ids[r]);
            // The defaults are bound anew for each row and then overwritten by the file's values.
            // Since the command is reused, a row without its own value would otherwise inherit
            // that of the row before.
            ins->SetParamText("SDXM", category->defaultItem);
            ins->SetParamText("QSRQ", MonthFirstDay(month));
            ins->SetParamText("ZZRQ", MonthLastDay(month));
            for (size_t i : written) {
                const std::string& v = row.fields[i];
                const TImportColumn& c = *t.columns[i];
                // An empty item or date keeps the default just bound; an empty value in any other
                // column is still bound, so nothing remains from the previous row.
                if (v.empty() && (std::string(c.name) == "SDXM" || c.kind == TColumnKind::Date)) continue;
                BindImportValue(ins.get(), c, v);
            }
            if (!ins->Execute()) {
                error = ins->LastError();
                return false;
            }
            ++result.added;
        }
        return true;
    });
}

}  // namespace taxdecl::cli
