// A database service that forwards every call and records the text of
// each statement a command object runs; it can also pose as a database of
// another kind whose tables have no ID column.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "frame/f_DBIntf.h"

namespace taxdecl::test {

// Lets a test see which statements the code under test ran through commands, and lets a real
// database pass for another kind. TRecordingDB wraps the commands that NewCommand returns in
// TRecordingCommand, and both share one TStatementLog by shared pointer. A test that keeps its own
// pointer can read the log and change kind or hasId while the wrappers are in use. Queries from
// NewQuery go straight to the inner database and leave no entry.
struct TStatementLog {
    std::vector<std::string> executed;
    std::string kind;    // empty: the inner database's kind
    bool hasId = true;   // what HasColumn(table, "ID") answers when kind is set

    // The executed statements that start with prefix, in order.
    std::vector<std::string> StartingWith(const std::string& prefix) const {
        std::vector<std::string> out;
        // rfind with position 0 can match only at the very start. The comparison is
        // case-sensitive, and an empty prefix returns the whole log.
        for (const auto& s : executed)
            if (s.rfind(prefix, 0) == 0) out.push_back(s);
        return out;
    }
};

class TRecordingCommand final : public TInterfaced<ICommand> {
public:
    TRecordingCommand(ComPtr<ICommand> inner, std::shared_ptr<TStatementLog> log)
        : inner_(std::move(inner)), log_(std::move(log)) {}
    void SetParamText(const std::string& n, const std::string& v) override { inner_->SetParamText(n, v); }
    void SetParamInteger(const std::string& n, int64_t v) override { inner_->SetParamInteger(n, v); }
    void SetParamFloat(const std::string& n, double v) override { inner_->SetParamFloat(n, v); }
    void SetParamCurrency(const std::string& n, Currency v) override { inner_->SetParamCurrency(n, v); }
    void SetParamNull(const std::string& n) override { inner_->SetParamNull(n); }
    void ClearParams() override { inner_->ClearParams(); }
    void SetSQL(const std::string& sql) override { inner_->SetSQL(sql); }
    std::string GetSQL() override { return inner_->GetSQL(); }
    bool Execute() override {
        // Recorded before the inner call, so a statement that fails is in the log too, and a
        // command run twice appears twice. Parameter values are not part of the entry.
        log_->executed.push_back(inner_->GetSQL());
        return inner_->Execute();
    }
    bool Success() override { return inner_->Success(); }
    std::string LastError() override { return inner_->LastError(); }
    int64_t RowsAffected() override { return inner_->RowsAffected(); }
    int64_t LastInsertId() override { return inner_->LastInsertId(); }

private:
    ComPtr<ICommand> inner_;
    std::shared_ptr<TStatementLog> log_;
};

class TRecordingDB final : public TInterfaced<IDBMechanism> {
public:
    TRecordingDB(ComPtr<IDBMechanism> inner, std::shared_ptr<TStatementLog> log)
        : inner_(std::move(inner)), log_(std::move(log)) {}
    ComPtr<IQuery> NewQuery(const std::string& sql) override { return inner_->NewQuery(sql); }
    ComPtr<ICommand> NewCommand(const std::string& sql) override {
        auto c = inner_->NewCommand(sql);
        // A null command is passed on unwrapped, so the caller can still see that none was made; a
        // wrapper around it would dereference null on its first call.
        return c ? ComPtr<ICommand>(MakeCom<TRecordingCommand>(c, log_)) : c;
    }
    int32_t StartTransaction() override { return inner_->StartTransaction(); }
    int32_t Commit() override { return inner_->Commit(); }
    int32_t Rollback() override { return inner_->Rollback(); }
    int32_t TransactionDepth() override { return inner_->TransactionDepth(); }
    std::string DBKind() override { return log_->kind.empty() ? inner_->DBKind() : log_->kind; }
    bool HasColumn(const std::string& table, const std::string& column) override {
        // The table name plays no part in this answer. Other columns, and "id" in lower case,
        // still reach the inner database.
        if (!log_->kind.empty() && column == "ID") return log_->hasId;
        return inner_->HasColumn(table, column);
    }
    bool HasTable(const std::string& table) override { return inner_->HasTable(table); }
    std::string LastError() override { return inner_->LastError(); }

private:
    ComPtr<IDBMechanism> inner_;
    std::shared_ptr<TStatementLog> log_;
};

}  // namespace taxdecl::test
