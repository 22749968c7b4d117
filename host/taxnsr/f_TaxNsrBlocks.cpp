// The taxpayer manager's block reads and its numbering a block at a time.
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/config/f_HostErrorInfo.h"
#include "host/db/f_RowReader.h"
#include "host/taxnsr/f_TaxNsrManager.h"

namespace taxdecl::host {
namespace {

// Both messages are beginnings, completed with the cause at the place of failure.
constexpr const char* MsgReadFailed = "读取纳税人信息失败：";
constexpr const char* MsgNumberFailed = "记录申报唯一编号失败：";

// Hands out the rows of an opened query in portions. ReadBlock returns how many taxpayers it put
// in the list, 0 when none are left and -1 on failure. The rows must come grouped by agent and
// rising by NSRID, as openBlocks orders them, because the blocks made here rely on that order
// later.
class TTaxNsrBlockReader final : public TInterfaced<ITaxNsrBlockReader> {
public:
    // registrationAt is the index of the first registration column in the query, or negative when
    // the query does not select them.
    TTaxNsrBlockReader(ComPtr<IGlobalAccess> global, ComPtr<IQuery> query, int32_t registrationAt)
        : global_(std::move(global)),
          q_(std::move(query)),
          registrationAt_(registrationAt),
          error_(MakeCom<THostErrorInfo>()) {}

    ComPtr<IErrorInfo> GetErrorInfo() override { return error_; }

    int32_t ReadBlock(ITaxNsrList* list, int32_t max) override {
        error_->Clear();
        if (!list) {
            error_->SetError(1, std::string(MsgReadFailed) + "没有接收纳税人的列表。");
            return -1;
        }
        list->Clear();
        // The query is dropped after the last row and after a failure, so a call following either
        // returns 0 with the error cleared. A caller has to act on -1 when it gets it.
        if (!q_) return 0;
        // At least one row is asked for, so that 0 can only mean the end.
        if (max < 1) max = 1;
        // Every block starts with a reference of its maker; they are collected here to be released
        // on each way out.
        std::vector<TTaxNsr::TBlock*> made;
        int32_t count = 0;
        try {
            TRowReader reader(q_.get());
            // Holds the strings the row's views may point into, so it has to outlive each row
            // until Emplace has copied the texts.
            TTaxNsrRowTexts texts;
            TTaxNsr::TBlock* block = nullptr;
            for (; count < max && !q_->Eof(); q_->Next()) {
                TTaxNsrRow row = ReadTaxNsrRow(reader, texts);
                // Column 12 is KJYWRID in the order of TaxNsrSelectList.
                const int32_t agent = static_cast<int32_t>(reader.Integer(12));
                // A block is one agent's (its taxpayers read their other
                // values by agent and id range).
                if (!block || block->Shared().kjywrid != agent) {
                    // The room asked for covers all rows this call may still take, so the block
                    // cannot fill up. With max 100 and a new agent after 30 rows, the second block
                    // has room for 70.
                    block = TTaxNsr::TBlock::New(static_cast<size_t>(max - count), TTaxNsrShared{global_, agent, {}});
                    made.push_back(block);
                }
                TTaxNsr* taxNsr = block->Emplace(row);
                if (registrationAt_ >= 0) taxNsr->ReadRegistration(reader, registrationAt_);
                list->Add(taxNsr);
                ++count;
            }
            // The loop steps the query on after the last row it takes, so a portion that ends
            // exactly with the last row is noticed here too. The rows also end when a step fails,
            // and only Success tells the two apart.
            if (q_->Eof()) {
                const bool success = q_->Success();
                // The error text is fetched while the query still exists.
                const std::string why = success ? std::string() : q_->LastError();
                q_.reset();
                if (!success) {
                    // Rows already read are taken back, so that a broken portion is not mistaken
                    // for a short one.
                    list->Clear();
                    count = -1;
                    error_->SetError(1, MsgReadFailed + why);
                }
            }
        } catch (const std::exception& e) {
            list->Clear();
            q_.reset();
            count = -1;
            error_->SetError(1, std::string(MsgReadFailed) + e.what());
        }
        // The list's references keep the blocks now.
        for (auto* block : made) block->Release();
        return count;
    }

private:
    ComPtr<IGlobalAccess> global_;
    ComPtr<IQuery> q_;  // empty once every row was handed out
    int32_t registrationAt_;
    ComPtr<IErrorInfo> error_;
};

// Owns a transaction started by BeginDeclareNumber. Take may be called repeatedly, then Commit
// once; going out of scope without Commit rolls everything back. An empty cmd_ marks the end,
// after which both calls fail.
class TTaxNsrNumbering final : public TInterfaced<ITaxNsrNumbering> {
public:
    TTaxNsrNumbering(ComPtr<IDBMechanism> db, ComPtr<ICommand> command)
        : db_(std::move(db)), cmd_(std::move(command)), error_(MakeCom<THostErrorInfo>()) {}
    ~TTaxNsrNumbering() override { abandon(); }

    ComPtr<IErrorInfo> GetErrorInfo() override { return error_; }

    // One failing id undoes the ids of earlier calls too, since all share the transaction. The
    // number of rows changed is not looked at, so an id without a row to register is no error.
    int32_t Take(const std::vector<std::string>& nsrids) override {
        if (!cmd_) return fail("编号已结束。");
        try {
            for (const auto& nsrid : nsrids) {
                cmd_->SetParamText("NSRID", nsrid);
                if (!cmd_->Execute()) return fail(cmd_->LastError());
            }
        } catch (const std::exception& e) {
            return fail(e.what());
        }
        return 0;
    }

    int32_t Commit() override {
        if (!cmd_) return fail("编号已结束。");
        // The statement is let go first, so it is no longer in use when the transaction ends.
        cmd_.reset();
        if (db_->Commit() != 0) {
            // Read before the rollback, which could replace the message.
            const std::string why = db_->LastError();
            db_->Rollback();
            // Emptied so that the abandon inside fail does not roll back a second time.
            db_.reset();
            return fail(why);
        }
        db_.reset();
        return 0;
    }

private:
    int32_t fail(const std::string& why) {
        abandon();
        error_->SetError(1, MsgNumberFailed + why);
        return -1;
    }
    void abandon() {
        cmd_.reset();
        // db_ is emptied before the rollback runs, so the destructor finds nothing left to undo
        // after an earlier failure.
        if (db_) std::exchange(db_, nullptr)->Rollback();
    }

    ComPtr<IDBMechanism> db_;  // set while the transaction is open
    ComPtr<ICommand> cmd_;
    ComPtr<IErrorInfo> error_;
};

}  // namespace

// Builds and opens the query behind the Open methods. `where` becomes part of the SQL text, so it
// may hold only fixed conditions and placeholders; values go through bind, which is called before
// this method returns and may therefore refer to the caller's arguments.
ComPtr<ITaxNsrBlockReader> TTaxNsrManager::openBlocks(bool allAgents, bool toRegister, const std::string& where,
                                                      bool registrationColumns,
                                                      const std::function<void(IDBParams&)>& bind) {
    error_->Clear();
    try {
        auto db = global_ ? global_->GetDB() : ComPtr<IDBMechanism>();
        auto agent = global_ ? global_->GetKjywrInfo() : ComPtr<IKjywrInfo>();
        if (!db || (!allAgents && !agent)) {
            error_->SetError(1, std::string(MsgReadFailed) + "没有可用的数据库或扣缴义务人。");
            return {};
        }
        std::string condition = where;
        // Without the column nobody needs registration.
        if (toRegister) condition = db->HasColumn("NSRJCXXZB", "DJBZ") ? "DJBZ = 1 AND (" + where + ")" : "0";
        std::string sql = "SELECT " + TaxNsrSelectList(db.get());
        if (registrationColumns) sql += std::string(", ") + TTaxNsr::RegistrationColumnList();
        // The parentheses keep an OR inside the condition from escaping the agent test. The sort
        // order is what lets ReadBlock make one block per run of an agent and the taxpayers search
        // by id range.
        sql += " FROM NSRJCXXZB WHERE " + (allAgents ? "(" + condition + ") ORDER BY KJYWRID, NSRID"
                                                     : "KJYWRID = :KJYWRID AND (" + condition + ") ORDER BY NSRID");
        auto q = db->NewQuery(sql);
        if (!q) {
            error_->SetError(1, MsgReadFailed + db->LastError());
            return {};
        }
        if (!allAgents) q->SetParamInteger("KJYWRID", agent->GetKJYWRID());
        if (bind) bind(*q);
        if (!q->Open()) {
            error_->SetError(1, MsgReadFailed + q->LastError());
            return {};
        }
        // The registration columns follow the taxpayer's 15.
        return MakeCom<TTaxNsrBlockReader>(global_, q, registrationColumns ? 15 : -1);
    } catch (const std::exception& e) {
        error_->SetError(1, std::string(MsgReadFailed) + e.what());
        return {};
    }
}

ComPtr<ITaxNsrBlockReader> TTaxNsrManager::OpenRegistrations(bool allAgents) {
    // The registration columns are selected along with the rest, so the registration getters of
    // these taxpayers need no further query.
    return openBlocks(allAgents, true, "1", true, {});
}

ComPtr<ITaxNsrBlockReader> TTaxNsrManager::OpenRegistrationsOfTypes(bool allAgents,
                                                                    const std::vector<std::string>& zzlx) {
    // With no types there is nothing to put in the IN list; the caller still gets a reader, one
    // without rows.
    if (zzlx.empty()) return openBlocks(allAgents, true, "0", false, {});
    // The types are bound, never pasted.
    std::string names;
    // Two types give ":ZZLX0, :ZZLX1", and the binding below builds the same names.
    for (size_t i = 0; i < zzlx.size(); ++i) names += (i ? ", :ZZLX" : ":ZZLX") + std::to_string(i);
    return openBlocks(allAgents, true, "ZZLX IN (" + names + ")", false, [&zzlx](IDBParams& p) {
        for (size_t i = 0; i < zzlx.size(); ++i) p.SetParamText("ZZLX" + std::to_string(i), zzlx[i]);
    });
}

ComPtr<ITaxNsrBlockReader> TTaxNsrManager::OpenTaxNsrs(bool allAgents) {
    return openBlocks(allAgents, false, "1", false, {});
}

// Opens the transaction and prepares the update, then passes both to the numbering object. The
// caller has to finish with its Commit for the numbers to stay.
ComPtr<ITaxNsrNumbering> TTaxNsrManager::BeginDeclareNumber(const std::string& wysbh) {
    error_->Clear();
    try {
        auto agent = global_ ? global_->GetKjywrInfo() : ComPtr<IKjywrInfo>();
        auto db = global_ ? global_->GetDB() : ComPtr<IDBMechanism>();
        if (!agent || !db) {
            error_->SetError(1, std::string(MsgNumberFailed) + "没有可用的数据库或扣缴义务人。");
            return {};
        }
        if (db->StartTransaction() != 0) {
            error_->SetError(1, MsgNumberFailed + db->LastError());
            return {};
        }
        // Until the numbering object exists nobody else would end the transaction, so a failure in
        // between is rolled back here and then reported by the outer handler.
        try {
            auto cmd = db->NewCommand(
                "UPDATE NSRJCXXZB SET DJWYSBH = :WYSBH WHERE KJYWRID = :KJYWRID AND NSRID = :NSRID AND DJBZ = 1");
            if (!cmd) throw std::runtime_error(db->LastError());
            // The number and the agent are bound once for all executions; Take sets only NSRID.
            cmd->SetParamText("WYSBH", wysbh);
            cmd->SetParamInteger("KJYWRID", agent->GetKJYWRID());
            return MakeCom<TTaxNsrNumbering>(db, cmd);
        } catch (const std::exception&) {
            db->Rollback();
            throw;
        }
    } catch (const std::exception& e) {
        error_->SetError(1, std::string(MsgNumberFailed) + e.what());
        return {};
    }
}

}  // namespace taxdecl::host
