/*
 * Loads the stored type id and MD5 pairs of the current agent into a list the caller supplies.
 * Loading accepts only the concrete list class that NewItemList creates, since it needs that
 * class's own Clear and Add; a null list fails the same cast. Each load starts by clearing the
 * manager's error record.
 */
#include "host/sidefile/f_DKDJManager.h"

#include <exception>

#include "host/config/f_HostErrorInfo.h"

namespace taxdecl::host {

ComPtr<IDKDJItem> TDKDJItemList::Item(int32_t index) {
    if (index < 0 || index >= Count()) return {};
    return items_[static_cast<size_t>(index)];
}

TDKDJManager::TDKDJManager(ComPtr<IGlobalAccess> global)
    : global_(std::move(global)), error_(MakeCom<THostErrorInfo>()) {}

ComPtr<IDKDJItemList> TDKDJManager::NewItemList(int32_t) { return MakeCom<TDKDJItemList>(); }

int32_t TDKDJManager::LoadInitItems(IDKDJItemList* list, bool, int32_t) {
    error_->Clear();
    try {
        auto* target = dynamic_cast<TDKDJItemList*>(list);
        if (!target) {
            error_->SetError(1, "初始化信息列表无效。");
            return -1;
        }
        // Emptied before the database and agent checks, so a load that fails later leaves an empty
        // or partly filled list, not the former items.
        target->Clear();
        auto db = global_ ? global_->GetDB() : ComPtr<IDBMechanism>();
        if (!db) {
            error_->SetError(1, "没有可用的数据库。");
            return -1;
        }
        auto agent = global_->GetKjywrInfo();
        if (!agent || !agent->IsValid()) {
            error_->SetError(1, "没有当前扣缴义务人，无法读取局端初始化信息。");
            return -1;
        }
        auto q = db->NewQuery("SELECT LXID, MD5BM FROM DKDJCSHXX WHERE KJYWRID = :KJYWRID ORDER BY ID");
        if (!q) {
            error_->SetError(1, "读取局端初始化信息失败：" + db->LastError());
            return -1;
        }
        q->SetParamInteger("KJYWRID", agent->GetKJYWRID());
        if (!q->Open()) {
            error_->SetError(1, "读取局端初始化信息失败：" + q->LastError());
            return -1;
        }
        // A NULL code becomes an empty string, so the type is still listed and counted.
        for (; !q->Eof(); q->Next())
            target->Add(MakeCom<TDKDJItem>(q->AsString(0), q->IsNull(1) ? std::string() : q->AsString(1)));
        return target->Count();
    } catch (const std::exception& e) {
        error_->SetError(1, std::string("读取局端初始化信息失败：") + e.what());
        return -1;
    }
}

}  // namespace taxdecl::host
