/*
 * Puts one row per call into TZFSX and turns failures, std::exception included, into -1 with a
 * message, so that callers need only check the result.
 */
#include "host/app/f_QZPNAPPManager.h"

#include <exception>

#include "frame/f_Clock.h"
#include "host/config/f_HostErrorInfo.h"
#include "host/db/f_Statements.h"

namespace taxdecl::host {

TQZPNAPPManager::TQZPNAPPManager(ComPtr<IGlobalAccess> global)
    : global_(std::move(global)), error_(MakeCom<THostErrorInfo>()) {}

int32_t TQZPNAPPManager::SendSBInfo(const std::string& context) {
    error_->Clear();
    try {
        auto sync = global_ ? global_->GetSyncService() : ComPtr<ISyncService>();
        // Tested before the database is asked for, so switched-off synchronisation gives 1 even
        // without one. A missing service counts as switched on.
        if (sync && sync->IsSyncOff()) return 1;
        auto db = global_ ? global_->GetDB() : ComPtr<IDBMechanism>();
        if (!db) {
            error_->SetError(1, "发送申报信息到APP失败：没有可用的数据库。");
            return -1;
        }
        // global_ needs no test here: without it db would be empty and the method would have
        // returned.
        auto agent = global_->GetKjywrInfo();
        auto bind = [&](IDBParams& p) {
            p.SetParamInteger("KJYWRID", agent && agent->IsValid() ? agent->GetKJYWRID() : 0);
            p.SetParamText("NR", context);
            p.SetParamText("FSSJ", clock::Now().Format("yyyy-mm-dd hh:nn:ss"));
        };
        std::string error;
        const char* sql = "INSERT INTO TZFSX (KJYWRID, NR, FSSJ) VALUES (:KJYWRID, :NR, :FSSJ)";
        // Any result from 0 up counts as queued.
        if (RunCommand(db.get(), sql, bind, error) >= 0) return 0;
        error_->SetError(1, "发送申报信息到APP失败：" + error);
        return -1;
    } catch (const std::exception& e) {
        error_->SetError(1, std::string("发送申报信息到APP失败：") + e.what());
        return -1;
    }
}

}  // namespace taxdecl::host
