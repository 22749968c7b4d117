/*
 * Answers questions about the current operator by querying the database on each call and caching
 * nothing. The name, phone and address getters go through one helper that differs only in the
 * column it selects, while position codes come from a dictionary table. These reads clear the
 * error record first, so empty text with a clear record means no value, and empty text with a code
 * means the read failed.
 */
#include "host/sidefile/f_CZYManager.h"

#include <exception>

#include "host/config/f_HostErrorInfo.h"
#include "host/config/f_HostSettingKeys.h"
#include "host/db/f_Statements.h"

namespace taxdecl::host {

TCZYManager::TCZYManager(ComPtr<IGlobalAccess> global)
    : global_(std::move(global)), error_(MakeCom<THostErrorInfo>()) {}

// A missing configuration or an exception reads as mode 0, and the error record is not touched.
int32_t TCZYManager::GetMode() {
    try {
        auto config = global_ ? global_->GetSysConfig() : ComPtr<ISysConfig>();
        return config ? static_cast<int32_t>(config->GetInteger(hostsetting::CZYMode, 0)) : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

// The column name is joined into the SQL, so callers must pass a fixed name and no outside text.
std::string TCZYManager::current(const char* column) {
    error_->Clear();
    // Of several operators marked current the first stored one counts.
    const std::string sql = std::string("SELECT ") + column + " FROM CZYXX WHERE SFDQ = 1 ORDER BY CZYID LIMIT 1";
    std::string value, message;
    auto read = [&](IQuery& q) { value = q.Eof() || q.IsNull(0) ? std::string() : q.AsString(0); };
    if (ReadHostDB(global_.get(), sql, nullptr, read, "读取操作员信息失败：", message)) return value;
    error_->SetError(1, message);
    return {};
}

std::string TCZYManager::GetPositionCode(const std::string& positionName) {
    error_->Clear();
    std::string value, message;
    auto read = [&](IQuery& q) {
        if (q.Eof()) return;
        value = q.IsNull(0) ? std::string() : q.AsString(0);
        // A row with SWJGDM "" and DM "07" answers "07"; a null SWJGDM takes the same path.
        if (value.empty()) value = q.AsString(1);
    };
    if (ReadHostDB(global_.get(), "SELECT SWJGDM, DM FROM DM_GW WHERE MC = :MC ORDER BY rowid LIMIT 1",
                   [&](IDBParams& p) { p.SetParamText("MC", positionName); }, read, "读取岗位代码失败：", message))
        return value;
    error_->SetError(1, message);
    return {};
}

}  // namespace taxdecl::host
