// The taxpayer manager: the current agent's taxpayers, read by one query
// and kept until Reload. It is also the shared taxpayer cache of the item
// managers: an item load hands every taxpayer row it joins to Intern,
// which gives back the one cached object for that taxpayer (replacing it
// when the row changed), so many items share one taxpayer object.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "f_DBIntf.h"
#include "f_GlobalIntf.h"
#include "f_TaxNsrIntf.h"
#include "host/taxnsr/f_TaxNsr.h"

namespace taxdecl::host {

class TTaxNsrManager final : public TInterfaced<ITaxNsrManager> {
public:
    explicit TTaxNsrManager(ComPtr<IGlobalAccess> global);

    ComPtr<IErrorInfo> GetErrorInfo() override { return error_; }
    ComPtr<ITaxNsrList> NewTaxNsrList() override;
    // A new list (the caller may change it) of the cached taxpayers; on a
    // failed read an empty list, with the reason in the error record.
    ComPtr<ITaxNsrList> GetAllTaxNsr() override;
    // By id text among the current agent's taxpayers; empty when absent.
    ComPtr<ITaxNsr> FindTaxNsr(const std::string& nsrid) override;

    // Drops the cache; the next request reads the database again.
    void Reload();
    // The cached object for these values (see the header comment).
    ComPtr<TTaxNsr> Intern(const TTaxNsrValues& values);
    IGlobalAccess* Global() const { return global_.get(); }
    // The current agent's taxpayers by id, read again whenever the
    // database changed since they were read (a commit of another
    // connection or any change through this one). False when they
    // cannot be read (reason in the error record).
    bool RefreshIfChanged();
    // After RefreshIfChanged: the taxpayer of an id, or null.
    ComPtr<TTaxNsr> Lookup(int64_t nsrid) const {
        auto it = cache_.find(nsrid);
        return it == cache_.end() ? ComPtr<TTaxNsr>() : it->second;
    }

    // The held columns of NSRJCXXZB for a select list, each prefixed by
    // alias + "."; TDHYBZ only when the table has it (withTDHYBZ).
    static std::string SelectList(const std::string& alias, bool withTDHYBZ);
    static int32_t SelectCount(bool withTDHYBZ) { return withTDHYBZ ? 8 : 7; }
    // Reads the columns of SelectList starting at field index first.
    static TTaxNsrValues ReadValues(IQuery* q, int32_t first, int32_t kjywrid, bool withTDHYBZ);
    static bool HasTDHYBZ(IDBMechanism* db);

private:
    bool ensureLoaded();
    // What tells whether the database changed since the taxpayers were read.
    std::pair<int64_t, int64_t> databaseStamp();
    void forAgent(int32_t kjywrid);

    ComPtr<IGlobalAccess> global_;
    ComPtr<IErrorInfo> error_;
    int32_t agent_ = 0;  // the agent the cache belongs to
    std::unordered_map<int64_t, ComPtr<TTaxNsr>> cache_;
    bool listLoaded_ = false;
    std::vector<int64_t> order_;  // NSRIDs of the full list, in NSRID order
    std::pair<int64_t, int64_t> stamp_{-1, -1};  // data_version, total_changes() of the load
};

}  // namespace taxdecl::host
