/*
 * Keeps one SQLite statement together with the parameter values meant for it. The values are held
 * in the object rather than only in SQLite, so they survive a change of text and can be bound into
 * a second statement as well. SetSQL drops the prepared statement, Prepare builds it again, and
 * ResetAndBind needs a prepared one before rows can be stepped. Stepping itself is left to the
 * caller.
 */
#include "host/db/f_SqliteStatement.h"

#include <utility>

namespace taxdecl::host {
namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A name as SQLite reports it (":NAME", "@NAME", "$NAME") without its
// prefix; positional parameters ("?", "?3") have no name.
std::string_view sqlName(const char* raw) {
    // A plain "?" is reported as a null name, but "?3" comes back as text, so the first character
    // has to be tested too.
    if (!raw || raw[0] == '?' || raw[0] == '\0') return {};
    return std::string_view(raw + 1);
}

int bindValue(sqlite3_stmt* stmt, int index, const TParamValue& v) {
    if (const auto* i = std::get_if<int64_t>(&v)) return sqlite3_bind_int64(stmt, index, *i);
    if (const auto* d = std::get_if<double>(&v)) return sqlite3_bind_double(stmt, index, *d);
    if (const auto* s = std::get_if<std::string>(&v))
        // Copied: a caller may change its parameters while rows are read.
        return sqlite3_bind_text64(stmt, index, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    // A monostate value matches none of the types above and ends here as NULL.
    return sqlite3_bind_null(stmt, index);
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

bool IsBlankSQL(std::string_view text) {
    size_t i = 0, n = text.size();
    while (i < n) {
        char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v' || c == ';') {
            ++i;
        } else if (c == '-' && i + 1 < n && text[i + 1] == '-') {
            size_t e = text.find('\n', i);
            i = e == std::string_view::npos ? n : e + 1;
        } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            size_t e = text.find("*/", i + 2);
            i = e == std::string_view::npos ? n : e + 2;
        } else {
            return false;
        }
    }
    return true;
}

bool PrepareOne(sqlite3* db, std::string_view sql, unsigned flags, sqlite3_stmt** out, std::string& error) {
    *out = nullptr;
    // SQLite reads text only up to a NUL, so whatever stood behind one would not become part of
    // the statement.
    if (sql.find('\0') != std::string_view::npos) {
        error = "statement text holds a NUL character";
        return false;
    }
    const char* tail = nullptr;
    sqlite3_stmt* stmt = nullptr;
    // The length is passed because a string_view need not end in a NUL.
    int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), flags, &stmt, &tail);
    if (rc != SQLITE_OK) {
        error = sqlite3_errmsg(db);
        sqlite3_finalize(stmt);
        return false;
    }
    // SQLite reports success with a null statement when the text holds only blanks or comments.
    if (!stmt) {
        error = "empty statement";
        return false;
    }
    // For "SELECT 1; SELECT 2" tail points just behind the first semicolon, so rest is " SELECT 2"
    // and the text is refused.
    std::string_view rest = sql.substr(static_cast<size_t>(tail - sql.data()));
    if (!IsBlankSQL(rest)) {
        sqlite3_finalize(stmt);
        error = "more than one statement";
        return false;
    }
    *out = stmt;
    return true;
}

TSqliteStatement::TSqliteStatement(std::shared_ptr<TSqliteConnection> conn, std::string sql, unsigned prepareFlags)
    : conn_(std::move(conn)), sql_(std::move(sql)), flags_(prepareFlags) {}

// Runs before the members are destroyed, so conn_ still keeps the handle open here. Finalizing a
// null statement does nothing.
TSqliteStatement::~TSqliteStatement() { sqlite3_finalize(stmt_); }

void TSqliteStatement::SetSQL(std::string sql) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    sql_ = std::move(sql);
}

bool TSqliteStatement::Prepare(std::string& error) {
    if (stmt_) return true;
    return PrepareOne(Db(), sql_, flags_, &stmt_, error);
}

void TSqliteStatement::SetParam(std::string_view name, TParamValue value) {
    if (!name.empty() && (name[0] == ':' || name[0] == '@' || name[0] == '$')) name.remove_prefix(1);
    // An existing entry is overwritten, so ":ID" followed by "id" leaves one parameter holding the
    // later value.
    for (auto& p : params_)
        if (SameName(p.name, name)) {
            p.value = std::move(value);
            return;
        }
    params_.push_back({std::string(name), std::move(value)});
}

const TSqliteStatement::TParam* TSqliteStatement::find(std::string_view name) const {
    // Positional parameters arrive with an empty name and must not pick up a value stored under an
    // empty name.
    if (name.empty()) return nullptr;
    for (const auto& p : params_)
        if (SameName(p.name, name)) return &p;
    return nullptr;
}

bool TSqliteStatement::ResetAndBind(std::string& error) {
    // SQLite refuses to bind to a statement that is still being stepped. The result is ignored
    // because it repeats the error of the previous run, not one of the reset.
    sqlite3_reset(stmt_);
    return BindTo(stmt_, error);
}

bool TSqliteStatement::BindTo(sqlite3_stmt* other, std::string& error) const {
    // A reset keeps old bindings; without this call a value removed by ClearParams would still
    // take part in the next run.
    sqlite3_clear_bindings(other);
    int count = sqlite3_bind_parameter_count(other);
    // SQLite numbers parameters from 1, and a name used several times in the text has a single
    // index.
    for (int i = 1; i <= count; ++i) {
        const TParam* p = find(sqlName(sqlite3_bind_parameter_name(other, i)));
        if (!p) continue;  // stays NULL
        if (bindValue(other, i, p->value) != SQLITE_OK) {
            error = sqlite3_errmsg(Db());
            return false;
        }
    }
    return true;
}

void TSqliteStatement::Reset() {
    if (stmt_) sqlite3_reset(stmt_);
}

}  // namespace taxdecl::host
