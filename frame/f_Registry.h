// The library-wide registry: the host's entry table, the init and final
// procedure lists, the service-class registrations and the library
// directory.
#pragma once

#include <string>

#include "frame/f_BusinessIntf.h"
#include "frame/f_ServiceIntf.h"

namespace taxdecl {

using TProc = void (*)();

// Both ignore a null or already listed procedure.
void RegisterInitProc(TProc proc);
void RegisterFinalProc(TProc proc);
int InitProcCount();
int FinalProcCount();

// Registers cls under the GUID's text in the host's named class list,
// replacing a class registered before. Nothing without a host.
void RegisterServiceClass(const TGUID& iid, const TServiceClass* cls);
void UnregisterServiceClass(const TGUID& iid);

// The directory part (with its separator) of the SERVICEDLL value.
std::string LibraryDirectory();
std::string ServiceLibraryParameter();

// The value of key in a ";"-separated KEY=value text: case-sensitive,
// first occurrence, up to the next ";", untrimmed; empty when absent.
std::string ParamValue(const std::string& params, const std::string& key);

bool HostPresent();
// The root factory, fetched anew through entry 0; empty without a host.
ComPtr<IServiceFactory> RootFactory();
// The host's named class list, fetched once and cached until unload.
ComPtr<INamedClassList> NamedClassList();

// Looks the host up (done when the library is loaded; tests that link the
// library statically call it after publishing their host).
void DiscoverHost();
// Releases the cached list, restores the saved application handle and
// clears the lists and texts, as at unload.
void ShutdownRegistry();

uint32_t ApplicationHandle();
uint32_t SavedApplicationHandle();

// The steps behind the exports, callable by tests that link the library
// statically.
void SetApplicationHandle(uint32_t handle);
void SetLibraryParameters(const std::string& params);
void RunInitProcs();
void RunFinalProcs();
// GetServiceClass behind the export: the class, or null with the
// "not registered" text (or an exception's message) in error.
const TServiceClass* LookupServiceClass(const std::string& name, std::string& error);
// Forgets everything fetched from the host (cached services, the class
// list) and looks the host up again; for tests that swap hosts.
void ResetHostCaches();
// Untracks and clears every cached service reference (f_HostAccess).
void ReleaseServiceCaches();

// Helper for service units: registers the unit's init and final procedure
// at load time.
struct TUnitRegistration {
    TUnitRegistration(TProc init, TProc final) {
        RegisterInitProc(init);
        RegisterFinalProc(final);
    }
};

}  // namespace taxdecl
