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
    std::string dbPath;   // the SQLite file (created when missing); default: DefaultDatabasePath()
    // Given: config/, work/, media/, log/ and tmp/ all live here (a self-
    // contained folder, as tests use). Empty: the database's folder holds
    // config/, work/ and media/, the log goes to the user's state folder,
    // temporary files to a private folder under $TMPDIR.
    std::string dataDir;
    std::string workDir;  // generated files; default: the WorkDir setting, else <data>/work/
    bool publish = true;  // publish the entry table for the library
    // Only an existing database is opened and nothing is created: no
    // folders, no log file (an existing one is written), no configuration files.
    bool readOnly = false;
};

// The folders of the user's files, by the XDG base directories: relative
// values are ignored as the standard says; $TAXDECL_HOME puts data and log
// in one folder. Each answers "" with error when it needs $HOME and there
// is none (or it is relative).
struct TUserFolders {
    std::string data;   // $TAXDECL_HOME, else $XDG_DATA_HOME/taxdecl/, else ~/.local/share/taxdecl/
    std::string state;  // $TAXDECL_HOME/log/, else $XDG_STATE_HOME/taxdecl/, else ~/.local/state/taxdecl/
    std::string temp;   // $TMPDIR (absolute), else /tmp/
};
bool UserFolders(TUserFolders& folders, std::string& error);

// The user's data folder (see TUserFolders); "" when there is no $HOME.
std::string DefaultDataDir();
// $TAXDECL_DB, else DefaultDataDir()/taxdecl.db; "" when there is no $HOME.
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
    // The log file; "" when a read-only host found none.
    const std::string& LogPath() const { return logPath_; }
    // This host's folder of temporary files (removed when the host closes
    // when it made it).
    const std::string& TempDir() const { return tempDir_; }
    // The folders of generated files, media packages and printed pages, by the options
    // and settings; shown, not created.
    std::string WorkDir() const;
    std::string MediaDir() const;
    std::string PrintDir() const;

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
    std::string dbPath_, dataDir_, logPath_, tempDir_;
    bool ownsTempDir_ = false;
    ComPtr<THostDebugger> debugger_;
    ComPtr<THostServiceFactory> factory_;
    ComPtr<IDBMechanism> db_;
    ComPtr<THostGlobalAccess> global_;
    TSysConfig* config_ = nullptr;  // owned by global_
    bool published_ = false;
};

}  // namespace taxdecl::host
