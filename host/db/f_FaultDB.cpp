/*
 * Puts a layer over a database that can make a run of a query or command, a transaction start or a
 * commit fail without passing it on. The database wraps each statement it creates and gives it the
 * same plan, so the counts run across all of them. Each object remembers in its own flag whether
 * its last failure was injected, and answers status calls from that flag before asking the inner
 * object.
 */
#include "host/db/f_FaultDB.h"

#include <utility>

#include "host/db/f_DBWrapper.h"

namespace taxdecl::host {
namespace {

// A statement whose last run may have been an injected failure: then it
// reports the failure until it is given a new text or runs again.
template <class TBase>
class TFaultStatement : public TBase {
public:
    template <class I>
    TFaultStatement(ComPtr<I> inner, TFaultPlan* plan) : TBase(std::move(inner)), plan_(plan) {}

    void SetSQL(const std::string& sql) override {
        injected_ = false;
        this->inner_->SetSQL(sql);
    }
    bool Success() override { return !injected_ && this->inner_->Success(); }
    std::string LastError() override { return injected_ ? InjectedFault : this->inner_->LastError(); }

protected:
    TFaultPlan* plan_;
    bool injected_ = false;
};

class TFaultQuery final : public TFaultStatement<TQueryWrapper> {
public:
    using TFaultStatement::TFaultStatement;

    bool Open() override {
        injected_ = FaultHit(plan_, &TFaultPlan::opens, &TFaultPlan::failOpenAt);
        if (injected_) {
            // An earlier Open may have left rows on the inner query; closing it keeps them from
            // outliving the failed one.
            inner_->Close();
            return false;
        }
        return inner_->Open();
    }
    void Close() override {
        injected_ = false;
        inner_->Close();
    }
    // Reports the end after an injected failure, so a loop that runs until Eof stops even if the
    // caller ignored Open's result.
    bool Eof() override { return injected_ || inner_->Eof(); }
    void Next() override {
        if (!injected_) inner_->Next();
    }
    int32_t RecordCount() override { return injected_ ? 0 : inner_->RecordCount(); }
};

class TFaultCommand final : public TFaultStatement<TCommandWrapper> {
public:
    using TFaultStatement::TFaultStatement;

    bool Execute() override {
        injected_ = FaultHit(plan_, &TFaultPlan::executes, &TFaultPlan::failExecuteAt);
        // The inner command runs only when nothing was injected, so a failed Execute changes no
        // data.
        return !injected_ && inner_->Execute();
    }
    int64_t RowsAffected() override { return injected_ ? 0 : inner_->RowsAffected(); }
    int64_t LastInsertId() override { return injected_ ? 0 : inner_->LastInsertId(); }
};

class TFaultDB final : public TDBWrapper {
public:
    TFaultDB(ComPtr<IDBMechanism> inner, TFaultPlan* plan) : TDBWrapper(std::move(inner)), plan_(plan) {}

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
        injected_ = FaultHit(plan_, &TFaultPlan::starts, &TFaultPlan::failStartAt);
        // No level is opened on an injected failure, so the caller has nothing to roll back for
        // this call.
        return injected_ ? -1 : inner_->StartTransaction();
    }
    int32_t Commit() override {
        injected_ = FaultHit(plan_, &TFaultPlan::commits, &TFaultPlan::failCommitAt);
        return injected_ ? -1 : inner_->Commit();
    }
    int32_t Rollback() override {
        // Rollback is never failed by the plan. It clears the flag, so the injected text must be
        // read before rolling back, as MigrateSchema does when its Commit fails.
        injected_ = false;
        return inner_->Rollback();
    }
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
    TFaultPlan* plan_;
    bool injected_ = false;
};

}  // namespace

ComPtr<IDBMechanism> MakeFaultDB(ComPtr<IDBMechanism> inner, TFaultPlan* plan) {
    // The wrapper would use a null database unchecked, so null comes back as null.
    if (!inner) return {};
    return MakeCom<TFaultDB>(std::move(inner), plan);
}

}  // namespace taxdecl::host
