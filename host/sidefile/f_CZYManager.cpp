#include "host/sidefile/f_CZYManager.h"

#include <exception>

#include "host/config/f_HostErrorInfo.h"
#include "host/config/f_HostSettingKeys.h"

namespace taxdecl::host {

TCZYManager::TCZYManager(ComPtr<IGlobalAccess> global)
    : global_(std::move(global)), error_(MakeCom<THostErrorInfo>()) {}

int32_t TCZYManager::GetMode() {
    try {
        auto config = global_ ? global_->GetSysConfig() : ComPtr<ISysConfig>();
        return config ? static_cast<int32_t>(config->GetInteger(hostsetting::CZYMode, 0)) : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

std::string TCZYManager::current(const char* column) {
    error_->Clear();
    try {
        auto db = global_ ? global_->GetDB() : ComPtr<IDBMechanism>();
        if (!db) {
            error_->SetError(1, "没有可用的数据库。");
            return {};
        }
        // Of several operators marked current the first stored one counts.
        auto q = db->NewQuery(std::string("SELECT ") + column +
                              " FROM CZYXX WHERE SFDQ = 1 ORDER BY CZYID LIMIT 1");
        if (!q) {
            error_->SetError(1, "读取操作员信息失败：" + db->LastError());
            return {};
        }
        if (!q->Open()) {
            error_->SetError(1, "读取操作员信息失败：" + q->LastError());
            return {};
        }
        return q->Eof() || q->IsNull(0) ? std::string() : q->AsString(0);
    } catch (const std::exception& e) {
        error_->SetError(1, std::string("读取操作员信息失败：") + e.what());
        return {};
    }
}

std::string TCZYManager::GetPositionCode(const std::string& positionName) {
    error_->Clear();
    try {
        auto db = global_ ? global_->GetDB() : ComPtr<IDBMechanism>();
        if (!db) {
            error_->SetError(1, "没有可用的数据库。");
            return {};
        }
        auto q = db->NewQuery("SELECT SWJGDM, DM FROM DM_GW WHERE MC = :MC ORDER BY rowid LIMIT 1");
        if (!q) {
            error_->SetError(1, "读取岗位代码失败：" + db->LastError());
            return {};
        }
        q->SetParamText("MC", positionName);
        if (!q->Open()) {
            error_->SetError(1, "读取岗位代码失败：" + q->LastError());
            return {};
        }
        if (q->Eof()) return {};
        std::string code = q->IsNull(0) ? std::string() : q->AsString(0);
        return code.empty() ? q->AsString(1) : code;
    } catch (const std::exception& e) {
        error_->SetError(1, std::string("读取岗位代码失败：") + e.what());
        return {};
    }
}

}  // namespace taxdecl::host
