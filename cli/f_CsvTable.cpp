/*
 * Provides the shared steps of a CSV import: reading text into a checked table, resolving each
 * row's taxpayer, checking income periods and binding values. ReadImportTable comes first, and the
 * other helpers work on its rows, adding problems to the same issue list. RefuseImport finally
 * hands that list to the result in line order. Binding presumes values that passed the reading
 * step, since it does not test them again.
 */
#include "cli/f_CsvTable.h"

#include <algorithm>
#include <set>

#include "cli/f_IdNumber.h"
#include "cli/f_MonthText.h"
#include "frame/f_Text.h"
#include "frame/f_Types.h"
#include "host/db/f_Schema.h"

namespace taxdecl::cli {
namespace {

// Only ASCII letters change, so a header in lower case matches while UTF-8 text keeps its bytes.
std::string upper(std::string s) {
    for (auto& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Line breaks are not stripped; only spaces and tabs at either end go.
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The result points into the caller's column array, which must outlive the table that stores it.
const TImportColumn* findColumn(std::span<const TImportColumn> columns, const std::string& name) {
    for (const auto& c : columns)
        if (name == c.name) return &c;
    return nullptr;
}

// Expects a non-empty value. An amount must be a number and within MaxImportAmount on both sides
// of zero; the caller tells these two failures apart afterwards.
bool valueFits(TColumnKind kind, const std::string& v) {
    switch (kind) {
        case TColumnKind::Amount: {
            auto a = Currency::Parse(v);
            return a && *a <= MaxImportAmount && *a >= Currency() - MaxImportAmount;
        }
        case TColumnKind::Integer: return ParseImportInteger(v).has_value();
        case TColumnKind::Flag: return v == "0" || v == "1";
        case TColumnKind::Date: return IsDateText(v);
        case TColumnKind::Text: break;
    }
    return true;
}

// A remark may run over several lines (tab and line breaks are text XML
// carries); every other value is one line.
bool IsRemarkColumn(std::string_view name) { return name == "BZ" || name == "XMBZ"; }

// 1-based position of the character at byte offset of a UTF-8 text.
size_t CharIndex(const std::string& v, size_t offset) {
    // Counts the bytes before offset that start a character, skipping UTF-8 continuation bytes
    // (10xxxxxx). In "中a" followed by a tab, the tab is at byte offset 4; two start bytes precede
    // it, so the result is 3.
    size_t n = 1;
    for (size_t i = 0; i < offset && i < v.size(); ++i)
        if ((static_cast<unsigned char>(v[i]) & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

int TImportTable::index(const std::string& name) const {
    for (size_t i = 0; i < columns.size(); ++i)
        if (name == columns[i]->name) return static_cast<int>(i);
    return -1;
}

// Gives an empty string for a column the file lacks, the same as for an empty cell. Indexing is in
// bounds because rows of another width are never stored.
std::string TImportTable::value(const TCsvRecord& row, const std::string& name) const {
    int i = index(name);
    return i < 0 ? std::string() : row.fields[static_cast<size_t>(i)];
}

// Unreadable text, an empty file or a bad header returns a table without columns. Bad data rows
// only add issues, so callers must look at the issue list as well before writing.
TImportTable ReadImportTable(const std::string& text, std::span<const TImportColumn> allowed) {
    TImportTable t;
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
    std::set<std::string> seen;
    for (const auto& raw : records[0].fields) {
        std::string name = upper(trim(raw));
        const TImportColumn* c = findColumn(allowed, name);
        if (!c)
            t.issue(records[0].line, "未知的列名[" + trim(raw) + "]");
        else if (!seen.insert(name).second)
            t.issue(records[0].line, "列名[" + name + "]重复");
        // A null entry for an unknown column keeps positions aligned for the moment; the issue
        // raised with it makes the list be cleared after the loop.
        t.columns.push_back(c);
    }
    if (!t.issues.empty()) {
        t.columns.clear();
        return t;
    }
    if (records.size() == 1) t.issue(records[0].line, "文件中没有数据行");
    for (size_t r = 1; r < records.size(); ++r) {
        TCsvRecord& row = records[r];
        if (row.fields.size() != t.columns.size()) {
            t.issue(row.line, "有" + std::to_string(row.fields.size()) + "个字段，表头有" +
                                  std::to_string(t.columns.size()) + "列");
            continue;
        }
        for (size_t i = 0; i < row.fields.size(); ++i) {
            std::string& v = row.fields[i];
            // Trimming comes first, so tabs and spaces around a value are not reported as
            // forbidden characters, and the position in the message refers to the trimmed text.
            v = trim(v);
            const TImportColumn& c = *t.columns[i];
            // What TaxML cannot carry, or what a one-line value must not
            // hold, is refused here rather than by the authority later.
            if (auto bad = FindForbiddenChar(v, !IsRemarkColumn(c.name))) {
                t.issue(row.line, std::string("列[") + c.name + "]的值含有不允许的字符" + CharCodeText(bad->code) +
                                      "（第" + std::to_string(CharIndex(v, bad->offset)) + "个字符）");
                // Moves on to the next column, so a cell yields one issue at most while the rest
                // of the row is still checked.
                continue;
            }
            if (v.empty() || valueFits(c.kind, v)) continue;
            // The value did not fit but does parse, so it must be out of range; this gives a more
            // exact message than "not a number".
            if (c.kind == TColumnKind::Amount && Currency::Parse(v)) {
                t.issue(row.line, std::string("列[") + c.name + "]的金额[" + v + "]超出允许的范围（绝对值不超过" +
                                      MaxImportAmount.ToFixed(2) + "）");
                continue;
            }
            // Indexed by the numeric value of the column kind, so the order must follow
            // TColumnKind. Text has a blank entry because valueFits accepts any text.
            static const char* const expected[] = {"", "数字", "整数", "0或1", "日期(yyyy-mm-dd)"};
            t.issue(row.line,
                    std::string("列[") + c.name + "]的值[" + v + "]不是" + expected[static_cast<int>(c.kind)]);
        }
        // Kept even with bad cells, so later checks can report more about the same line. Those
        // checks must therefore cope with malformed values.
        t.rows.push_back(std::move(row));
    }
    return t;
}

// Checks one row's period, with empty or missing dates standing for the month's ends. withinMonth
// additionally requires each given date to lie inside the month; without it only the order of the
// two dates counts.
void CheckIncomePeriod(TImportTable& t, const TCsvRecord& row, const std::string& month, bool withinMonth) {
    const std::string first = MonthFirstDay(month), last = MonthLastDay(month);
    std::string start = t.value(row, "QSRQ"), end = t.value(row, "ZZRQ");
    // Only dates already found well-formed are compared ("yyyy-mm-dd"
    // orders as text).
    if (!start.empty() && !IsDateText(start)) return;
    if (!end.empty() && !IsDateText(end)) return;
    if (withinMonth) {
        for (const auto& [name, v] : {std::pair<const char*, const std::string&>{"QSRQ", start}, {"ZZRQ", end}})
            if (!v.empty() && (v < first || v > last))
                t.issue(row.line, std::string("[") + name + "]日期[" + v + "]不在所得月份[" + month + "]内（" + first +
                                      "至" + last + "）");
    }
    // The defaults take part in the comparison: for January 2024, a start of 2024-02-05 with no
    // end is compared with 2024-01-31 and reported.
    const std::string from = start.empty() ? first : start, to = end.empty() ? last : end;
    if (from > to) t.issue(row.line, "所得期间起[" + from + "]晚于所得期间止[" + to + "]");
}

// Moves the issues out, so the table's list must not be used afterwards. The stable sort keeps
// problems of the same line in the order they were found.
TImportOutcome RefuseImport(TImportTable& table, TImportResult& result) {
    result.issues = std::move(table.issues);
    std::stable_sort(result.issues.begin(), result.issues.end(),
                     [](const TImportIssue& a, const TImportIssue& b) { return a.line < b.line; });
    return ImportRefused;
}

// Twelve characters at most, sign included, which leaves std::stoll no chance to overflow. A lone
// "-", a plus sign or an empty text gives nullopt.
std::optional<int64_t> ParseImportInteger(const std::string& s) {
    if (s.empty() || s.size() > 12) return std::nullopt;
    size_t i = s[0] == '-' ? 1 : 0;
    if (i == s.size()) return std::nullopt;
    for (size_t k = i; k < s.size(); ++k)
        if (s[k] < '0' || s[k] > '9') return std::nullopt;
    return std::stoll(s);
}

// Dereferences the parse results directly, so v must be empty or already accepted by valueFits.
// Empty numbers and flags become zero; empty text and dates are bound as empty text.
void BindImportValue(IDBParams* p, const TImportColumn& c, const std::string& v) {
    switch (c.kind) {
        case TColumnKind::Amount: p->SetParamCurrency(c.name, v.empty() ? Currency() : *Currency::Parse(v)); break;
        case TColumnKind::Integer:
        case TColumnKind::Flag: p->SetParamInteger(c.name, v.empty() ? 0 : *ParseImportInteger(v)); break;
        default: p->SetParamText(c.name, v); break;
    }
}

// Adds to whatever the index holds, so call it on a fresh one. If two taxpayers share a document,
// the first row read keeps it in byDocument.
bool TTaxpayerIndex::load(IDBMechanism* db, int32_t kjywrid, std::string& error) {
    auto q = db->NewQuery("SELECT NSRID, XM, ZZLX, ZZHM FROM NSRJCXXZB WHERE KJYWRID=:KJYWRID");
    q->SetParamInteger("KJYWRID", kjywrid);
    if (!q->Open()) {
        error = q->LastError();
        return false;
    }
    for (; !q->Eof(); q->Next()) {
        int64_t id = q->AsInteger(0);
        byId[id] = {q->AsString(1), q->AsString(2), q->AsString(3)};
        byDocument.emplace(key(q->AsString(2), q->AsString(3)), id);
        maxId = std::max(maxId, id);
    }
    return true;
}

// The outcome is dropped on purpose: the function returns nothing, so a failed refresh cannot turn
// an import into a failure.
void RefreshAfterImport(IDBMechanism* db) {
    std::string ignored;
    host::RefreshStatistics(db, ignored);
}

// Returns the taxpayer's id, or 0 once the row has an issue explaining why. who receives the
// wording for further messages about the taxpayer and stays as passed in if the row names none.
// Repeated taxpayers are not detected here; that is up to the caller.
int64_t ResolveTaxpayer(TImportTable& t, const TCsvRecord& row, bool byId, TTaxpayerIndex& taxpayers,
                        std::string& who) {
    std::string zzlx = t.value(row, "ZZLX"), zzhm = t.value(row, "ZZHM"), xm = t.value(row, "XM");
    int64_t id = 0;
    if (byId && !t.value(row, "NSRID").empty()) {
        auto parsed = ParseImportInteger(t.value(row, "NSRID"));
        if (!parsed) return 0;  // already reported as not an integer
        id = *parsed;
        who = "纳税人[" + std::to_string(id) + "]";
        if (!taxpayers.byId.count(id)) {
            t.issue(row.line, who + "不存在");
            return 0;
        }
        const auto& e = taxpayers.byId[id];
        // With an NSRID present the document is only a cross-check, and an empty part is not
        // compared.
        if ((!zzlx.empty() && zzlx != e.zzlx) || (!zzhm.empty() && zzhm != e.zzhm)) {
            t.issue(row.line, who + "的证照与文件中的证照[" + zzlx + " " + zzhm + "]不符");
            return 0;
        }
    } else if (!zzlx.empty() && !zzhm.empty()) {
        who = "证照[" + zzlx + " " + zzhm + "]";
        // A malformed number is reported for what it is, before the lookup could call the taxpayer
        // unknown.
        if (std::string problem = DocumentNumberProblem(zzlx, zzhm); !problem.empty()) {
            t.issue(row.line, problem);
            return 0;
        }
        auto it = taxpayers.byDocument.find(TTaxpayerIndex::key(zzlx, zzhm));
        if (it == taxpayers.byDocument.end()) {
            t.issue(row.line, who + "的纳税人不存在");
            return 0;
        }
        id = it->second;
    } else {
        t.issue(row.line, "没有给出纳税人(NSRID，或ZZLX和ZZHM)");
        return 0;
    }
    // Applies to both ways of naming a taxpayer. The id is known to be in byId by now, so the
    // lookup does not create an entry.
    if (!xm.empty() && xm != taxpayers.byId[id].xm) {
        t.issue(row.line, who + "的姓名是[" + taxpayers.byId[id].xm + "]，不是[" + xm + "]");
        return 0;
    }
    return id;
}

}  // namespace taxdecl::cli
