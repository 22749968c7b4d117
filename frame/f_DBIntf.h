// The host database: query objects for SELECT, command objects for
// INSERT/UPDATE/DELETE, nested transactions. Text is UTF-8.
#pragma once

#include <string>

#include "frame/f_BusinessIntf.h"
#include "frame/f_Interface.h"
#include "frame/f_Types.h"

namespace taxdecl {

// Named parameters (":NAME") are bound, never pasted into the text.
struct IDBParams : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{15DC51F6-3D1F-4207-BD67-9F33F8D4E0B9}");
    virtual void SetParamText(const std::string& name, const std::string& value) = 0;
    virtual void SetParamInteger(const std::string& name, int64_t value) = 0;
    virtual void SetParamFloat(const std::string& name, double value) = 0;
    // Stored as a real number of yuan (the scaled value / 10000).
    virtual void SetParamCurrency(const std::string& name, Currency value) = 0;
    virtual void SetParamNull(const std::string& name) = 0;
    virtual void ClearParams() = 0;
};

// A SELECT. Open runs it and stands on the first row; Next moves on; Eof
// is true past the last row. Field access by index (0-based) or by name
// (case-insensitive); an unknown field name throws std::out_of_range.
struct IQuery : IDBParams {
    static constexpr TGUID IID = TGUID::Literal("{6BEAAB78-6EC3-48E3-A287-D2FC8B33063A}");
    virtual void SetSQL(const std::string& sql) = 0;
    virtual std::string GetSQL() = 0;
    virtual bool Open() = 0;
    virtual void Close() = 0;
    virtual bool Success() = 0;
    virtual std::string LastError() = 0;
    virtual bool Eof() = 0;
    virtual void Next() = 0;
    // Rows of the whole result (counted by the database on first ask).
    virtual int32_t RecordCount() = 0;
    virtual int32_t FieldCount() = 0;
    virtual std::string FieldName(int32_t index) = 0;
    virtual int32_t FieldIndex(const std::string& name) = 0;  // -1 when absent
    virtual bool IsNull(int32_t index) = 0;
    virtual std::string AsString(int32_t index) = 0;
    virtual int64_t AsInteger(int32_t index) = 0;
    virtual double AsFloat(int32_t index) = 0;
    virtual Currency AsCurrency(int32_t index) = 0;
    virtual bool AsBoolean(int32_t index) = 0;
    virtual std::string AsStringByName(const std::string& name) = 0;
    virtual int64_t AsIntegerByName(const std::string& name) = 0;
    virtual double AsFloatByName(const std::string& name) = 0;
    virtual Currency AsCurrencyByName(const std::string& name) = 0;
    virtual bool AsBooleanByName(const std::string& name) = 0;
};

// A statement that changes data. Prepared once; Execute may run it again
// with new parameters.
struct ICommand : IDBParams {
    static constexpr TGUID IID = TGUID::Literal("{2470412B-4BDA-42DB-80B2-D27F266179C0}");
    virtual void SetSQL(const std::string& sql) = 0;
    virtual std::string GetSQL() = 0;
    virtual bool Execute() = 0;
    virtual bool Success() = 0;
    virtual std::string LastError() = 0;
    virtual int64_t RowsAffected() = 0;
    virtual int64_t LastInsertId() = 0;
};

struct IDBMechanism : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{86AD7196-1769-4E6D-A5C9-7B23EAE8385F}");
    virtual ComPtr<IQuery> NewQuery(const std::string& sql) = 0;
    virtual ComPtr<ICommand> NewCommand(const std::string& sql) = 0;
    // Transactions nest: a start inside an open transaction is a
    // savepoint; only the outermost commit makes the changes durable.
    // Each returns 0, or -1 with the reason in LastError.
    virtual int32_t StartTransaction() = 0;
    virtual int32_t Commit() = 0;
    virtual int32_t Rollback() = 0;
    virtual int32_t TransactionDepth() = 0;
    virtual std::string DBKind() = 0;  // "SQLITE"
    virtual bool HasColumn(const std::string& table, const std::string& column) = 0;
    virtual bool HasTable(const std::string& table) = 0;
    virtual std::string LastError() = 0;
};

}  // namespace taxdecl
