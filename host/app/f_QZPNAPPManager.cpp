#include "host/app/f_QZPNAPPManager.h"

#include <exception>

#include "frame/f_Clock.h"
#include "host/config/f_HostErrorInfo.h"

namespace taxdecl::host {

TQZPNAPPManager::TQZPNAPPManager(ComPtr<IGlobalAccess> global)
    : global_(std::move(global)), error_(MakeCom<THostErrorInfo>()) {}

int32_t TQZPNAPPManager::SendSBInfo(const std::string& context) {
    error_->Clear();
    try {
        auto sync = global_ ? global_->GetSyncService() : ComPtr<ISyncService>();
        if (sync && sync->IsSyncOff()) return 1;
        auto db = global_ ? global_->GetDB() : ComPtr<IDBMechanism>();
        if (!db) {
            error_->SetError(1, "发送申报信息到APP失败：没有可用的数据库。");
            return -1;
        }
        auto agent = global_->GetKjywrInfo();
        auto cmd = db->NewCommand("INSERT INTO TZFSX (KJYWRID, NR, FSSJ) VALUES (:KJYWRID, :NR, :FSSJ)");
        if (!cmd) {
            error_->SetError(1, "发送申报信息到APP失败：" + db->LastError());
            return -1;
        }
        cmd->SetParamInteger("KJYWRID", agent && agent->IsValid() ? agent->GetKJYWRID() : 0);
        cmd->SetParamText("NR", context);
        cmd->SetParamText("FSSJ", clock::Now().Format("yyyy-mm-dd hh:nn:ss"));
        if (!cmd->Execute()) {
            error_->SetError(1, "发送申报信息到APP失败：" + cmd->LastError());
            return -1;
        }
        return 0;
    } catch (const std::exception& e) {
        error_->SetError(1, std::string("发送申报信息到APP失败：") + e.what());
        return -1;
    }
}

}  // namespace taxdecl::host
