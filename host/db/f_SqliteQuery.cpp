/*
 * Runs one statement over SQLite and hands out its rows one at a time, converting values to the
 * type the caller asks for. Open prepares the text, binds the parameters and steps straight to the
 * first row; Next steps on, and the end or an error resets the statement. The flag onRow_ ties
 * this together: step sets it, and away from a row typeOf reports NULL, which the getters turn
 * into an empty or zero value. Counting uses a second statement, so it does not move the cursor.
 */
#include "host/db/f_SqliteQuery.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace taxdecl::host {
namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The text is fetched before its length, because the first call may convert the value and the
// length must be that of the converted text. The view points into SQLite's memory and ends with
// the next step or reset.
std::string_view textOf(sqlite3_stmt* stmt, int i) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
    return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(stmt, i))) : std::string_view();
}

std::string_view textOf(sqlite3_value* v) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return p ? std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(v))) : std::string_view();
}

// Whole text as a number; a leading '+' is allowed.
bool parseInt(std::string_view s, int64_t& out) {
    s = trimmed(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    // from_chars rejects a leading '+', hence its removal above, and stops at the first character
    // it cannot use. Comparing p with the end makes "12abc" fail instead of giving 12.
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return !s.empty() && ec == std::errc() && p == s.data() + s.size();
}

bool parseReal(std::string_view s, double& out) {
    s = trimmed(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // from_chars also reads "inf" and "nan", which isfinite turns away.
    return !s.empty() && ec == std::errc() && p == s.data() + s.size() && std::isfinite(out);
}

// Drops the fraction (2.9 gives 2, -2.9 gives -2) and holds large values at the limits, since
// casting a double outside the int64 range is undefined.
int64_t clampToInt64(double d) {
    // Only NaN differs from itself.
    if (!(d == d)) return 0;
    // The literal rounds up to 2^63 as a double, one more than INT64_MAX, so equality has to be
    // caught too.
    if (d >= 9223372036854775807.0) return INT64_MAX;
    if (d <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(d);
}

}  // namespace

TSqliteQuery::TSqliteQuery(std::shared_ptr<TSqliteConnection> conn, const std::string& sql)
    : TSqliteParams(std::move(conn), sql, 0) {
    // Prepared now so that a faulty text shows early; a statement on a
    // table made later is prepared again when it is opened.
    std::string error;
    if (!stmt_.Prepare(error)) {
        success_ = false;
        lastError_ = error;
    }
}

// Close comes first, so the old statement is reset and the cached count dropped before the text
// changes.
void TSqliteQuery::SetSQL(const std::string& sql) {
    Close();
    stmt_.SetSQL(sql);
    namesReady_ = false;
    success_ = true;
    lastError_.clear();
}

// Returns false so that callers can pass it straight on. The message is already a copy by the time
// Reset runs.
bool TSqliteQuery::fail(const std::string& error) {
    onRow_ = false;
    success_ = false;
    lastError_ = error;
    stmt_.Reset();
    return false;
}

bool TSqliteQuery::ensurePrepared() {
    std::string error;
    if (stmt_.Prepare(error)) return true;
    fail(error);
    return false;
}

// An empty result is a success with no current row. Names and count are forgotten because the
// table or the parameters may have changed since the last run.
bool TSqliteQuery::Open() {
    onRow_ = false;
    recordCount_ = -1;
    namesReady_ = false;
    if (!ensurePrepared()) return false;
    std::string error;
    if (!stmt_.ResetAndBind(error)) return fail(error);
    success_ = true;
    lastError_.clear();
    step();
    return success_;
}

// Moves to the next row, the end or an error. The -1 entries mean "type not asked yet"; it is none
// of SQLite's type codes.
void TSqliteQuery::step() {
    sqlite3_stmt* s = stmt_.Stmt();
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        onRow_ = true;
        // A column's type is asked when it is first read: a row of many
        // columns of which a few are read costs no more than those.
        types_.assign(static_cast<size_t>(sqlite3_data_count(s)), -1);
    } else if (rc == SQLITE_DONE) {
        onRow_ = false;
        stmt_.Reset();  // past the end: release the read snapshot
    } else {
        fail(sqlite3_errmsg(stmt_.Db()));
    }
}

// The guard matters: stepping a statement that was reset at the end would start it again from the
// first row. An error here also ends the rows, so callers tell it from a normal end by the success
// flag and message.
void TSqliteQuery::Next() {
    if (onRow_) step();
}

void TSqliteQuery::Close() {
    onRow_ = false;
    recordCount_ = -1;
    stmt_.Reset();
}

// Wraps the statement in a COUNT(*) and binds the same parameter values to it. "SELECT A FROM T;"
// becomes "SELECT COUNT(*) FROM (SELECT A FROM T)", with line breaks inside the brackets.
bool TSqliteQuery::countRows(int32_t& count, std::string& error) {
    sqlite3* db = stmt_.Db();
    std::string_view text = sqlite3_sql(stmt_.Stmt());
    // A semicolon left inside the brackets would be a syntax error.
    while (!text.empty() && (text.back() == ';' || text.back() == ' ' || text.back() == '\n' ||
                             text.back() == '\r' || text.back() == '\t'))
        text.remove_suffix(1);
    std::string countSql = "SELECT COUNT(*) FROM (\n";
    countSql.append(text);
    // The line break keeps a trailing "--" comment from swallowing the bracket.
    countSql += "\n)";
    sqlite3_stmt* c = nullptr;
    std::string ignored;
    // Not a plain SELECT (a PRAGMA, for example): run it again and count
    // its rows.
    const bool wrapped = PrepareOne(db, countSql, 0, &c, ignored);
    if (!wrapped && !PrepareOne(db, stmt_.SQL(), 0, &c, error)) return false;
    bool ok = stmt_.BindTo(c, error);
    int64_t n = 0;
    int rc = SQLITE_DONE;
    while (ok && (rc = sqlite3_step(c)) == SQLITE_ROW) {
        if (!wrapped) {
            ++n;
            continue;
        }
        n = sqlite3_column_int64(c, 0);
        // The single count row has been read; DONE keeps the check below from taking the early
        // exit for an error.
        rc = SQLITE_DONE;
        break;
    }
    if (ok && rc != SQLITE_DONE) {
        ok = false;
        error = sqlite3_errmsg(db);
    }
    sqlite3_finalize(c);
    if (!ok) return false;
    count = n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
    return true;
}

// The count is kept until the next Open, Close or SetSQL. A failed count is not kept, so the next
// call tries again.
int32_t TSqliteQuery::RecordCount() {
    if (recordCount_ >= 0) return recordCount_;
    if (!ensurePrepared()) return -1;
    std::string error;
    int32_t n = 0;
    if (!countRows(n, error)) {
        // Set directly and not through fail, which would reset the statement and lose the row the
        // caller is on.
        success_ = false;
        lastError_ = error;
        return -1;
    }
    recordCount_ = n;
    return n;
}

// Works before Open too, since the columns are known once the text is prepared.
int32_t TSqliteQuery::FieldCount() {
    if (!stmt_.Prepared() && !ensurePrepared()) return 0;
    return sqlite3_column_count(stmt_.Stmt());
}

void TSqliteQuery::ensureNames() {
    if (namesReady_) return;
    names_.clear();
    int32_t n = FieldCount();
    for (int32_t i = 0; i < n; ++i) {
        const char* name = sqlite3_column_name(stmt_.Stmt(), i);
        names_.emplace_back(name ? name : "");
    }
    namesReady_ = true;
}

std::string TSqliteQuery::FieldName(int32_t index) {
    ensureNames();
    if (index < 0 || index >= static_cast<int32_t>(names_.size()))
        throw std::out_of_range("field index out of range: " + std::to_string(index));
    return names_[static_cast<size_t>(index)];
}

// When two columns share a name, the first one answers.
int32_t TSqliteQuery::FieldIndex(const std::string& name) {
    ensureNames();
    for (size_t i = 0; i < names_.size(); ++i)
        if (SameName(names_[i], name)) return static_cast<int32_t>(i);
    return -1;
}

int32_t TSqliteQuery::indexOf(const std::string& name) {
    int32_t i = FieldIndex(name);
    if (i < 0) throw std::out_of_range("no field named " + name);
    return i;
}

// The index is checked before the row, so a wrong index throws even when the result is empty.
// Getters ask the type before they read the value, because SQLite leaves the type undefined after
// a conversion.
int TSqliteQuery::typeOf(int32_t index) {
    if (index < 0 || index >= FieldCount())
        throw std::out_of_range("field index out of range: " + std::to_string(index));
    if (!onRow_ || index >= static_cast<int32_t>(types_.size())) return SQLITE_NULL;
    return rowType(index);
}

bool TSqliteQuery::IsNull(int32_t index) { return typeOf(index) == SQLITE_NULL; }

std::string TSqliteQuery::AsString(int32_t index) {
    int type = typeOf(index);
    return stringOf(type, type == SQLITE_NULL ? nullptr : sqlite3_column_value(stmt_.Stmt(), index));
}

std::string TSqliteQuery::stringOf(int type, sqlite3_value* v) {
    switch (type) {
        case SQLITE_INTEGER: return std::to_string(sqlite3_value_int64(v));
        case SQLITE_FLOAT: {
            // Shortest plain decimal that reads back as the same number:
            // 0.5, 100000, 1234.5678 (never an exponent form).
            char buf[400];
            // The longest fixed form of a double, about 330 characters for the tiniest values,
            // fits the buffer, so the result needs no error check.
            auto r = std::to_chars(buf, buf + sizeof buf, sqlite3_value_double(v), std::chars_format::fixed);
            return std::string(buf, r.ptr);
        }
        case SQLITE_TEXT: return std::string(textOf(v));
        case SQLITE_BLOB: {
            const auto* p = static_cast<const char*>(sqlite3_value_blob(v));
            return p ? std::string(p, static_cast<size_t>(sqlite3_value_bytes(v))) : std::string();
        }
        default: return std::string();
    }
}

// Avoids the copy AsString makes. Text points into the current row and is good only until the
// cursor moves; numbers and blobs are written to scratch, which must outlive the view.
std::string_view TSqliteQuery::RowText(int32_t index, std::string& scratch) {
    sqlite3_value* v = nullptr;
    int type = rowValue(index, v);
    if (type == SQLITE_TEXT) return textOf(v);
    if (type == SQLITE_NULL) return {};
    scratch = stringOf(type, v);
    return scratch;
}

int64_t TSqliteQuery::AsInteger(int32_t index) {
    int type = typeOf(index);
    return integerOf(type, type == SQLITE_NULL ? nullptr : sqlite3_column_value(stmt_.Stmt(), index));
}

int64_t TSqliteQuery::integerOf(int type, sqlite3_value* v) {
    switch (type) {
        case SQLITE_INTEGER: return sqlite3_value_int64(v);
        case SQLITE_FLOAT: return clampToInt64(sqlite3_value_double(v));
        case SQLITE_TEXT: {
            std::string_view t = textOf(v);
            int64_t i = 0;
            // Text that is not a whole number is tried as a real: "12.7" gives 12, "1e3" gives
            // 1000, and digits beyond the int64 range end at the limit. Other text gives 0.
            if (parseInt(t, i)) return i;
            double d = 0;
            return parseReal(t, d) ? clampToInt64(d) : 0;
        }
        default: return 0;
    }
}

double TSqliteQuery::AsFloat(int32_t index) {
    sqlite3_stmt* s = stmt_.Stmt();
    switch (typeOf(index)) {
        case SQLITE_INTEGER: return static_cast<double>(sqlite3_column_int64(s, index));
        case SQLITE_FLOAT: return sqlite3_column_double(s, index);
        case SQLITE_TEXT: {
            double d = 0;
            return parseReal(textOf(s, index), d) ? d : 0.0;
        }
        default: return 0.0;
    }
}

Currency TSqliteQuery::AsCurrency(int32_t index) {
    int type = typeOf(index);
    return currencyOf(type, type == SQLITE_NULL ? nullptr : sqlite3_column_value(stmt_.Stmt(), index));
}

Currency TSqliteQuery::currencyOf(int type, sqlite3_value* v) {
    switch (type) {
        case SQLITE_INTEGER: {
            int64_t i = sqlite3_value_int64(v);
            // Dividing the limits keeps the test itself from overflowing; an amount too large to
            // scale becomes a default Currency.
            if (i > INT64_MAX / Currency::Scale || i < INT64_MIN / Currency::Scale) return Currency();
            return Currency::FromYuan(i);
        }
        case SQLITE_FLOAT: {
            // Money columns hold yuan as a real number; the nearest scaled
            // value undoes the binary representation error (0.1 -> 1000).
            double scaled = sqlite3_value_double(v) * Currency::Scale;
            // 9.2e18 lies just below 2^63, so llround gets only values that fit its result.
            if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18) return Currency();
            return Currency::FromScaled(std::llround(scaled));
        }
        case SQLITE_TEXT: return Currency::Parse(textOf(v)).value_or(Currency());
        default: return Currency();
    }
}

// Numbers are true when not zero, but text must match one of the listed words: the integer 2 is
// true, the text "2" is false.
bool TSqliteQuery::AsBoolean(int32_t index) {
    sqlite3_stmt* s = stmt_.Stmt();
    switch (typeOf(index)) {
        case SQLITE_INTEGER: return sqlite3_column_int64(s, index) != 0;
        case SQLITE_FLOAT: return sqlite3_column_double(s, index) != 0.0;
        case SQLITE_TEXT: {
            std::string_view t = trimmed(textOf(s, index));
            return t == "1" || SameName(t, "TRUE") || SameName(t, "T") || SameName(t, "Y");
        }
        default: return false;
    }
}

// Each call looks the name up again and throws when it is unknown; a long loop can take FieldIndex
// once and use the index.
std::string TSqliteQuery::AsStringByName(const std::string& name) { return AsString(indexOf(name)); }
int64_t TSqliteQuery::AsIntegerByName(const std::string& name) { return AsInteger(indexOf(name)); }
double TSqliteQuery::AsFloatByName(const std::string& name) { return AsFloat(indexOf(name)); }
Currency TSqliteQuery::AsCurrencyByName(const std::string& name) { return AsCurrency(indexOf(name)); }
bool TSqliteQuery::AsBooleanByName(const std::string& name) { return AsBoolean(indexOf(name)); }

}  // namespace taxdecl::host
