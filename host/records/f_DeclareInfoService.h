// The declaration-information service: the current agent's declaration
// records over SBZB, their store, the record lists and tests, the month
// bound and the income month a generation works on.
#pragma once

#include <string>
#include <vector>

#include "frame/f_DeclareInfoIntf.h"
#include "host/config/f_HostErrorInfo.h"
#include "host/records/f_DeclareEnv.h"
#include "host/records/f_DeclareInfo.h"
#include "host/records/f_DeclareRows.h"

namespace taxdecl::host {

// Records are handed out as new objects over the service's values, so a
// change the caller does not store never reaches the service. The records
// of the current agent are read with one statement and kept for the lists
// until ReloadDeclareInfoList, a change of the current agent, or a store
// or delete inside a transaction (which a rollback could undo); lists
// asked for inside a transaction are then read afresh each time. Find and
// GetOrCreate always read the row afresh. The service lives inside the
// host: the global-access service owns it and outlives it.
class TDeclareInfoService final : public TInterfaced<IDeclareInfoService> {
public:
    TDeclareInfoService(THostGlobalAccess* global, THostServiceFactory* factory);
    ~TDeclareInfoService() override;

    ComPtr<IErrorInfo> GetErrorInfo() override { return error_; }
    // Find, GetOrCreate and GetCur leave voided rows (SBBZ 3) out: the
    // record of a key is the one not voided.
    ComPtr<IDeclareInfo> FindDeclareInfo(const std::string& sdyf, const std::string& bblb, int32_t xzcs) override;
    ComPtr<IDeclareInfo> GetOrCreateDeclareInfo(const std::string& sdyf, const std::string& bblb) override;
    // One UPDATE of the record's row (by its id). A record of another
    // agent and a row that is gone fail with a message. force and arg are
    // accepted; this host refuses no change of a locked record.
    int32_t StoreDeclareInfo(IDeclareInfo* info, bool force, int32_t arg) override;
    // withDetail: also the month's rows of the category's report table
    // (partition GetCBBZ), in one transaction with the record.
    int32_t DeleteDeclareInfo(IDeclareInfo* info, bool withDetail, int32_t arg) override;
    // 0 and 1 every record, the voided rows (SBBZ 3) of voided
    // declarations with them; 2 test 1, 3 test 2, 4 either test, 5 awaiting
    // feedback (also a record whose latest void request awaits the
    // authority); any other number gives an empty list and an error.
    ComPtr<IDeclareInfoList> GetDeclareInfoList(int32_t which) override;
    int32_t ReloadDeclareInfoList() override;
    bool RecordTest1(IDeclareInfo* info) override;
    bool RecordTest2(IDeclareInfo* info) override;
    int32_t GetCBBZ() override { return env_->cbbz; }
    // The clock's month moved by the MaxSDYFOffset setting (yyyymm).
    std::string GetMaxSDYF() override;
    std::string GetCurSBYF() override;
    std::string GetCurSDYF() override { return curSdyf_; }
    void SetCurSDYF(const std::string& sdyf) override { curSdyf_ = sdyf; }
    int32_t GetCurXZBZ() override { return curXzbz_; }
    void SetCurXZBZ(int32_t value) override { curXzbz_ = value; }
    ComPtr<IEditableDeclareInfoList> NewDeclareInfoList() override;
    // A record of the current agent, not yet stored; its first store
    // inserts the row (a row with its key already there refuses it).
    ComPtr<IDeclareInfo> NewDeclareInfo(const std::string& bblb, int32_t sblx, int32_t sbcs, const std::string& sdyf,
                                        const std::string& sbyf, const std::string& wysbh) override;
    // The row with the highest XZCS, read afresh; empty when none.
    ComPtr<IDeclareInfo> GetCurDeclareInfo(const std::string& sdyf, const std::string& bblb) override;

private:
    int32_t fail(const std::string& message);
    ComPtr<IDeclareInfo> noRecord(const std::string& message) {
        fail(message);
        return {};
    }
    ComPtr<IDBMechanism> db() const { return env_->DB(); }
    // A new unique declaration number for the record.
    std::string newWysbh(const TDeclareValues& v);
    // Whether a record or the withdrawal log holds the number.
    bool numberTaken(const std::string& wysbh);
    // The current agent's id; 0 (with the error set) when there is none.
    int32_t currentAgent();
    // The values of a record handed in, when it is the current agent's;
    // false with the error set otherwise (action: what was refused).
    bool ownRecord(IDeclareInfo* info, const char* action, TDeclareValues& v);
    bool isBims();
    bool inTransaction();
    ComPtr<IDeclareInfo> newRecord(const TDeclareValues& v) { return MakeCom<TDeclareInfo>(env_, v); }
    // Reads one agent's rows; nullopt filter parts read every row.
    bool readRows(const TDeclareRowFilter& filter, std::vector<TDeclareValues>& out);
    // Adds the record the filter names (XZCS 0, SBBZ 0) and reads it back
    // into rows, in one transaction: a failed read leaves no row behind.
    // False with the error set.
    bool createRow(const TDeclareRowFilter& filter, const std::string& bbmc, std::vector<TDeclareValues>& rows);
    // BIMS mode: one withholding-report record stands for its month, so
    // the month's restricted-share and specific-industry records are made
    // with it when their tables hold rows of the month. false with the
    // reason recorded.
    bool createCategoryRecords(int32_t agent, const std::string& sdyf);
    // The agent's rows: the cached ones, else read afresh. Rows read
    // inside a transaction are not kept: a rollback could undo them.
    bool agentRows(int32_t kjywrid, std::vector<TDeclareValues>& scratch, const std::vector<TDeclareValues>*& rows);
    // Keeps the cached list right after a row was read (written: false)
    // or written or deleted. A write inside a transaction drops the cache.
    void cachePut(const TDeclareValues& v, bool written);
    void cacheDrop(const TDeclareValues& v);

    TDeclareEnvPtr env_;
    ComPtr<THostErrorInfo> error_;
    bool cacheValid_ = false;
    int32_t cacheAgent_ = 0;
    std::vector<TDeclareValues> cache_;
    std::string curSdyf_;
    int32_t curXzbz_ = 0;
};

}  // namespace taxdecl::host
