// The global-access service: holds the host's core services and hands
// them out. Services not built yet answer empty.
#pragma once

#include "frame/f_GlobalIntf.h"

namespace taxdecl::host {

// The fields are public because the registration functions fill them, as RegisterCoreServices
// does; until then a getter answers an empty pointer. Each getter returns a ComPtr, so the caller
// holds a reference of its own.
class THostGlobalAccess final : public TInterfaced<IGlobalAccess> {
public:
    ComPtr<IUserInterface> GetUserInterface() override { return ui; }
    ComPtr<IDBMechanism> GetDB() override { return db; }
    ComPtr<IBaseFuncs> GetBaseFuncs() override { return baseFuncs; }
    ComPtr<ISyncService> GetSyncService() override { return sync; }
    // Has no field of its own: the current agent is asked from agents at each call, so a result is
    // not to be kept across a change of agent.
    ComPtr<IKjywrInfo> GetKjywrInfo() override;
    ComPtr<IApplication> GetApplication() override { return application; }
    ComPtr<ISysConfig> GetSysConfig() override { return config; }
    ComPtr<IDeclareInfoService> GetDeclareInfoService() override { return declareInfo; }
    ComPtr<INetManager> GetNetManager() override { return net; }
    ComPtr<ICAManager> GetCAManager() override { return ca; }
    // Read from config at each call; "" when no configuration is set.
    std::string GetConfigFileKey() override;
    std::string GetBureauCipherParam() override;

    ComPtr<IUserInterface> ui;
    ComPtr<IDBMechanism> db;
    ComPtr<IBaseFuncs> baseFuncs;
    ComPtr<ISyncService> sync;
    ComPtr<IKjywrInfoManager> agents;
    ComPtr<IApplication> application;
    ComPtr<ISysConfig> config;
    ComPtr<IDeclareInfoService> declareInfo;
    ComPtr<INetManager> net;
    ComPtr<ICAManager> ca;
};

}  // namespace taxdecl::host
