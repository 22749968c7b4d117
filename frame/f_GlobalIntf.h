// The global-access service: the door to the host's core services.
#pragma once

#include <string>

#include "frame/f_BaseFuncIntf.h"
#include "frame/f_DBIntf.h"
#include "frame/f_DeclareInfoIntf.h"
#include "frame/f_Interface.h"
#include "frame/f_KjywrIntf.h"
#include "frame/f_ManagerIntf.h"
#include "frame/f_SysConfigIntf.h"
#include "frame/f_UIIntf.h"

namespace taxdecl {

struct IGlobalAccess : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{5C139B2E-E55D-406F-918F-31B4A9740291}");
    virtual ComPtr<IUserInterface> GetUserInterface() = 0;
    virtual ComPtr<IDBMechanism> GetDB() = 0;
    virtual ComPtr<IBaseFuncs> GetBaseFuncs() = 0;
    virtual ComPtr<ISyncService> GetSyncService() = 0;
    // The current withholding agent (empty information when none).
    virtual ComPtr<IKjywrInfo> GetKjywrInfo() = 0;
    virtual ComPtr<IApplication> GetApplication() = 0;
    virtual ComPtr<ISysConfig> GetSysConfig() = 0;
    virtual ComPtr<IDeclareInfoService> GetDeclareInfoService() = 0;
    virtual ComPtr<INetManager> GetNetManager() = 0;
    virtual ComPtr<ICAManager> GetCAManager() = 0;
    // The key text for deciphering the shipped configuration files.
    virtual std::string GetConfigFileKey() = 0;
    // The parameter text of the bureau cipher.
    virtual std::string GetBureauCipherParam() = 0;
};

}  // namespace taxdecl
