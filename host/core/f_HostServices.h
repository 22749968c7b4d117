// The host's services come in families. Each family is registered by one
// function in its lead folder when the host opens, in the order of
// HostServiceFamilies() (the core first: the others reach its services):
//
//   core        host/core, db, base, config, agent, ui   f_CoreServices.cpp
//   records     host/records, sync, fillmode             f_RecordServices.cpp
//   reports     host/report, taxnsr, dict                f_ReportServices.cpp
//   side files  host/sidefile, jmxx                      f_SideFileServices.cpp
//   declaring   host/net, media, app                     f_DeclaringServices.cpp
//   printing    host/print                               f_PrintServices.cpp
//   annual      host/annual                              f_12WServices.cpp
//
// A family either fills members of the global-access service (services the
// library reaches through IGlobalAccess) or registers host classes that the
// root factory creates by GUID on the first request.
#pragma once

#include <string>
#include <vector>

#include "frame/f_DBIntf.h"
#include "frame/f_SysConfigIntf.h"
#include "host/core/f_GlobalAccess.h"
#include "host/core/f_ServiceFactory.h"

namespace taxdecl::host {

// What a family needs to register itself.
struct THostContext {
    ComPtr<IDBMechanism> db;
    ComPtr<ISysConfig> config;
    THostServiceFactory* factory = nullptr;
    THostGlobalAccess* global = nullptr;  // fill its members for global-access services
    std::string dataDir;                  // ends with "/"
    std::string workDir;                  // the caller's work folder ("" = the setting or the default)
    std::string tempDir;                  // temporary files, ends with "/"
    bool readOnly = false;                // create no folders or files
};

struct THostServiceFamily {
    const char* name;
    void (*Register)(THostContext& ctx);
};

// Registers a host class whose every request makes a new T over the
// global-access service, handed out as its interface I.
template <class T, class I>
void RegisterPerRequest(THostContext& ctx) {
    ComPtr<IGlobalAccess> global(ctx.global);
    ctx.factory->RegisterHostClass(I::IID, [global] {
        return ComPtr<IInterface>(static_cast<I*>(MakeCom<T>(global).get()));
    });
}

// Every family, in registration order.
const std::vector<THostServiceFamily>& HostServiceFamilies();

// core: the database, the settings, the base functions, the application,
// the user interface and the withholding agents (global-access members),
// the global-access service itself, the error-record function and the
// agent manager (a host class).
void RegisterCoreServices(THostContext& ctx);
// records: the declaration-information service (global->declareInfo), cloud
// synchronisation (global->sync), the report-filling mode manager.
void RegisterRecordServices(THostContext& ctx);
// reports: taxpayers, report management with the item managers, code
// dictionaries (host classes).
void RegisterReportServices(THostContext& ctx);
// side files: the bureau's initialisation items, commercial health
// insurance, operators and tax reductions (host classes).
void RegisterSideFileServices(THostContext& ctx);
// declaring: the network manager and the media service (global->net,
// global->ca), the app-notification manager (a host class).
void RegisterDeclaringServices(THostContext& ctx);
// host/print: the report printer (an instance in the root factory).
void RegisterPrintServices(THostContext& ctx);
// annual: the annual report manager (a host class, one instance), under
// I12WDLReportManager and its base I12WReportManager.
void Register12WServices(THostContext& ctx);

}  // namespace taxdecl::host
