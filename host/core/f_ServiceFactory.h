// The host's root service factory: registered instances by GUID, the
// host's own creatable classes, named functions, tracked references.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>

#include "host/core/f_Lists.h"
#include "frame/f_ServiceIntf.h"

namespace taxdecl::host {

class THostServiceFactory final : public TInterfaced<IServiceFactory> {
public:
    using TCreator = std::function<ComPtr<IInterface>()>;

    THostServiceFactory(ComPtr<IDebugger> debugger);
    ~THostServiceFactory() override;

    ComPtr<IInterface> FindService(const TGUID& iid) override;
    bool CreateService(const std::string& guidText, ComPtr<IInterface>& out) override;
    ComPtr<IListService> GetListService() override { return lists_; }
    void RegisterService(const TGUID& iid, IInterface* instance) override;
    void TrackReference(void** var) override;
    void UntrackReference(void** var) override;
    void* GetFunction(const std::string& name) override;
    ComPtr<IConfigFileRegistry> GetConfigFileRegistry() override { return configFiles_; }
    ComPtr<IDebugger> GetDebugger() override { return debugger_; }
    // Puts another debugger (a recording one in tests) in place.
    void SetDebugger(ComPtr<IDebugger> debugger) { debugger_ = std::move(debugger); }

    // Host side: classes the host itself can create by GUID.
    void RegisterHostClass(const TGUID& iid, TCreator creator);
    void RegisterFunction(const std::string& name, void* fn) { functions_[name] = fn; }
    // Drops one registered instance (or all of them); every tracked
    // variable is cleared, since it may point into a dropped instance.
    void UnregisterService(const TGUID& iid);
    void ReleaseAll();
    ComPtr<INamedClassList> ServiceClasses();
    size_t TrackedCount() const { return tracked_.size(); }

private:
    void ClearTracked();
    ComPtr<IDebugger> debugger_;
    ComPtr<TListService> lists_;
    ComPtr<TConfigFileRegistry> configFiles_;
    std::map<std::string, ComPtr<IInterface>> services_;
    std::map<std::string, TCreator> classes_;
    std::map<std::string, void*> functions_;
    std::set<void**> tracked_;
};

}  // namespace taxdecl::host
