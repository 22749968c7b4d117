/*
 * Records table changes for synchronisation and answers the region code and the off switch through
 * the host's global access. Both lookups swallow exceptions: a region that cannot be read is
 * empty, and a switch that cannot be read counts as synchronisation being on. AppendChangeRecord
 * consults the switch first, then packs its arguments into JSON and inserts one row.
 */
#include "host/sync/f_SyncService.h"

#include <exception>
#include <nlohmann/json.hpp>

#include "frame/f_Clock.h"
#include "host/config/f_HostSettingKeys.h"
#include "host/db/f_Statements.h"

namespace taxdecl::host {

TSyncService::TSyncService(THostGlobalAccess* global) : global_(global), error_(MakeCom<THostErrorInfo>()) {}

std::string TSyncService::GetRegionCode() {
    try {
        auto agent = global_ ? global_->GetKjywrInfo() : ComPtr<IKjywrInfo>();
        return agent ? agent->GetValue("XZQHDM") : std::string();
    } catch (const std::exception&) {
        return {};
    }
}

bool TSyncService::IsSyncOff() {
    try {
        auto config = global_ ? global_->GetSysConfig() : ComPtr<ISysConfig>();
        return config && config->GetBoolean(hostsetting::SyncOff, false);
    } catch (const std::exception&) {
        return false;
    }
}

int32_t TSyncService::AppendChangeRecord(const std::string& table, const std::string& djxh,
                                         const std::string& keyValue, const std::string& keyColumn,
                                         const std::string& swdjzh, int32_t kjywrid) {
    error_->Clear();
    try {
        // Checked before the database, so with synchronisation off a missing database is no error.
        // The caller cannot tell this 0 from that of a written row.
        if (IsSyncOff()) return 0;
        auto db = global_ ? global_->GetDB() : ComPtr<IDBMechanism>();
        if (!db) {
            error_->SetError(1, "记录同步变更出错：no database");
            return -1;
        }
        // The ordered variant keeps the keys in the sequence written here; the default json type
        // would sort them by name.
        nlohmann::ordered_json nr = {{"table", table},     {"djxh", djxh},     {"keyValue", keyValue},
                                     {"keyColumn", keyColumn}, {"swdjzh", swdjzh}, {"kjywrid", kjywrid}};
        auto bind = [&](IDBParams& p) {
            p.SetParamInteger("KJYWRID", kjywrid);
            p.SetParamText("BM", table);
            p.SetParamText("CZLX", "UPDATE");
            // Text that is not UTF-8 is kept readable rather than refused.
            p.SetParamText("NR", nr.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
            p.SetParamText("CJSJ", clock::Now().Format("yyyy-mm-dd hh:nn:ss.zzz"));
        };
        std::string error;
        // Any result from 0 up counts as success; a negative one is reported with the text left in
        // error.
        if (RunCommand(db.get(),
                       "INSERT INTO TBBGRZ (KJYWRID, BM, CZLX, NR, CJSJ) VALUES (:KJYWRID, :BM, :CZLX, :NR, :CJSJ)",
                       bind, error) >= 0)
            return 0;
        error_->SetError(1, "记录同步变更出错：" + error);
        return -1;
    } catch (const std::exception& e) {
        error_->SetError(1, std::string("记录同步变更出错：") + e.what());
        return -1;
    }
}

}  // namespace taxdecl::host
