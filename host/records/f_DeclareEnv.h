// What the records and summary lines handed out by the declaration-
// information service need of the host while that service lives. The
// service clears the pointers when it goes, so an object the caller keeps
// longer fails its queries cleanly instead of reaching a closed host.
#pragma once

#include <cstdint>
#include <memory>

#include "host/core/f_GlobalAccess.h"
#include "host/core/f_ServiceFactory.h"

namespace taxdecl::host {

struct TDeclareEnv {
    THostGlobalAccess* global = nullptr;
    THostServiceFactory* factory = nullptr;
    int32_t cbbz = 0;  // partition value of report rows in force

    // The database in service now (a test may have put a wrapper in place).
    ComPtr<IDBMechanism> DB() const { return global ? global->GetDB() : ComPtr<IDBMechanism>(); }
};

using TDeclareEnvPtr = std::shared_ptr<TDeclareEnv>;

}  // namespace taxdecl::host
