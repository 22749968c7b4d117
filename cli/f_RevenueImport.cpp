// The bureau's initialisation items of the agent (DKDJCSHXX) from a CSV
// file: the bureau hands the whole list over, so the file replaces it.
#include <set>

#include "cli/f_CsvTable.h"

namespace taxdecl::cli {
namespace {

using enum TColumnKind;

// The columns the reader is given for this table; both are text, so the checks of their content
// are made in the import below.
const TImportColumn revenueColumns[] = {{"LXID", Text}, {"MD5BM", Text}};

bool IsHex(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

}  // namespace

// Checks the whole file before touching the database, so that a refused file leaves the old list
// in place and the user sees the issues of all rows together.
TImportOutcome ImportRevenueInfo(IDBMechanism* db, int32_t kjywrid, const std::string& csvText, TImportResult& result,
                                 std::string& error) {
    result = {};
    result.table = "DKDJCSHXX";
    TImportTable t = ReadImportTable(csvText, revenueColumns);
    if (t.columns.empty()) return RefuseImport(t, result);
    bool headerBad = false;
    // Both columns are looked for before refusing, so a file lacking the two gets two issues at
    // once.
    for (const char* required : {"LXID", "MD5BM"})
        if (!t.has(required)) t.issue(1, std::string("缺少列[") + required + "]"), headerBad = true;
    if (headerBad) return RefuseImport(t, result);
    // A file with headings only is refused; otherwise the delete below would leave the agent with
    // an empty list.
    if (t.rows.empty()) t.issue(1, "文件没有局端初始化信息的数据行");

    std::set<std::string> seen;
    for (const auto& row : t.rows) {
        std::string lxid = t.value(row, "LXID"), md5 = t.value(row, "MD5BM");
        // An empty type is reported as empty only and never enters the set, so several empty ones
        // are not called duplicates as well. For repeated types, each row after the first is
        // reported.
        if (lxid.empty())
            t.issue(row.line, "类型[LXID]为空");
        else if (!seen.insert(lxid).second)
            t.issue(row.line, "类型[" + lxid + "]重复");
        if (md5.size() != 32 || !IsHex(md5)) t.issue(row.line, "校验码[MD5BM]应为32位十六进制数: " + md5);
    }
    if (!t.issues.empty()) return RefuseImport(t, result);

    return ImportInTransaction(db, error, [&] {
        auto count = db->NewQuery("SELECT COUNT(*) FROM DKDJCSHXX WHERE KJYWRID = :KJYWRID");
        count->SetParamInteger("KJYWRID", kjywrid);
        if (!count->Open()) {
            error = count->LastError();
            return false;
        }
        // Counted before the delete, while the old rows are still there.
        result.replaced = static_cast<int32_t>(count->AsInteger(0));
        auto drop = db->NewCommand("DELETE FROM DKDJCSHXX WHERE KJYWRID = :KJYWRID");
        drop->SetParamInteger("KJYWRID", kjywrid);
        if (!drop->Execute()) {
            error = drop->LastError();
            return false;
        }
        auto add = db->NewCommand("INSERT INTO DKDJCSHXX (KJYWRID, LXID, MD5BM) VALUES (:KJYWRID, :LXID, :MD5BM)");
        // Bound once for all rows; the loop sets only the two values that change and relies on the
        // command keeping this one between executions.
        add->SetParamInteger("KJYWRID", kjywrid);
        for (const auto& row : t.rows) {
            add->SetParamText("LXID", t.value(row, "LXID"));
            add->SetParamText("MD5BM", t.value(row, "MD5BM"));
            if (!add->Execute()) {
                error = add->LastError();
                return false;
            }
            ++result.added;
        }
        return true;
    });
}

}  // namespace taxdecl::cli
