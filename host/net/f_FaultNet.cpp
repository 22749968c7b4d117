/*
 * Puts a layer in front of two host services that makes chosen calls fail and passes the rest on.
 * Each factory wraps a service in a class derived from a forwarding wrapper, which overrides only
 * what an injected failure changes. Both classes work on the plan the caller passes in, so it can
 * be read while the run goes on.
 */
#include "host/net/f_FaultNet.h"

#include <utility>

#include "host/net/f_NetWrapper.h"

namespace taxdecl::host {
namespace {

class TFaultNetManager final : public TNetManagerWrapper {
public:
    TFaultNetManager(ComPtr<INetManager> inner, TNetFaultPlan* plan)
        : TNetManagerWrapper(std::move(inner)), plan_(plan) {}

    int32_t Send(INetRequest* request) override {
        // The result is kept because GetResponseFiles depends on how the latest Send ended.
        injected_ = FaultHit(plan_, &TNetFaultPlan::sends, &TNetFaultPlan::failSendAt);
        if (!injected_) return inner_->Send(request);
        if (auto error = inner_->GetErrorInfo()) error->SetError(plan_->sendResult, InjectedFault);
        return plan_->sendResult;
    }
    // An injected failure has no answer, so no files either.
    std::string GetResponseFiles() override { return injected_ ? std::string() : inner_->GetResponseFiles(); }

private:
    TNetFaultPlan* plan_;
    bool injected_ = false;
};

class TFaultCAManager final : public TCAManagerWrapper {
public:
    TFaultCAManager(ComPtr<ICAManager> inner, TNetFaultPlan* plan) : TCAManagerWrapper(std::move(inner)), plan_(plan) {}

    int32_t SaveSBFileToMedia(IStringList* paths, std::string& message) override {
        if (!FaultHit(plan_, &TNetFaultPlan::mediaSaves, &TNetFaultPlan::failMediaSaveAt))
            return inner_->SaveSBFileToMedia(paths, message);
        message = InjectedFault;
        if (auto error = inner_->GetErrorInfo()) error->SetError(1, InjectedFault);
        return -1;
    }

private:
    TNetFaultPlan* plan_;
};

}  // namespace

ComPtr<INetManager> MakeFaultNetManager(ComPtr<INetManager> inner, TNetFaultPlan* plan) {
    // A null service gives a null wrapper, so the overrides can use inner_ without testing it.
    if (!inner) return {};
    return MakeCom<TFaultNetManager>(std::move(inner), plan);
}

ComPtr<ICAManager> MakeFaultCAManager(ComPtr<ICAManager> inner, TNetFaultPlan* plan) {
    if (!inner) return {};
    return MakeCom<TFaultCAManager>(std::move(inner), plan);
}

}  // namespace taxdecl::host
