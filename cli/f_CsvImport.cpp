/*
 * Parses CSV text into a checked table and turns it into database writes for income rows or
 * taxpayers. readTable matches the header against a fixed column list and checks each cell; the
 * two Import functions then test the rows against the agent's stored data, collecting problems in
 * the table's issue list instead of stopping at the first. Only when that list is empty do they
 * build SQL from the file's columns and run it through inTransaction. A refusal returns the issues
 * sorted by line, while a database error returns ImportFailed with the text in error.
 */
#include "host/db/f_Schema.h"
#include "cli/f_CsvImport.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "cli/f_Csv.h"
#include "cli/f_IdNumber.h"
#include "cli/f_MonthText.h"
#include "frame/f_Types.h"

namespace taxdecl::cli {
namespace {

// The numeric order matters: readTable uses the kind as an index into its list of expected-value
// texts, so a new kind needs an entry at the same position there.
enum class TKind { Text, Amount, Integer, Flag, Date };

struct TColumn {
    const char* name;
    TKind kind;
};

// Columns an income file may carry. NSRID, XM, ZZLX and ZZHM name the
// taxpayer; the rest are columns of the detail tables.
const TColumn incomeColumns[] = {
    {"NSRID", TKind::Integer}, {"XM", TKind::Text},        {"ZZLX", TKind::Text},     {"ZZHM", TKind::Text},
    {"SDYF", TKind::Text},     {"SDXM", TKind::Text},      {"QSRQ", TKind::Date},     {"ZZRQ", TKind::Date},
    {"SRE", TKind::Amount},    {"MSSD", TKind::Amount},    {"YLBX", TKind::Amount},   {"YLOBX", TKind::Amount},
    {"SYBX", TKind::Amount},   {"ZFGJJ", TKind::Amount},   {"CCYZ", TKind::Amount},   {"YXKCSF", TKind::Amount},
    {"QT", TKind::Amount},     {"SQKCXMHJ", TKind::Amount}, {"FYKCBZ", TKind::Amount}, {"ZYKCJZE", TKind::Amount},
    {"YNSSDE", TKind::Amount}, {"SL", TKind::Amount},      {"SSKCS", TKind::Amount},  {"YNSE", TKind::Amount},
    {"JMSE", TKind::Amount},   {"YSBSE", TKind::Amount},   {"SJYNSE", TKind::Amount}, {"FTYFS", TKind::Integer},
    {"YYNSSDE", TKind::Amount}, {"SKFDFS", TKind::Text},   {"YXLZJZBL", TKind::Amount}, {"SJJZE", TKind::Amount},
    {"NJGRBF", TKind::Amount}, {"QTQTFY", TKind::Amount},  {"QTSYJKBX", TKind::Amount}, {"QTTXF", TKind::Amount},
    {"BZ", TKind::Text},
};
// ImportIncome leaves these out of the per-row column list: they either identify the taxpayer or,
// like SDYF, are bound from the import's own arguments.
const std::set<std::string> taxpayerNaming = {"NSRID", "XM", "ZZLX", "ZZHM", "SDYF"};

// Each name here is also a column name in the generated INSERT and UPDATE on NSRJCXXZB, so an
// entry must exist in that table.
const TColumn taxpayerColumns[] = {
    {"NSRID", TKind::Integer}, {"XM", TKind::Text},   {"ZZLX", TKind::Text}, {"ZZHM", TKind::Text},
    {"NSRSBH", TKind::Text},   {"GJ", TKind::Text},   {"SFJWRY", TKind::Flag}, {"XB", TKind::Text},
    {"CSRQ", TKind::Date},     {"RZSJ", TKind::Date}, {"LZSJ", TKind::Date}, {"SFGY", TKind::Flag},
    {"LXDH", TKind::Text},     {"BZ", TKind::Text},
};

// Changes ASCII letters only. The bytes of multi-byte UTF-8 characters lie outside a to z and pass
// through untouched.
std::string upper(std::string s) {
    for (auto& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Strips spaces and tabs only. A text of nothing but blanks has no first character to keep and
// becomes empty, which later counts as a cell not given.
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Accepts an optional minus sign and digits, nothing else, so "+5", "-" and "1.0" give nullopt.
// The limit of 12 characters includes the sign and keeps std::stoll far from overflow, so it
// cannot throw here.
std::optional<int64_t> parseInteger(const std::string& s) {
    if (s.empty() || s.size() > 12) return std::nullopt;
    size_t i = s[0] == '-' ? 1 : 0;
    if (i == s.size()) return std::nullopt;
    for (size_t k = i; k < s.size(); ++k)
        if (s[k] < '0' || s[k] > '9') return std::nullopt;
    return std::stoll(s);
}

// The returned pointer refers to an element of the caller's array. Both arrays passed in are
// static, so a TTable may hold such pointers for as long as it lives.
template <size_t N>
const TColumn* findColumn(const TColumn (&columns)[N], const std::string& name) {
    for (const auto& c : columns)
        if (name == c.name) return &c;
    return nullptr;
}

// A parsed file: the header's canonical column names and the data rows,
// each value trimmed and checked against its column's kind.
struct TTable {
    // Runs parallel to the fields of each kept row. An empty list means that the text or its
    // header was unusable, and callers must refuse before doing anything else.
    std::vector<const TColumn*> columns;
    // Holds only rows with as many fields as the header, so a position here is not a file line;
    // use the record's own line in messages. A row with a bad value is still kept.
    std::vector<TCsvRecord> rows;
    std::vector<TImportIssue> issues;

    int index(const std::string& name) const {
        for (size_t i = 0; i < columns.size(); ++i)
            if (name == columns[i]->name) return static_cast<int>(i);
        return -1;
    }
    bool has(const std::string& name) const { return index(name) >= 0; }
    // A missing column and an empty cell both give an empty string. Use has() where the difference
    // matters.
    std::string value(const TCsvRecord& row, const std::string& name) const {
        int i = index(name);
        return i < 0 ? std::string() : row.fields[static_cast<size_t>(i)];
    }
    void issue(int32_t line, std::string reason) { issues.push_back({line, std::move(reason)}); }
};

// Works in three stages: split the text into records, resolve the header, then check the data
// rows. Failure in either of the first two returns without columns; problems in data rows are
// gathered so that one run reports them all.
template <size_t N>
TTable readTable(const std::string& text, const TColumn (&allowed)[N]) {
    TTable t;
    std::vector<TCsvRecord> records;
    TCsvError csvError;
    if (!ParseCsv(text, records, csvError)) {
        t.issue(csvError.line, csvError.reason);
        return t;
    }
    if (records.empty()) {
        t.issue(1, "文件是空的，第1行应为列名");
        return t;
    }
    // Names are compared after trimming and upper-casing, so " sre" and "SRE" count as the same
    // column and the second one is a duplicate.
    std::set<std::string> seen;
    for (const auto& raw : records[0].fields) {
        std::string name = upper(trim(raw));
        const TColumn* c = findColumn(allowed, name);
        if (!c)
            t.issue(records[0].line, "未知的列名[" + trim(raw) + "]");
        else if (!seen.insert(name).second)
            t.issue(records[0].line, "列名[" + name + "]重复");
        // An unknown name pushes a null pointer here, but it has also raised an issue, so the list
        // is cleared below before anyone can dereference it.
        t.columns.push_back(c);
    }
    if (!t.issues.empty()) {
        t.columns.clear();
        return t;
    }
    // A file with only a header keeps its columns, so the caller can add its own header problems;
    // the issue recorded here still gets the file refused.
    if (records.size() == 1) t.issue(records[0].line, "文件中没有数据行");
    for (size_t r = 1; r < records.size(); ++r) {
        TCsvRecord& row = records[r];
        // Dropping rows of the wrong width is what lets later code index fields by column position
        // without a bounds check.
        if (row.fields.size() != t.columns.size()) {
            t.issue(row.line, "有" + std::to_string(row.fields.size()) + "个字段，表头有" +
                                  std::to_string(t.columns.size()) + "列");
            continue;
        }
        for (size_t i = 0; i < row.fields.size(); ++i) {
            std::string& v = row.fields[i];
            // The trimmed text replaces the original in the row, so the later comparisons and the
            // binding see the value that was checked.
            v = trim(v);
            const TColumn& c = *t.columns[i];
            // An empty cell is valid for every kind. Whether a column must be filled is decided by
            // the import functions.
            if (v.empty()) continue;
            bool ok = true;
            switch (c.kind) {
                case TKind::Amount: ok = Currency::Parse(v).has_value(); break;
                case TKind::Integer: ok = parseInteger(v).has_value(); break;
                case TKind::Flag: ok = v == "0" || v == "1"; break;
                case TKind::Date: ok = IsDateText(v); break;
                case TKind::Text: break;
            }
            if (!ok) {
                // Indexed by TKind. The first entry is blank because a Text value never fails the
                // check.
                static const char* const expected[] = {"", "数字", "整数", "0或1", "日期(yyyy-mm-dd)"};
                t.issue(row.line, std::string("列[") + c.name + "]的值[" + v + "]不是" +
                                      expected[static_cast<int>(c.kind)]);
            }
        }
        t.rows.push_back(std::move(row));
    }
    return t;
}

// The agent's taxpayers, by id and by document.
struct TTaxpayerIndex {
    struct TEntry {
        std::string xm, zzlx, zzhm;
    };
    std::unordered_map<int64_t, TEntry> byId;
    // Keys come from key(). The ids stored here are also in byId, since load fills both from the
    // same row.
    std::unordered_map<std::string, int64_t> byDocument;
    // Stays 0 when the agent has no taxpayers, so the first number assigned by ImportTaxpayers is
    // then 1.
    int64_t maxId = 0;

    // The separator keeps different pairs apart: without it, type "1" with number "23" and type
    // "12" with number "3" would share one key.
    static std::string key(const std::string& zzlx, const std::string& zzhm) { return zzlx + '\x1f' + zzhm; }

    bool load(IDBMechanism* db, int32_t kjywrid, std::string& error) {
        auto q = db->NewQuery("SELECT NSRID, XM, ZZLX, ZZHM FROM NSRJCXXZB WHERE KJYWRID=:KJYWRID");
        q->SetParamInteger("KJYWRID", kjywrid);
        if (!q->Open()) {
            error = q->LastError();
            return false;
        }
        for (; !q->Eof(); q->Next()) {
            int64_t id = q->AsInteger(0);
            byId[id] = {q->AsString(1), q->AsString(2), q->AsString(3)};
            // emplace keeps the first id met if two stored taxpayers share a document; byId still
            // lists both.
            byDocument.emplace(key(q->AsString(2), q->AsString(3)), id);
            maxId = std::max(maxId, id);
        }
        return true;
    }
};

// Requires a value that readTable has accepted, because the parse results are dereferenced
// unchecked. Empty amounts, integers and flags are bound as zero, empty text and dates as empty
// text, so callers wanting another default must handle the empty cell first.
bool bindValue(IDBParams* p, const TColumn& c, const std::string& v) {
    switch (c.kind) {
        case TKind::Amount: p->SetParamCurrency(c.name, v.empty() ? Currency() : *Currency::Parse(v)); break;
        case TKind::Integer:
        case TKind::Flag: p->SetParamInteger(c.name, v.empty() ? 0 : *parseInteger(v)); break;
        default: p->SetParamText(c.name, v); break;
    }
    return true;
}

// Runs body inside one transaction; a failing body or commit rolls back.
template <class F>
TImportOutcome inTransaction(IDBMechanism* db, std::string& error, F body) {
    // StartTransaction and Commit report success as 0, unlike the queries and commands, which
    // return true.
    if (db->StartTransaction() != 0) {
        error = db->LastError();
        return ImportFailed;
    }
    // Stays false if body throws a std::exception, so the code falls through to the rollback with
    // the exception's text in error.
    bool ok = false;
    try {
        ok = body();
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (ok && db->Commit() == 0) {
        // A failed refresh costs speed only; the data are in.
        std::string ignored;
        host::RefreshStatistics(db, ignored);
        return ImportDone;
    }
    // With ok still true it was the commit that failed, so the message comes from the connection,
    // read before Rollback is called. Otherwise error already holds what body or the catch block
    // stored.
    if (ok) error = db->LastError();
    db->Rollback();
    return ImportFailed;
}

// The return value says whether the query ran; the answer itself is in declared. The caller must
// not read declared after a false return.
bool monthDeclared(IDBMechanism* db, int32_t kjywrid, const std::string& month, bool& declared, std::string& error) {
    auto q = db->NewQuery("SELECT COUNT(*) FROM SBZB WHERE KJYWRID=:KJYWRID AND SDYF=:SDYF AND BBLB='SB0603' "
                          "AND SBBZ=2");
    q->SetParamInteger("KJYWRID", kjywrid);
    q->SetParamText("SDYF", month);
    if (!q->Open()) {
        error = q->LastError();
        return false;
    }
    declared = q->AsInteger(0) > 0;
    return true;
}

}  // namespace

// An empty result marks an unsupported item, which ImportIncome relies on for its check. The name
// goes straight into SQL text, so it must come from this fixed set and never from the file.
std::string DetailTableOf(const std::string& sdxm) {
    if (sdxm == "0101" || sdxm == "0108") return "ZCGZXJMXB";
    if (sdxm == "0103") return "QNYCXSR";
    if (sdxm == "0107") return "NTBCB";
    return "";
}

TImportOutcome ImportIncome(IDBMechanism* db, int32_t kjywrid, const std::string& csvText, const std::string& month,
                            const std::string& item, TImportResult& result, std::string& error) {
    result = {};
    TTable t = readTable(csvText, incomeColumns);
    // Issues arrive stage by stage, not by line, hence the sort. It is stable so that several
    // problems of one line keep the order in which they were found.
    auto refuse = [&]() {
        result.issues = std::move(t.issues);
        std::stable_sort(result.issues.begin(), result.issues.end(),
                         [](const TImportIssue& a, const TImportIssue& b) { return a.line < b.line; });
        return ImportRefused;
    };
    if (t.columns.empty()) return refuse();
    const int32_t headerLine = 1;
    if (!t.has("SRE")) t.issue(headerLine, "缺少列[SRE]");
    // A document needs both type and number; one of the two columns alone does not identify
    // anybody.
    bool byId = t.has("NSRID"), byDocument = t.has("ZZLX") && t.has("ZZHM");
    if (!byId && !byDocument) t.issue(headerLine, "缺少纳税人：需要列[NSRID]，或列[ZZLX]和[ZZHM]");

    // The argument wins over the file. Without it the first row's SDXM decides, and the loop below
    // rejects any row that names a different item.
    std::string sdxm = item;
    if (sdxm.empty() && t.has("SDXM") && !t.rows.empty()) sdxm = t.value(t.rows[0], "SDXM");
    // When item is empty, a non-empty sdxm can only have come from the first row, so reading
    // rows[0] for the line number below is within bounds.
    if (sdxm.empty())
        t.issue(headerLine, "没有所得项目：请用 --item 指定，或在列[SDXM]中给出");
    else if (DetailTableOf(sdxm).empty())
        t.issue(item.empty() ? t.rows[0].line : headerLine, "不支持的所得项目[" + sdxm + "]");
    result.sdxm = sdxm;
    result.table = DetailTableOf(sdxm);

    bool declared = false;
    // A failing query ends the import as ImportFailed, not as a refusal, and the issues gathered
    // so far are not handed back.
    if (!monthDeclared(db, kjywrid, month, declared, error)) return ImportFailed;
    if (declared) t.issue(headerLine, "所得月份[" + month + "]的申报数据已申报，不能导入");

    TTaxpayerIndex taxpayers;
    if (!taxpayers.load(db, kjywrid, error)) return ImportFailed;
    // Row -> taxpayer id (0 when the row is bad).
    std::vector<int64_t> ids(t.rows.size(), 0);
    // Maps a taxpayer to the line that first named it, to detect repeats and to cite that line in
    // the message.
    std::unordered_map<int64_t, int32_t> firstLineOf;
    for (size_t r = 0; r < t.rows.size(); ++r) {
        const TCsvRecord& row = t.rows[r];
        std::string sdyf = t.value(row, "SDYF");
        if (!sdyf.empty() && sdyf != month) t.issue(row.line, "所得月份[" + sdyf + "]与导入的月份[" + month + "]不符");
        std::string rowItem = t.value(row, "SDXM");
        if (!rowItem.empty() && rowItem != sdxm)
            t.issue(row.line, "所得项目[" + rowItem + "]与导入的所得项目[" + sdxm + "]不符");
        std::string sre = t.value(row, "SRE");
        // If the whole column is missing, the header issue covers it; has() avoids repeating the
        // complaint for every row.
        if (t.has("SRE") && sre.empty()) t.issue(row.line, "收入额[SRE]为空");
        // An empty or unreadable amount gives no value here and is passed over, since it has been
        // reported already. Zero is accepted.
        if (auto v = Currency::Parse(sre); v && *v < Currency()) t.issue(row.line, "收入额[SRE]不能为负数");

        std::string zzlx = t.value(row, "ZZLX"), zzhm = t.value(row, "ZZHM"), xm = t.value(row, "XM");
        int64_t id = 0;
        std::string who;
        // A filled NSRID takes precedence. A row that leaves it empty may still be resolved by its
        // document, so both ways can be mixed in one file.
        if (byId && !t.value(row, "NSRID").empty()) {
            auto parsed = parseInteger(t.value(row, "NSRID"));
            if (!parsed) continue;  // already reported as not an integer
            id = *parsed;
            who = "纳税人[" + std::to_string(id) + "]";
            if (!taxpayers.byId.count(id)) {
                t.issue(row.line, who + "不存在");
                continue;
            }
            const auto& e = taxpayers.byId[id];
            // Document cells beside an NSRID act as a cross-check. Only the parts actually given
            // are compared.
            if ((!zzlx.empty() && zzlx != e.zzlx) || (!zzhm.empty() && zzhm != e.zzhm)) {
                t.issue(row.line, who + "的证照与文件中的证照[" + zzlx + " " + zzhm + "]不符");
                continue;
            }
        } else if (!zzlx.empty() && !zzhm.empty()) {
            who = "证照[" + zzlx + " " + zzhm + "]";
            // Testing the number before the lookup reports a malformed number as such, not as an
            // unknown taxpayer.
            if (std::string problem = DocumentNumberProblem(zzlx, zzhm); !problem.empty()) {
                t.issue(row.line, problem);
                continue;
            }
            auto it = taxpayers.byDocument.find(TTaxpayerIndex::key(zzlx, zzhm));
            if (it == taxpayers.byDocument.end()) {
                t.issue(row.line, who + "的纳税人不存在");
                continue;
            }
            id = it->second;
        } else {
            t.issue(row.line, "没有给出纳税人(NSRID，或ZZLX和ZZHM)");
            continue;
        }
        // The entry exists on both paths, so operator[] adds nothing to the index here. An empty
        // XM skips the check.
        if (!xm.empty() && xm != taxpayers.byId[id].xm) {
            t.issue(row.line, who + "的姓名是[" + taxpayers.byId[id].xm + "]，不是[" + xm + "]");
            continue;
        }
        auto [it, fresh] = firstLineOf.emplace(id, row.line);
        if (!fresh) {
            t.issue(row.line, who + "与第" + std::to_string(it->second) + "行重复");
            continue;
        }
        ids[r] = id;
    }
    // Every row skipped above has left an issue, so past this point each entry of ids has been
    // resolved.
    if (!t.issues.empty()) return refuse();

    // The statement names only columns of the fixed list above.
    std::string columns = "KJYWRID, NSRID, SDYF, SDXM, CBBZ", params = ":KJYWRID, :NSRID, :SDYF, :SDXM, 0";
    // Positions of the file columns that are bound anew for each row. With a header of NSRID, SRE,
    // YLBX this holds 1 and 2, and the column list ends in "CBBZ, SRE, YLBX, QSRQ, ZZRQ".
    std::vector<size_t> written;
    for (size_t i = 0; i < t.columns.size(); ++i) {
        std::string name = t.columns[i]->name;
        // These are already in the statement or only name the taxpayer; adding them would list a
        // column twice or one not meant for the detail table.
        if (taxpayerNaming.count(name) || name == "SDXM") continue;
        columns += ", " + name;
        params += ", :" + name;
        written.push_back(i);
    }
    // A period column absent from the file is still written, using the month's first or last day
    // bound once before the loop.
    for (const char* date : {"QSRQ", "ZZRQ"})
        if (!t.has(date)) {
            columns += std::string(", ") + date;
            params += std::string(", :") + date;
        }
    const std::string table = result.table;
    return inTransaction(db, error, [&]() {
        // CBBZ=0 limits the delete to rows of the sort the INSERT writes, so rows with another
        // CBBZ stay.
        auto del = db->NewCommand("DELETE FROM " + table +
                                  " WHERE KJYWRID=:KJYWRID AND NSRID=:NSRID AND SDYF=:SDYF AND SDXM=:SDXM AND CBBZ=0");
        auto ins = db->NewCommand("INSERT INTO " + table + " (" + columns + ") VALUES (" + params + ")");
        // These values are the same for each row and are bound once; the loop relies on the
        // commands keeping them between executions.
        for (ICommand* c : {del.get(), ins.get()}) {
            c->SetParamInteger("KJYWRID", kjywrid);
            c->SetParamText("SDYF", month);
            c->SetParamText("SDXM", sdxm);
        }
        ins->SetParamText("QSRQ", MonthFirstDay(month));
        ins->SetParamText("ZZRQ", MonthLastDay(month));
        for (size_t r = 0; r < t.rows.size(); ++r) {
            const TCsvRecord& row = t.rows[r];
            del->SetParamInteger("NSRID", ids[r]);
            if (!del->Execute()) {
                error = del->LastError();
                return false;
            }
            // Counts taxpayers, not deleted rows: several old rows of one taxpayer add just one.
            if (del->RowsAffected() > 0) ++result.replaced;
            ins->SetParamInteger("NSRID", ids[r]);
            for (size_t i : written) {
                const std::string& v = row.fields[i];
                const TColumn& c = *t.columns[i];
                // QSRQ and ZZRQ are the only Date columns of an income file. An empty cell must be
                // bound again for its row, or the date of the previous row would remain in the
                // parameter.
                if ((c.kind == TKind::Date) && v.empty())
                    ins->SetParamText(c.name, std::string(c.name) == "QSRQ" ? MonthFirstDay(month) : MonthLastDay(month));
                else
                    bindValue(ins.get(), c, v);
            }
            if (!ins->Execute()) {
                error = ins->LastError();
                return false;
            }
            ++result.added;
        }
        // Up to here added counts every insert. With 10 rows of which 3 replaced something, it
        // ends as 7 added and 3 replaced.
        result.added -= result.replaced;
        return true;
    });
}

// Each row becomes an update or an insert, decided completely before the first write. The result
// counts are meaningful only together with ImportDone.
TImportOutcome ImportTaxpayers(IDBMechanism* db, int32_t kjywrid, const std::string& csvText, TImportResult& result,
                               std::string& error) {
    result = {};
    result.table = "NSRJCXXZB";
    TTable t = readTable(csvText, taxpayerColumns);
    auto refuse = [&]() {
        result.issues = std::move(t.issues);
        std::stable_sort(result.issues.begin(), result.issues.end(),
                         [](const TImportIssue& a, const TImportIssue& b) { return a.line < b.line; });
        return ImportRefused;
    };
    if (t.columns.empty()) return refuse();
    bool headerBad = false;
    for (const char* required : {"XM", "ZZLX", "ZZHM"})
        if (!t.has(required)) t.issue(1, std::string("缺少列[") + required + "]"), headerBad = true;
    // Leaves early because without one of these columns each row would be reported again for an
    // empty value.
    if (headerBad) return refuse();

    std::set<std::string> documentTypes;
    {
        auto q = db->NewQuery("SELECT DISTINCT DM FROM DM_ZZLX");
        if (!q->Open()) {
            error = q->LastError();
            return ImportFailed;
        }
        for (; !q->Eof(); q->Next()) documentTypes.insert(q->AsString(0));
    }
    TTaxpayerIndex taxpayers;
    if (!taxpayers.load(db, kjywrid, error)) return ImportFailed;

    // Row -> the existing taxpayer it updates (0: a new one) and its id.
    std::vector<int64_t> targets(t.rows.size(), 0), ids(t.rows.size(), 0);
    // Two maps are needed since rows can clash by id or by document alone; see the two checks near
    // the end of the loop.
    std::unordered_map<int64_t, int32_t> idLines;
    std::unordered_map<std::string, int32_t> documentLines;
    int64_t nextId = taxpayers.maxId;
    // Collected in a pass of its own, so that a number assigned to an early row cannot collide
    // with one that a later row states explicitly.
    std::set<int64_t> givenNewIds;
    for (const auto& row : t.rows)
        if (auto id = parseInteger(t.value(row, "NSRID")); id && !taxpayers.byId.count(*id)) givenNewIds.insert(*id);
    for (size_t r = 0; r < t.rows.size(); ++r) {
        const TCsvRecord& row = t.rows[r];
        std::string xm = t.value(row, "XM"), zzlx = t.value(row, "ZZLX"), zzhm = t.value(row, "ZZHM");
        bool bad = false;
        if (xm.empty()) t.issue(row.line, "姓名[XM]为空"), bad = true;
        if (zzlx.empty())
            t.issue(row.line, "证照类型[ZZLX]为空"), bad = true;
        else if (!documentTypes.count(zzlx))
            t.issue(row.line, "证照类型[" + zzlx + "]不存在"), bad = true;
        if (std::string problem = DocumentNumberProblem(zzlx, zzhm); !zzlx.empty() && !problem.empty())
            t.issue(row.line, problem), bad = true;
        std::string gj = t.value(row, "GJ");
        // GJ is optional, but a given code must be exactly three digits: "156" passes, "86" does
        // not.
        if (!gj.empty() && (gj.size() != 3 || gj.find_first_not_of("0123456789") != std::string::npos))
            t.issue(row.line, "国籍代码[" + gj + "]应为3位数字"), bad = true;
        std::string nsrid = t.value(row, "NSRID");
        auto givenId = parseInteger(nsrid);
        // A non-integer was reported by readTable, so only the row is marked bad. Zero must be
        // rejected because 0 means "new taxpayer" in targets and "no id yet" below.
        if (!nsrid.empty() && (!givenId || *givenId <= 0)) {
            if (givenId) t.issue(row.line, "纳税人编号[NSRID]应为正整数");
            bad = true;
        }
        if (bad) continue;
        std::string key = TTaxpayerIndex::key(zzlx, zzhm);
        auto owner = taxpayers.byDocument.find(key);
        // A known NSRID selects that taxpayer, whose document may change to one nobody else holds.
        // An unknown NSRID makes a new taxpayer and needs a free document. Without NSRID, the
        // document's owner is updated, or a new taxpayer is added if there is none.
        int64_t target = 0;
        if (givenId && taxpayers.byId.count(*givenId)) {
            target = *givenId;
            if (owner != taxpayers.byDocument.end() && owner->second != target) {
                t.issue(row.line, "证照[" + zzlx + " " + zzhm + "]已属于纳税人[" + std::to_string(owner->second) + "]");
                continue;
            }
        } else if (givenId) {
            if (owner != taxpayers.byDocument.end()) {
                t.issue(row.line, "证照[" + zzlx + " " + zzhm + "]已属于纳税人[" + std::to_string(owner->second) + "]");
                continue;
            }
        } else if (owner != taxpayers.byDocument.end()) {
            target = owner->second;
        }
        int64_t id = target ? target : (givenId ? *givenId : 0);
        if (!id) {
            // With a highest stored id of 7 and a row elsewhere in the file stating 8, nextId goes
            // to 8, finds it taken and stops at 9.
            do ++nextId;
            while (givenNewIds.count(nextId));
            id = nextId;
        }
        // Catches one taxpayer reached twice, for instance by NSRID on one line and by document on
        // another.
        if (auto [it, fresh] = idLines.emplace(id, row.line); !fresh) {
            t.issue(row.line, "纳税人[" + std::to_string(id) + "]与第" + std::to_string(it->second) + "行重复");
            continue;
        }
        // Two new taxpayers with the same document receive different ids, so the check above would
        // let them through.
        if (auto [it, fresh] = documentLines.emplace(key, row.line); !fresh) {
            t.issue(row.line, "证照[" + zzlx + " " + zzhm + "]与第" + std::to_string(it->second) + "行重复");
            continue;
        }
        targets[r] = target;
        ids[r] = id;
    }
    if (!t.issues.empty()) return refuse();

    // Both statements are built in one pass over the header. For LXDH the update part reads
    // "LXDH=CASE WHEN :GIVEN_LXDH=1 THEN :LXDH ELSE LXDH END". It cannot end up empty, because XM,
    // ZZLX and ZZHM are required.
    std::string insertColumns = "KJYWRID, NSRID", insertParams = ":KJYWRID, :NSRID", updates;
    std::vector<size_t> written;
    for (size_t i = 0; i < t.columns.size(); ++i) {
        std::string name = t.columns[i]->name;
        // NSRID is the key: it is already in the INSERT list and in the UPDATE's WHERE clause.
        if (name == "NSRID") continue;
        insertColumns += ", " + name;
        insertParams += ", :" + name;
        // An empty cell of a known taxpayer keeps the stored value.
        updates += (updates.empty() ? "" : ", ") + name + "=CASE WHEN :GIVEN_" + name + "=1 THEN :" + name + " ELSE " +
                   name + " END";
        written.push_back(i);
    }
    return inTransaction(db, error, [&]() {
        auto ins = db->NewCommand("INSERT INTO NSRJCXXZB (" + insertColumns + ") VALUES (" + insertParams + ")");
        auto upd = db->NewCommand("UPDATE NSRJCXXZB SET " + updates + " WHERE KJYWRID=:KJYWRID AND NSRID=:NSRID");
        for (ICommand* c : {ins.get(), upd.get()}) c->SetParamInteger("KJYWRID", kjywrid);
        for (size_t r = 0; r < t.rows.size(); ++r) {
            // A target of 0 selects the insert; otherwise ids[r] equals the target and the update
            // finds that row.
            ICommand* c = targets[r] ? upd.get() : ins.get();
            c->SetParamInteger("NSRID", ids[r]);
            for (size_t i : written) {
                const TColumn& col = *t.columns[i];
                const std::string& v = t.rows[r].fields[i];
                // Only the UPDATE has the GIVEN_ parameters. For an empty cell of a known taxpayer
                // a value is still bound below, but the 0 set here makes the statement ignore it.
                if (targets[r]) c->SetParamInteger(std::string("GIVEN_") + col.name, v.empty() ? 0 : 1);
                // An empty flag of a new taxpayer takes the table's default.
                if (col.kind == TKind::Flag && v.empty())
                    c->SetParamInteger(col.name, std::string(col.name) == "SFGY" ? 1 : 0);
                else
                    bindValue(c, col, v);
            }
            if (!c->Execute()) {
                error = c->LastError();
                return false;
            }
            ++(targets[r] ? result.replaced : result.added);
        }
        return true;
    });
}

}  // namespace taxdecl::cli
