// A SELECT of the database service: streams its rows one step at a time.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frame/f_DBIntf.h"
#include "host/db/f_SqliteStatement.h"

namespace taxdecl::host {

class TSqliteQuery final : public TSqliteParams<IQuery> {
public:
    TSqliteQuery(std::shared_ptr<TSqliteConnection> conn, const std::string& sql);

    void SetSQL(const std::string& sql) override;
    std::string GetSQL() override { return stmt_.SQL(); }
    bool Open() override;
    void Close() override;
    bool Success() override { return success_; }
    std::string LastError() override { return lastError_; }
    bool Eof() override { return !onRow_; }
    void Next() override;
    int32_t RecordCount() override;
    int32_t FieldCount() override;
    std::string FieldName(int32_t index) override;
    int32_t FieldIndex(const std::string& name) override;
    bool IsNull(int32_t index) override;
    std::string AsString(int32_t index) override;
    int64_t AsInteger(int32_t index) override;
    double AsFloat(int32_t index) override;
    Currency AsCurrency(int32_t index) override;
    bool AsBoolean(int32_t index) override;
    std::string AsStringByName(const std::string& name) override;
    int64_t AsIntegerByName(const std::string& name) override;
    double AsFloatByName(const std::string& name) override;
    Currency AsCurrencyByName(const std::string& name) override;
    bool AsBooleanByName(const std::string& name) override;

    // Host-internal reads of the current row for loads of many rows: the
    // values the As... operations give, without their index check (index
    // must be below FieldCount()). RowText gives the text AsString gives,
    // as a view valid until the next step or the next read of that field;
    // scratch holds it when it had to be made.
    int RowType(int32_t index) { return rowType(index); }  // SQLITE_INTEGER ... SQLITE_NULL
    bool RowIsNull(int32_t index) { return rowType(index) == SQLITE_NULL; }
    int64_t RowInteger(int32_t index) {
        sqlite3_value* v = nullptr;
        int type = rowValue(index, v);
        return integerOf(type, v);
    }
    Currency RowCurrency(int32_t index) {
        sqlite3_value* v = nullptr;
        int type = rowValue(index, v);
        return currencyOf(type, v);
    }
    std::string_view RowText(int32_t index, std::string& scratch);

private:
    bool fail(const std::string& error);
    void step();
    bool ensurePrepared();
    void ensureNames();
    // Type of a column on the current row; SQLITE_NULL away from a row.
    // Throws std::out_of_range for a bad index.
    int typeOf(int32_t index);
    // Type of a column of the current row, asked of SQLite on the first
    // read of that column in the row (before any conversion of it).
    int rowType(int32_t index) {
        if (!onRow_) return SQLITE_NULL;
        int& t = types_[static_cast<size_t>(index)];
        if (t < 0) t = sqlite3_column_type(stmt_.Stmt(), index);
        return t;
    }
    // The value of a column of the current row (read through the value
    // object: one call into SQLite instead of one per accessor) and its
    // type. Sound here: the connection has no mutex (one thread uses it)
    // and the value is only read, before the next step.
    int rowValue(int32_t index, sqlite3_value*& value) {
        value = nullptr;
        if (!onRow_) return SQLITE_NULL;
        value = sqlite3_column_value(stmt_.Stmt(), index);
        int& t = types_[static_cast<size_t>(index)];
        if (t < 0) t = sqlite3_value_type(value);
        return t;
    }
    // Conversions of a value of that type, shared by the accessors (a
    // NULL type needs no value).
    static std::string stringOf(int type, sqlite3_value* v);
    static int64_t integerOf(int type, sqlite3_value* v);
    static Currency currencyOf(int type, sqlite3_value* v);
    int32_t indexOf(const std::string& name);  // throws when absent
    bool countRows(int32_t& count, std::string& error);

    bool onRow_ = false;
    bool success_ = true;
    std::string lastError_;
    bool namesReady_ = false;
    std::vector<std::string> names_;
    std::vector<int> types_;  // of the current row's columns, -1 until first read
    int32_t recordCount_ = -1;
};

}  // namespace taxdecl::host
