// What a family of host services needs to register itself when the host
// opens, and the registration function of each family (each defined in
// its own folder).
#pragma once

#include <string>

#include "frame/f_DBIntf.h"
#include "frame/f_SysConfigIntf.h"
#include "host/core/f_GlobalAccess.h"
#include "host/core/f_ServiceFactory.h"

namespace taxdecl::host {

struct THostContext {
    ComPtr<IDBMechanism> db;
    ComPtr<ISysConfig> config;
    THostServiceFactory* factory = nullptr;
    THostGlobalAccess* global = nullptr;  // fill its members for global-access services
    std::string dataDir;                  // ends with "/"
};

// host/records: the declaration-information service (global->declareInfo),
// cloud synchronisation (global->sync), the report-filling mode manager.
void RegisterDeclareServices(THostContext& ctx);
// host/report: taxpayers, report management with the item managers, code
// dictionaries (host classes created on first request).
void RegisterReportServices(THostContext& ctx);
// host/sidefile: the bureau's initialisation items, commercial health
// insurance and operators (host classes created on first request).
void RegisterSideFileServices(THostContext& ctx);
// host/jmxx: the tax-reduction manager (host class created on first request).
void RegisterJmxxServices(THostContext& ctx);
// host/net, host/media, host/app: the network manager and the media service
// (global->net, global->ca), the app-notification manager.
void RegisterDeclaringServices(THostContext& ctx);
// host/print: the report printer (an instance in the root factory).
void RegisterPrintServices(THostContext& ctx);

}  // namespace taxdecl::host
