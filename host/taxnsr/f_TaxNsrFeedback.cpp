// What the authority's feedback changes in the taxpayers: registrations
// that an accepted declaration carried, and identification numbers the
// authority assigned.
#include <exception>

#include "host/taxnsr/f_TaxNsrManager.h"

namespace taxdecl::host {

// Clears DJBZ for the agent's taxpayers that carry this number in DJWYSBH, as the numbering
// methods stored it. Accepting the same number again finds no row with DJBZ = 1 and still returns
// 0.
int32_t TTaxNsrManager::AcceptDeclareNumber(const std::string& wysbh, int32_t) {
    error_->Clear();
    try {
        auto agent = global_ ? global_->GetKjywrInfo() : ComPtr<IKjywrInfo>();
        auto db = global_ ? global_->GetDB() : ComPtr<IDBMechanism>();
        if (!agent || !db) {
            error_->SetError(1, "记录纳税人登记结果失败：没有可用的数据库或扣缴义务人。");
            return -1;
        }
        // An empty number names no declaration: nothing was sent with it.
        if (wysbh.empty()) return 0;
        auto cmd = db->NewCommand(
            "UPDATE NSRJCXXZB SET DJBZ = 0 WHERE KJYWRID = :KJYWRID AND DJBZ = 1 AND DJWYSBH = :WYSBH");
        cmd->SetParamInteger("KJYWRID", agent->GetKJYWRID());
        cmd->SetParamText("WYSBH", wysbh);
        if (!cmd->Execute()) {
            error_->SetError(1, "记录纳税人登记结果失败：" + cmd->LastError());
            return -1;
        }
        // DJBZ is held in memory, so the cached taxpayers are dropped once a row has changed;
        // otherwise the cache stays.
        if (cmd->RowsAffected() > 0) Reload();
        return 0;
    } catch (const std::exception& e) {
        error_->SetError(1, std::string("记录纳税人登记结果失败：") + e.what());
        return -1;
    }
}

// Returns 0 when a row was changed, 1 when no taxpayer has this ZZLX and ZZHM, and -1 on failure
// with the error set.
int32_t TTaxNsrManager::UpdateNSRSBH(const std::string& zzlx, const std::string& zzhm, const std::string& nsrsbh) {
    error_->Clear();
    try {
        auto agent = global_ ? global_->GetKjywrInfo() : ComPtr<IKjywrInfo>();
        auto db = global_ ? global_->GetDB() : ComPtr<IDBMechanism>();
        if (!agent || !db) {
            error_->SetError(1, "更新纳税人识别号失败：没有可用的数据库或扣缴义务人。");
            return -1;
        }
        // Empty values could match rows stored without them, so they count as not found and no
        // update is run.
        if (zzlx.empty() || zzhm.empty()) return 1;
        auto cmd = db->NewCommand(
            "UPDATE NSRJCXXZB SET NSRSBH = :NSRSBH WHERE KJYWRID = :KJYWRID AND ZZLX = :ZZLX AND ZZHM = :ZZHM");
        cmd->SetParamText("NSRSBH", nsrsbh);
        cmd->SetParamInteger("KJYWRID", agent->GetKJYWRID());
        cmd->SetParamText("ZZLX", zzlx);
        cmd->SetParamText("ZZHM", zzhm);
        if (!cmd->Execute()) {
            error_->SetError(1, "更新纳税人识别号失败：" + cmd->LastError());
            return -1;
        }
        if (cmd->RowsAffected() == 0) return 1;
        // The held taxpayers carry the old NSRSBH. Those already handed out keep it; the next load
        // reads the new one.
        Reload();
        return 0;
    } catch (const std::exception& e) {
        error_->SetError(1, std::string("更新纳税人识别号失败：") + e.what());
        return -1;
    }
}

}  // namespace taxdecl::host
