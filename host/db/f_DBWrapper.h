// Forwarding wrappers of the database service: every call goes to the
// wrapped object, so that a subclass overrides only the calls it changes
// (a test's fault injection, a log of the statements run). A database
// wrapper hands out the inner database's own queries and commands; a
// subclass that wants to see their calls wraps them in its NewQuery and
// NewCommand with the statement wrappers below.
#pragma once

#include <string>
#include <utility>

#include "frame/f_DBIntf.h"

namespace taxdecl::host {

// What queries and commands share: the parameters, the text, the result.
template <class I>
class TStatementWrapper : public TInterfaced<I> {
public:
    // Takes over the caller's reference. The inner statement must not be null, since the calls
    // below use it unchecked.
    explicit TStatementWrapper(ComPtr<I> inner) : inner_(std::move(inner)) {}

    // The wrapper keeps no copy of the parameters or the text, so GetSQL and a later run work from
    // what the inner statement holds.
    void SetParamText(const std::string& n, const std::string& v) override { inner_->SetParamText(n, v); }
    void SetParamInteger(const std::string& n, int64_t v) override { inner_->SetParamInteger(n, v); }
    void SetParamFloat(const std::string& n, double v) override { inner_->SetParamFloat(n, v); }
    void SetParamCurrency(const std::string& n, Currency v) override { inner_->SetParamCurrency(n, v); }
    void SetParamNull(const std::string& n) override { inner_->SetParamNull(n); }
    void ClearParams() override { inner_->ClearParams(); }
    void SetSQL(const std::string& sql) override { inner_->SetSQL(sql); }
    std::string GetSQL() override { return inner_->GetSQL(); }
    // A subclass that fails a run itself has to override Success and LastError together; otherwise
    // they describe the inner statement's last run, which may have succeeded.
    bool Success() override { return inner_->Success(); }
    std::string LastError() override { return inner_->LastError(); }

protected:
    // Hands out this wrapper's own IDBParams, not the inner statement's, so that parameter calls
    // made through that interface still pass a subclass's overrides. Any other id gives null here.
    void* QueryExtra(const TGUID& iid) override {
        return iid == IDBParams::IID ? static_cast<IDBParams*>(this) : nullptr;
    }

    ComPtr<I> inner_;
};

// The cursor stays in the inner query; the wrapper holds no row or position. TRowReader's cast to
// the host's own query class fails on a wrapper, so its reads arrive through these calls instead
// of going straight to the SQLite statement.
class TQueryWrapper : public TStatementWrapper<IQuery> {
public:
    using TStatementWrapper::TStatementWrapper;

    bool Open() override { return inner_->Open(); }
    void Close() override { inner_->Close(); }
    bool Eof() override { return inner_->Eof(); }
    void Next() override { inner_->Next(); }
    int32_t RecordCount() override { return inner_->RecordCount(); }
    int32_t FieldCount() override { return inner_->FieldCount(); }
    std::string FieldName(int32_t i) override { return inner_->FieldName(i); }
    int32_t FieldIndex(const std::string& n) override { return inner_->FieldIndex(n); }
    bool IsNull(int32_t i) override { return inner_->IsNull(i); }
    std::string AsString(int32_t i) override { return inner_->AsString(i); }
    int64_t AsInteger(int32_t i) override { return inner_->AsInteger(i); }
    double AsFloat(int32_t i) override { return inner_->AsFloat(i); }
    Currency AsCurrency(int32_t i) override { return inner_->AsCurrency(i); }
    bool AsBoolean(int32_t i) override { return inner_->AsBoolean(i); }
    // The inner query resolves the name itself, without coming back to FieldIndex or AsString
    // above, so a subclass that changes a value must override both the indexed and the named read.
    std::string AsStringByName(const std::string& n) override { return inner_->AsStringByName(n); }
    int64_t AsIntegerByName(const std::string& n) override { return inner_->AsIntegerByName(n); }
    double AsFloatByName(const std::string& n) override { return inner_->AsFloatByName(n); }
    Currency AsCurrencyByName(const std::string& n) override { return inner_->AsCurrencyByName(n); }
    bool AsBooleanByName(const std::string& n) override { return inner_->AsBooleanByName(n); }
};

class TCommandWrapper : public TStatementWrapper<ICommand> {
public:
    using TStatementWrapper::TStatementWrapper;

    bool Execute() override { return inner_->Execute(); }
    int64_t RowsAffected() override { return inner_->RowsAffected(); }
    int64_t LastInsertId() override { return inner_->LastInsertId(); }
};

class TDBWrapper : public TInterfaced<IDBMechanism> {
public:
    // As with the statements, a null inner database has to be ruled out before construction.
    explicit TDBWrapper(ComPtr<IDBMechanism> inner) : inner_(std::move(inner)) {}

    // A null from the inner database is passed on as it is, so a caller or subclass must test the
    // result before using it.
    ComPtr<IQuery> NewQuery(const std::string& sql) override { return inner_->NewQuery(sql); }
    ComPtr<ICommand> NewCommand(const std::string& sql) override { return inner_->NewCommand(sql); }
    int32_t StartTransaction() override { return inner_->StartTransaction(); }
    int32_t Commit() override { return inner_->Commit(); }
    int32_t Rollback() override { return inner_->Rollback(); }
    // The inner database does the counting: when a subclass refuses a Commit at depth 1 without
    // forwarding it, the depth is still 1.
    int32_t TransactionDepth() override { return inner_->TransactionDepth(); }
    std::string DBKind() override { return inner_->DBKind(); }
    bool HasColumn(const std::string& t, const std::string& c) override { return inner_->HasColumn(t, c); }
    bool HasTable(const std::string& t) override { return inner_->HasTable(t); }
    std::string LastError() override { return inner_->LastError(); }

protected:
    ComPtr<IDBMechanism> inner_;
};

}  // namespace taxdecl::host
