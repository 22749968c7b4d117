// The taxpayer manager: the current agent's taxpayers, read by one query
// and kept until Reload. It is also the shared taxpayer cache of the item
// managers: an item load looks its taxpayers up here (read again whenever
// the database changed), so many items share one taxpayer object, and the
// taxpayers without income of a month are found among them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frame/f_DBIntf.h"
#include "frame/f_GlobalIntf.h"
#include "frame/f_TaxNsrBlockIntf.h"
#include "frame/f_TaxNsrIntf.h"
#include "host/taxnsr/f_TaxNsr.h"

namespace taxdecl::host {

// The columns of a taxpayer row as ReadTaxNsrRow takes them (0-14; 12 is
// KJYWRID), for the columns the database has.
std::string TaxNsrSelectList(IDBMechanism* db);
// Scratch texts of one row; the views of a TTaxNsrRow point into them or
// into the query's row.
struct TTaxNsrRowTexts {
    std::string s[9];
};
TTaxNsrRow ReadTaxNsrRow(TRowReader& r, TTaxNsrRowTexts& t);

class TTaxNsrManager final : public TInterfaced<ITaxNsrManager, ITaxNsrBlocks> {
public:
    explicit TTaxNsrManager(ComPtr<IGlobalAccess> global);
    ~TTaxNsrManager() override;

    ComPtr<IErrorInfo> GetErrorInfo() override { return error_; }
    ComPtr<ITaxNsrList> NewTaxNsrList() override;
    // A new list (the caller may change it) of the cached taxpayers; on a
    // failed read an empty list, with the reason in the error record.
    ComPtr<ITaxNsrList> GetAllTaxNsr() override;
    // By id text among the current agent's taxpayers; empty when absent.
    ComPtr<ITaxNsr> FindTaxNsr(const std::string& nsrid) override;
    // A new list of every agent's taxpayers, read now (not cached), by
    // KJYWRID, NSRID; on a failed read an empty list, reason recorded.
    ComPtr<ITaxNsrList> GetAllCompanyTaxNsr() override;
    // Writes the number into DJWYSBH of the current agent's taxpayers
    // with DJBZ = 1. 0, or -1 with the reason in the error record.
    int32_t TakeDeclareNumber(const std::string& wysbh) override;
    int32_t TakeDeclareNumberOf(const std::string& wysbh, const std::vector<std::string>& nsrids) override;
    // Taxpayers of the current agent with DJBZ = 1 whose registration went
    // with that number get DJBZ 0 (f_TaxNsrFeedback.cpp).
    int32_t AcceptDeclareNumber(const std::string& wysbh, int32_t arg) override;
    // By ZZLX and ZZHM among the current agent's taxpayers (every one of
    // them, should there be several); the cache is dropped after a change.
    int32_t UpdateNSRSBH(const std::string& zzlx, const std::string& zzhm, const std::string& nsrsbh) override;

    // Block reads by one ordered query of their own, past the cache
    // (f_TaxNsrBlocks.cpp): a block's taxpayers go when the caller lets
    // them go.
    ComPtr<ITaxNsrBlockReader> OpenRegistrations(bool allAgents) override;
    ComPtr<ITaxNsrBlockReader> OpenRegistrationsOfTypes(bool allAgents, const std::vector<std::string>& zzlx) override;
    ComPtr<ITaxNsrBlockReader> OpenTaxNsrs(bool allAgents) override;
    // One prepared statement, run for each taxpayer given, in one
    // transaction (a savepoint inside an open one).
    ComPtr<ITaxNsrNumbering> BeginDeclareNumber(const std::string& wysbh) override;

    // Drops the cache; the next request reads the database again.
    void Reload();
    IGlobalAccess* Global() const { return global_.get(); }
    // The current agent's taxpayers by id, read again whenever the
    // database changed since they were read (a commit of another
    // connection or any change through this one). False when they
    // cannot be read (reason in the error record).
    bool RefreshIfChanged();
    // After RefreshIfChanged: the taxpayer of an id, or null (no
    // reference is taken; the cache keeps it until it is read again).
    TTaxNsr* Lookup(int64_t nsrid) const;
    // After RefreshIfChanged: the cached taxpayers in NSRID order.
    const std::vector<TTaxNsr*>& Cached() const { return list_; }

private:
    // The block read of the taxpayers where holds (a condition on
    // NSRJCXXZB's columns, its named parameters set by bind), by agent and
    // id; toRegister: only those needing registration; registrationColumns:
    // their registration values read with them.
    ComPtr<ITaxNsrBlockReader> openBlocks(bool allAgents, bool toRegister, const std::string& where,
                                          bool registrationColumns, const std::function<void(IDBParams&)>& bind);
    bool ensureLoaded();
    bool load(IDBMechanism* db, int32_t kjywrid);
    // What tells whether the database changed since the taxpayers were read.
    std::pair<int64_t, int64_t> databaseStamp();
    void forAgent(int32_t kjywrid);

    ComPtr<IGlobalAccess> global_;
    ComPtr<IErrorInfo> error_;
    int32_t agent_ = 0;  // the agent the cache belongs to
    bool listLoaded_ = false;
    std::vector<TTaxNsr*> list_;            // NSRID order
    std::vector<TTaxNsr::TBlock*> blocks_;  // one reference each, for the cache
    // By NSRID - denseBase_ when the ids are dense enough; else Lookup
    // searches list_.
    int64_t denseBase_ = 0;
    std::vector<TTaxNsr*> dense_;
    std::pair<int64_t, int64_t> stamp_{-1, -1};  // data_version, total_changes() of the load
};

}  // namespace taxdecl::host
