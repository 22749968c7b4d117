// Cloud synchronisation: the change log (TBBGRZ) that tells the cloud
// which rows of a table changed, the agent's region and the off switch.
#pragma once

#include <string>

#include "frame/f_ManagerIntf.h"
#include "host/config/f_HostErrorInfo.h"
#include "host/core/f_GlobalAccess.h"

namespace taxdecl::host {

// Lives inside the host: the global-access service owns it and outlives it.
class TSyncService final : public TInterfaced<ISyncService> {
public:
    explicit TSyncService(THostGlobalAccess* global);

    ComPtr<IErrorInfo> GetErrorInfo() override { return error_; }
    // XZQHDM of the current agent; empty when there is none.
    std::string GetRegionCode() override;
    // The "SyncOff" setting.
    bool IsSyncOff() override;
    // Adds one TBBGRZ row: KJYWRID, BM = table, CZLX "UPDATE", CJSJ the
    // clock's "yyyy-mm-dd hh:nn:ss.zzz" and NR a JSON object of the
    // arguments {"table","djxh","keyValue","keyColumn","swdjzh","kjywrid"}.
    // With synchronisation off nothing is written and the answer is 0.
    // 0, or -1 with the reason in the error record.
    int32_t AppendChangeRecord(const std::string& table, const std::string& djxh, const std::string& keyValue,
                               const std::string& keyColumn, const std::string& swdjzh, int32_t kjywrid) override;

private:
    THostGlobalAccess* global_;
    ComPtr<THostErrorInfo> error_;
};

}  // namespace taxdecl::host
