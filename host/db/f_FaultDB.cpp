#include "host/db/f_FaultDB.h"

#include <utility>

namespace taxdecl::host {
namespace {

constexpr const char* InjectedFault = "injected fault";

// Counts one call of a kind and tells whether it is to fail.
bool shouldFail(TFaultPlan* plan, int64_t TFaultPlan::*counter, int64_t TFaultPlan::*failAt) {
    if (!plan) return false;
    int64_t n = ++(plan->*counter);
    int64_t all = ++plan->calls;
    auto hits = [plan](int64_t count, int64_t at) { return at > 0 && (plan->persistent ? count >= at : count == at); };
    bool fail = hits(n, plan->*failAt) || hits(all, plan->failAnyCallAt);
    if (fail) ++plan->injected;
    return fail;
}

class TFaultQuery final : public TInterfaced<IQuery> {
public:
    TFaultQuery(ComPtr<IQuery> inner, TFaultPlan* plan) : inner_(std::move(inner)), plan_(plan) {}

    void SetParamText(const std::string& n, const std::string& v) override { inner_->SetParamText(n, v); }
    void SetParamInteger(const std::string& n, int64_t v) override { inner_->SetParamInteger(n, v); }
    void SetParamFloat(const std::string& n, double v) override { inner_->SetParamFloat(n, v); }
    void SetParamCurrency(const std::string& n, Currency v) override { inner_->SetParamCurrency(n, v); }
    void SetParamNull(const std::string& n) override { inner_->SetParamNull(n); }
    void ClearParams() override { inner_->ClearParams(); }

    void SetSQL(const std::string& sql) override {
        injected_ = false;
        inner_->SetSQL(sql);
    }
    std::string GetSQL() override { return inner_->GetSQL(); }
    bool Open() override {
        injected_ = shouldFail(plan_, &TFaultPlan::opens, &TFaultPlan::failOpenAt);
        if (injected_) {
            inner_->Close();
            return false;
        }
        return inner_->Open();
    }
    void Close() override {
        injected_ = false;
        inner_->Close();
    }
    bool Success() override { return !injected_ && inner_->Success(); }
    std::string LastError() override { return injected_ ? InjectedFault : inner_->LastError(); }
    bool Eof() override { return injected_ || inner_->Eof(); }
    void Next() override {
        if (!injected_) inner_->Next();
    }
    int32_t RecordCount() override { return injected_ ? 0 : inner_->RecordCount(); }
    int32_t FieldCount() override { return inner_->FieldCount(); }
    std::string FieldName(int32_t i) override { return inner_->FieldName(i); }
    int32_t FieldIndex(const std::string& n) override { return inner_->FieldIndex(n); }
    bool IsNull(int32_t i) override { return inner_->IsNull(i); }
    std::string AsString(int32_t i) override { return inner_->AsString(i); }
    int64_t AsInteger(int32_t i) override { return inner_->AsInteger(i); }
    double AsFloat(int32_t i) override { return inner_->AsFloat(i); }
    Currency AsCurrency(int32_t i) override { return inner_->AsCurrency(i); }
    bool AsBoolean(int32_t i) override { return inner_->AsBoolean(i); }
    std::string AsStringByName(const std::string& n) override { return inner_->AsStringByName(n); }
    int64_t AsIntegerByName(const std::string& n) override { return inner_->AsIntegerByName(n); }
    double AsFloatByName(const std::string& n) override { return inner_->AsFloatByName(n); }
    Currency AsCurrencyByName(const std::string& n) override { return inner_->AsCurrencyByName(n); }
    bool AsBooleanByName(const std::string& n) override { return inner_->AsBooleanByName(n); }

protected:
    void* QueryExtra(const TGUID& iid) override {
        return iid == IDBParams::IID ? static_cast<IDBParams*>(this) : nullptr;
    }

private:
    ComPtr<IQuery> inner_;
    TFaultPlan* plan_;
    bool injected_ = false;
};

class TFaultCommand final : public TInterfaced<ICommand> {
public:
    TFaultCommand(ComPtr<ICommand> inner, TFaultPlan* plan) : inner_(std::move(inner)), plan_(plan) {}

    void SetParamText(const std::string& n, const std::string& v) override { inner_->SetParamText(n, v); }
    void SetParamInteger(const std::string& n, int64_t v) override { inner_->SetParamInteger(n, v); }
    void SetParamFloat(const std::string& n, double v) override { inner_->SetParamFloat(n, v); }
    void SetParamCurrency(const std::string& n, Currency v) override { inner_->SetParamCurrency(n, v); }
    void SetParamNull(const std::string& n) override { inner_->SetParamNull(n); }
    void ClearParams() override { inner_->ClearParams(); }

    void SetSQL(const std::string& sql) override {
        injected_ = false;
        inner_->SetSQL(sql);
    }
    std::string GetSQL() override { return inner_->GetSQL(); }
    bool Execute() override {
        injected_ = shouldFail(plan_, &TFaultPlan::executes, &TFaultPlan::failExecuteAt);
        return !injected_ && inner_->Execute();
    }
    bool Success() override { return !injected_ && inner_->Success(); }
    std::string LastError() override { return injected_ ? InjectedFault : inner_->LastError(); }
    int64_t RowsAffected() override { return injected_ ? 0 : inner_->RowsAffected(); }
    int64_t LastInsertId() override { return injected_ ? 0 : inner_->LastInsertId(); }

protected:
    void* QueryExtra(const TGUID& iid) override {
        return iid == IDBParams::IID ? static_cast<IDBParams*>(this) : nullptr;
    }

private:
    ComPtr<ICommand> inner_;
    TFaultPlan* plan_;
    bool injected_ = false;
};

class TFaultDB final : public TInterfaced<IDBMechanism> {
public:
    TFaultDB(ComPtr<IDBMechanism> inner, TFaultPlan* plan) : inner_(std::move(inner)), plan_(plan) {}

    ComPtr<IQuery> NewQuery(const std::string& sql) override {
        auto q = inner_->NewQuery(sql);
        if (!q) return q;
        return MakeCom<TFaultQuery>(std::move(q), plan_);
    }
    ComPtr<ICommand> NewCommand(const std::string& sql) override {
        auto c = inner_->NewCommand(sql);
        if (!c) return c;
        return MakeCom<TFaultCommand>(std::move(c), plan_);
    }
    int32_t StartTransaction() override {
        injected_ = shouldFail(plan_, &TFaultPlan::starts, &TFaultPlan::failStartAt);
        return injected_ ? -1 : inner_->StartTransaction();
    }
    int32_t Commit() override {
        injected_ = shouldFail(plan_, &TFaultPlan::commits, &TFaultPlan::failCommitAt);
        return injected_ ? -1 : inner_->Commit();
    }
    int32_t Rollback() override {
        injected_ = false;
        return inner_->Rollback();
    }
    int32_t TransactionDepth() override { return inner_->TransactionDepth(); }
    std::string DBKind() override { return inner_->DBKind(); }
    bool HasColumn(const std::string& t, const std::string& c) override {
        injected_ = false;
        return inner_->HasColumn(t, c);
    }
    bool HasTable(const std::string& t) override {
        injected_ = false;
        return inner_->HasTable(t);
    }
    std::string LastError() override { return injected_ ? InjectedFault : inner_->LastError(); }

private:
    ComPtr<IDBMechanism> inner_;
    TFaultPlan* plan_;
    bool injected_ = false;
};

}  // namespace

ComPtr<IDBMechanism> MakeFaultDB(ComPtr<IDBMechanism> inner, TFaultPlan* plan) {
    if (!inner) return {};
    return MakeCom<TFaultDB>(std::move(inner), plan);
}

}  // namespace taxdecl::host
