// The reference host: opens the database, builds every host service,
// registers them in the root factory and publishes the entry table the
// library finds when it is loaded. One published host per process.
#pragma once

#include <memory>
#include <string>

#include "frame/f_DBIntf.h"
#include "host/core/f_Debugger.h"
#include "frame/f_GlobalIntf.h"
#include "host/core/f_ServiceFactory.h"

namespace taxdecl::host {

class TSysConfig;
class THostGlobalAccess;

struct THostOptions {
    std::string dbPath;   // the SQLite file (created when missing)
    std::string dataDir;  // log/ and tmp/ live here; default: the database's folder
    std::string workDir;  // generated files; default: the WorkDir setting, else dataDir/work/
    bool publish = true;  // publish the entry table for the library
};

// The user's data folder: $TAXDECL_HOME, else $XDG_DATA_HOME/taxdecl,
// else ~/.local/share/taxdecl.
std::string DefaultDataDir();
// $TAXDECL_DB, else DefaultDataDir()/taxdecl.db.
std::string DefaultDatabasePath();

class THost {
public:
    static std::unique_ptr<THost> Open(const THostOptions& options, std::string& error);
    ~THost();
    THost(const THost&) = delete;
    THost& operator=(const THost&) = delete;

    THostServiceFactory* Factory() const { return factory_.get(); }
    ComPtr<IGlobalAccess> Global() const;
    ComPtr<IDBMechanism> DB() const { return db_; }
    TSysConfig* Config() const { return config_; }
    THostDebugger* Debugger() const { return debugger_.get(); }
    const std::string& DataDir() const { return dataDir_; }
    const std::string& DatabasePath() const { return dbPath_; }

    // Put another implementation in place of a service the global-access
    // service hands out (a fault-injecting wrapper, a scripted double), for
    // the library and the host's own services alike; each answers the one
    // that was in place, to be put back. Services the host built before
    // keep what they were given: the agent manager and the settings keep
    // the real database.
    ComPtr<IDBMechanism> ReplaceDB(ComPtr<IDBMechanism> db);
    ComPtr<IBaseFuncs> ReplaceBaseFuncs(ComPtr<IBaseFuncs> baseFuncs);
    ComPtr<INetManager> ReplaceNetManager(ComPtr<INetManager> net);
    ComPtr<ICAManager> ReplaceCAManager(ComPtr<ICAManager> ca);
    ComPtr<IDeclareInfoService> ReplaceDeclareInfoService(ComPtr<IDeclareInfoService> service);

    void Publish();
    void Unpublish();
    bool Published() const { return published_; }

private:
    THost() = default;
    std::string dbPath_, dataDir_;
    ComPtr<THostDebugger> debugger_;
    ComPtr<THostServiceFactory> factory_;
    ComPtr<IDBMechanism> db_;
    ComPtr<THostGlobalAccess> global_;
    TSysConfig* config_ = nullptr;  // owned by global_
    bool published_ = false;
};

}  // namespace taxdecl::host
