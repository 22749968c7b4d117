#include "host/report/f_TDHYManager.h"

#include "host/config/f_HostErrorInfo.h"
#include "host/db/f_Statements.h"

namespace taxdecl::host {
namespace {

class TTDHYItem final : public TInterfaced<ITaxTDHYItem> {
public:
    std::string GH;
    int32_t QSYFQ = 1, QSYFZ = 12, FTYFS = 0;
    Currency QTFY, SYJKBX, TXF;

    std::string GetGH() override { return GH; }
    int32_t GetQSYFQ() override { return QSYFQ; }
    int32_t GetQSYFZ() override { return QSYFZ; }
    Currency GetQTFY() override { return QTFY; }
    Currency GetSYJKBX() override { return SYJKBX; }
    Currency GetTXF() override { return TXF; }
    int32_t GetFTYFS() override { return FTYFS; }
};

int32_t clampInt(int64_t v) { return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

}  // namespace

TTDHYManager::TTDHYManager(ComPtr<IGlobalAccess> global, ComPtr<TItemManager> items)
    : global_(std::move(global)), items_(std::move(items)), error_(MakeCom<THostErrorInfo>()) {}

int32_t TTDHYManager::relay(int32_t result) {
    error_->Clear();
    auto inner = items_->GetErrorInfo();
    if (inner && inner->GetErrorCode() != 0) error_->SetError(inner->GetErrorCode(), inner->GetErrorMsg());
    return result;
}

int32_t TTDHYManager::LoadItems(IItemList* target, bool checkTaxpayer, IItemList* faulty, IProgressView* view,
                                int32_t arg1, int32_t arg2) {
    return relay(items_->LoadItems(target, checkTaxpayer, faulty, view, arg1, arg2));
}

int32_t TTDHYManager::ListNoIncomeTaxNsr(ITaxNsrList* list, bool first, IProgressView* view, const std::string& month) {
    return relay(items_->ListNoIncomeTaxNsr(list, first, view, month));
}

int32_t TTDHYManager::SaveItems(IItemList* items, const std::string& params, IProgressView* view) {
    return relay(items_->SaveItems(items, params, view));
}

int32_t TTDHYManager::LoadItemsByCondition(IItemList* target, IItemCondition* condition, IProgressView* view) {
    return relay(items_->LoadItemsByCondition(target, condition, view));
}

int32_t TTDHYManager::LoadTDHYItems(const std::string& month) {
    error_->Clear();
    loaded_.clear();
    auto bind = [&](IDBParams& p) {
        auto agent = global_->GetKjywrInfo();
        p.SetParamInteger("KJYWRID", agent ? agent->GetKJYWRID() : 0);
        p.SetParamText("SDYF", month);
    };
    std::vector<ComPtr<ITaxTDHYItem>> items;
    auto read = [&](IQuery& q) {
        for (; !q.Eof(); q.Next()) {
            auto item = MakeCom<TTDHYItem>();
            item->GH = q.IsNull(0) ? std::string() : q.AsString(0);
            item->QSYFQ = clampInt(q.AsInteger(1));
            item->QSYFZ = clampInt(q.AsInteger(2));
            item->QTFY = q.AsCurrency(3);
            item->SYJKBX = q.AsCurrency(4);
            item->TXF = q.AsCurrency(5);
            item->FTYFS = clampInt(q.AsInteger(6));
            items.push_back(ComPtr<ITaxTDHYItem>(item.get()));
        }
    };
    std::string message;
    if (!ReadHostDB(global_.get(),
                    "SELECT GH, QSYFQ, QSYFZ, QTFY, SYJKBX, TXF, FTYFS FROM TSHYGZXJB WHERE KJYWRID = :KJYWRID "
                    "AND SDYF = :SDYF AND CBBZ = 0 ORDER BY ID",
                    bind, read, "加载特定行业数据失败：", message)) {
        error_->SetError(1, message);
        return -1;
    }
    loaded_ = std::move(items);
    return 0;
}

ComPtr<IInterface> TTDHYManager::GetTDHYItem(int32_t index) {
    if (index < 0 || index >= GetTDHYCount()) return {};
    return ComPtr<IInterface>(loaded_[static_cast<size_t>(index)].get());
}

}  // namespace taxdecl::host
