// One prepared SQLite statement with its named parameters: the common part
// of the database service's queries and commands.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "frame/f_DBIntf.h"

namespace taxdecl::host {

// Owns the connection handle; shared by the database object and every
// statement made from it, so the handle closes after the last of them.
class TSqliteConnection {
public:
    explicit TSqliteConnection(sqlite3* handle) : handle_(handle) {}
    ~TSqliteConnection() { sqlite3_close_v2(handle_); }
    TSqliteConnection(const TSqliteConnection&) = delete;
    TSqliteConnection& operator=(const TSqliteConnection&) = delete;
    sqlite3* Handle() const { return handle_; }

private:
    sqlite3* handle_;
};

// Prepares exactly one statement from sql. Text after it other than
// blanks, semicolons and comments fails with "more than one statement";
// text without a statement fails with "empty statement". On success *out
// holds the statement (the caller finalizes it).
bool PrepareOne(sqlite3* db, std::string_view sql, unsigned flags, sqlite3_stmt** out, std::string& error);

// True when text holds nothing but blanks, semicolons and SQL comments.
bool IsBlankSQL(std::string_view text);

// Case-insensitive (ASCII) equality.
bool SameName(std::string_view a, std::string_view b);

using TParamValue = std::variant<std::monostate, int64_t, double, std::string>;

class TSqliteStatement {
public:
    TSqliteStatement(std::shared_ptr<TSqliteConnection> conn, std::string sql, unsigned prepareFlags);
    ~TSqliteStatement();
    TSqliteStatement(const TSqliteStatement&) = delete;
    TSqliteStatement& operator=(const TSqliteStatement&) = delete;

    // Replaces the text; the old statement is finalized, parameters stay.
    void SetSQL(std::string sql);
    const std::string& SQL() const { return sql_; }

    // Prepares the text unless already prepared; false with error.
    bool Prepare(std::string& error);
    bool Prepared() const { return stmt_ != nullptr; }
    sqlite3_stmt* Stmt() const { return stmt_; }
    sqlite3* Db() const { return conn_->Handle(); }
    const std::shared_ptr<TSqliteConnection>& Connection() const { return conn_; }

    // name may carry its leading ':'; names match case-insensitively.
    void SetParam(std::string_view name, TParamValue value);
    void ClearParams() { params_.clear(); }

    // Resets the prepared statement and binds every parameter it names
    // (NULL for one never set). False with error.
    bool ResetAndBind(std::string& error);
    // Binds the same parameters into another statement of this connection.
    bool BindTo(sqlite3_stmt* other, std::string& error) const;
    // Ends a run: resets so that the statement holds no lock.
    void Reset();

private:
    struct TParam {
        std::string name;  // without the leading ':'
        TParamValue value;
    };
    const TParam* find(std::string_view name) const;

    std::shared_ptr<TSqliteConnection> conn_;
    std::string sql_;
    unsigned flags_;
    sqlite3_stmt* stmt_ = nullptr;
    std::vector<TParam> params_;
};

// The parameters of a query or command of this host: kept by its
// statement and bound at each run.
template <class I>
class TSqliteParams : public TInterfaced<I> {
public:
    void SetParamText(const std::string& name, const std::string& value) override { stmt_.SetParam(name, value); }
    void SetParamInteger(const std::string& name, int64_t value) override { stmt_.SetParam(name, value); }
    void SetParamFloat(const std::string& name, double value) override { stmt_.SetParam(name, value); }
    void SetParamCurrency(const std::string& name, Currency value) override { stmt_.SetParam(name, value.ToDouble()); }
    void SetParamNull(const std::string& name) override { stmt_.SetParam(name, std::monostate{}); }
    void ClearParams() override { stmt_.ClearParams(); }

protected:
    TSqliteParams(std::shared_ptr<TSqliteConnection> conn, const std::string& sql, unsigned prepareFlags)
        : stmt_(std::move(conn), sql, prepareFlags) {}
    void* QueryExtra(const TGUID& iid) override {
        return iid == IDBParams::IID ? static_cast<IDBParams*>(this) : nullptr;
    }

    TSqliteStatement stmt_;
};

}  // namespace taxdecl::host
