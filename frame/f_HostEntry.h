// How the host publishes its entry table to the library: a process-wide
// class registry standing in for the platform's window classes. The host
// process exports the three C functions below; the library resolves
// TaxHost_GetClassInfo with dlsym(RTLD_DEFAULT) when it is loaded.
#pragma once

#include "frame/f_ServiceIntf.h"

namespace taxdecl {

constexpr const char* ServiceLibraryClassName = "_com.palimox.servcie.servicelibraryclass";

// Entry 0: the root factory, with one reference for the caller.
using THostGetRootFunc = IServiceFactory* (*)();
// Entry 1: the host's unload notification.
using THostUnloadFunc = void (*)();

struct THostEntryTable {
    THostGetRootFunc GetRoot;
    THostUnloadFunc Unload;
};

}  // namespace taxdecl

extern "C" {
// Registers a class with its procedure value (here: the entry table's
// address). Returns 0, or -1 when the name is taken or empty.
int TaxHost_RegisterClass(const char* className, const void* procedure);
int TaxHost_UnregisterClass(const char* className);
// Copies the class's procedure value into *procedure and returns 1, or
// returns 0 when no class of that name is registered. The instance handle
// of the asking module is accepted for the platform's sake and not used.
int TaxHost_GetClassInfo(const void* instance, const char* className, const void** procedure);
}

// What the library looks up; kept here so both sides spell it alike.
#define TAXHOST_GETCLASSINFO_SYMBOL "TaxHost_GetClassInfo"
