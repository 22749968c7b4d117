/*
 * Turns SQL text into commands and queries on the given database and reports a failure through
 * ADD_FAILURE, which records it but lets the test go on. Callers therefore still receive a
 * fallback value after a failure. The writing helpers bind values by name before executing; the
 * reading ones share openQuery, and DumpTables is built on QueryRows.
 */
#include "tests/support/sql_helpers.h"

#include <gtest/gtest.h>

namespace taxdecl::test {

int64_t ExecSql(IDBMechanism* db, const std::string& sql, const TSqlParams& params) {
    auto cmd = db->NewCommand(sql);
    if (!cmd) {
        ADD_FAILURE() << sql << ": " << db->LastError();
        return -1;
    }
    for (const auto& [name, value] : params.text) cmd->SetParamText(name, value);
    for (const auto& [name, value] : params.ints) cmd->SetParamInteger(name, value);
    if (!cmd->Execute()) {
        ADD_FAILURE() << sql << ": " << cmd->LastError();
        return -1;
    }
    return cmd->LastInsertId();
}

int64_t InsertRow(IDBMechanism* db, const std::string& table,
                  const std::vector<std::pair<std::string, TSqlValue>>& columns) {
    std::string names, params;
    for (const auto& [name, value] : columns) {
        // Columns id and name on table t give "INSERT INTO t (id, name) VALUES (:id, :name)".
        // Table and column names go into the text unquoted; the values are bound below.
        names += (names.empty() ? "" : ", ") + name;
        params += (params.empty() ? ":" : ", :") + name;
    }
    const std::string sql = "INSERT INTO " + table + " (" + names + ") VALUES (" + params + ")";
    auto cmd = db->NewCommand(sql);
    if (!cmd) {
        ADD_FAILURE() << sql << ": " << db->LastError();
        return -1;
    }
    for (const auto& [name, value] : columns) {
        // The variant holds one alternative, so just one of these three tests binds the column.
        if (auto* text = std::get_if<std::string>(&value)) cmd->SetParamText(name, *text);
        if (auto* whole = std::get_if<int64_t>(&value)) cmd->SetParamInteger(name, *whole);
        if (auto* real = std::get_if<double>(&value)) cmd->SetParamFloat(name, *real);
    }
    if (!cmd->Execute()) {
        ADD_FAILURE() << sql << ": " << cmd->LastError();
        return -1;
    }
    return cmd->LastInsertId();
}

namespace {

// The query of sql, open; empty (with a test failure) when it cannot be.
ComPtr<IQuery> openQuery(IDBMechanism* db, const std::string& sql) {
    auto q = db->NewQuery(sql);
    if (!q || !q->Open()) {
        // Without a query object the error text can only come from the database.
        ADD_FAILURE() << sql << ": " << (q ? q->LastError() : db->LastError());
        return {};
    }
    return q;
}

}  // namespace

std::string QueryText(IDBMechanism* db, const std::string& sql) {
    auto q = openQuery(db, sql);
    // A query that failed to open gives the same text as an empty result, but has already added a
    // test failure.
    return !q || q->Eof() ? "<no row>" : q->AsString(0);
}

int64_t QueryInteger(IDBMechanism* db, const std::string& sql) {
    auto q = openQuery(db, sql);
    // A stored -1 looks the same as no row.
    return !q || q->Eof() ? -1 : q->AsInteger(0);
}

std::vector<std::string> QueryRows(IDBMechanism* db, const std::string& sql) {
    std::vector<std::string> rows;
    auto q = openQuery(db, sql);
    for (; q && !q->Eof(); q->Next()) {
        std::string row;
        // NULL is tested first so that it stays distinct from an empty text: 7 and NULL give
        // "7|<null>". A "|" inside a value is not escaped.
        for (int32_t i = 0; i < q->FieldCount(); ++i)
            row += (i ? "|" : "") + (q->IsNull(i) ? std::string("<null>") : q->AsString(i));
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> DumpTables(IDBMechanism* db, std::initializer_list<const char*> tables) {
    std::vector<std::string> out;
    // The fixed order makes two dumps comparable line by line. A table that cannot be read adds a
    // test failure and no lines.
    for (const char* table : tables)
        for (auto& row : QueryRows(db, std::string("SELECT * FROM ") + table + " ORDER BY rowid"))
            out.push_back(std::string(table) + ": " + row);
    return out;
}

}  // namespace taxdecl::test
