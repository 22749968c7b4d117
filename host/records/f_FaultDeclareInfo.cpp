/*
 * Puts a wrapper around a declaration-information service that makes chosen create, store and
 * delete calls fail. Each of these overrides first asks hit, then either forwards the call or
 * records an error and returns its failure value.
 */
#include "host/records/f_FaultDeclareInfo.h"

#include <utility>

#include "host/records/f_DeclareInfoWrapper.h"

namespace taxdecl::host {
namespace {

class TFaultDeclareInfoService final : public TDeclareInfoServiceWrapper {
public:
    TFaultDeclareInfoService(ComPtr<IDeclareInfoService> inner, TDeclareInfoFaultPlan* plan)
        : TDeclareInfoServiceWrapper(std::move(inner)), plan_(plan) {}

    ComPtr<IDeclareInfo> GetOrCreateDeclareInfo(const std::string& sdyf, const std::string& bblb) override {
        if (!hit(&TDeclareInfoFaultPlan::creates, &TDeclareInfoFaultPlan::failCreateAt))
            return inner_->GetOrCreateDeclareInfo(sdyf, bblb);
        injected();
        return {};
    }
    int32_t StoreDeclareInfo(IDeclareInfo* info, bool force, int32_t arg) override {
        if (!hit(&TDeclareInfoFaultPlan::stores, &TDeclareInfoFaultPlan::failStoreAt))
            return inner_->StoreDeclareInfo(info, force, arg);
        injected();
        return -1;
    }
    int32_t DeleteDeclareInfo(IDeclareInfo* info, bool withDetail, int32_t arg) override {
        if (!hit(&TDeclareInfoFaultPlan::deletes, &TDeclareInfoFaultPlan::failDeleteAt))
            return inner_->DeleteDeclareInfo(info, withDetail, arg);
        injected();
        return -1;
    }

private:
    // The member pointers pick the counter and the threshold of one kind of call, so creates,
    // stores and deletes are counted apart.
    bool hit(int64_t TDeclareInfoFaultPlan::*count, int64_t TDeclareInfoFaultPlan::*failAt) {
        return FaultHit(plan_, count, failAt);
    }
    void injected() {
        // Writes to the wrapped service's record, the one callers get from the wrapper. Without a
        // record the call still fails, but leaves no text.
        if (auto error = inner_->GetErrorInfo()) error->SetError(1, InjectedFault);
    }

    // Not owned.
    TDeclareInfoFaultPlan* plan_;
};

}  // namespace

ComPtr<IDeclareInfoService> MakeFaultDeclareInfoService(ComPtr<IDeclareInfoService> inner,
                                                        TDeclareInfoFaultPlan* plan) {
    // The wrapper would dereference an empty service on its first forwarded call, so none is made.
    if (!inner) return {};
    return MakeCom<TFaultDeclareInfoService>(std::move(inner), plan);
}

}  // namespace taxdecl::host
