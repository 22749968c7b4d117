#include "host/core/f_Host.h"

#include <cstdlib>
#include <filesystem>
#include <utility>

#include "frame/f_HostEntry.h"
#include "host/config/f_HostSettingKeys.h"
#include "host/config/f_SysConfig.h"
#include "host/core/f_ConfigFiles.h"
#include "host/core/f_GlobalAccess.h"
#include "host/core/f_HostServices.h"
#include "host/db/f_Schema.h"
#include "host/db/f_SqliteDB.h"

namespace fs = std::filesystem;

namespace taxdecl::host {
namespace {

THost* publishedHost = nullptr;

IServiceFactory* EntryGetRoot() {
    if (!publishedHost) return nullptr;
    return ComPtr<IServiceFactory>(publishedHost->Factory()).AddRefForCaller();
}

void EntryUnload() {}

const THostEntryTable entryTable = {&EntryGetRoot, &EntryUnload};

std::string WithSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

bool MakeDir(const std::string& dir, std::string& error) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        error = "cannot create folder " + dir + ": " + ec.message();
        return false;
    }
    return true;
}

}  // namespace

std::string DefaultDataDir() {
    if (const char* home = std::getenv("TAXDECL_HOME"); home && *home) return WithSlash(home);
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return WithSlash(xdg) + "taxdecl/";
    const char* home = std::getenv("HOME");
    return WithSlash(home && *home ? home : ".") + ".local/share/taxdecl/";
}

std::string DefaultDatabasePath() {
    if (const char* db = std::getenv("TAXDECL_DB"); db && *db) return db;
    return DefaultDataDir() + "taxdecl.db";
}

std::unique_ptr<THost> THost::Open(const THostOptions& options, std::string& error) {
    std::unique_ptr<THost> h(new THost);
    h->dbPath_ = options.dbPath.empty() ? DefaultDatabasePath() : options.dbPath;
    std::string dataDir = options.dataDir;
    if (dataDir.empty()) {
        fs::path parent = fs::absolute(h->dbPath_).parent_path();
        dataDir = parent.string();
    }
    h->dataDir_ = WithSlash(dataDir);
    if (!MakeDir(h->dataDir_ + "log", error) || !MakeDir(h->dataDir_ + "tmp", error)) return nullptr;

    h->db_ = OpenSqliteDatabase(h->dbPath_, error);
    if (!h->db_) return nullptr;
    if (EnsureSchema(h->db_.get(), error) != 0) return nullptr;

    auto config = MakeCom<TSysConfig>(h->db_);
    h->config_ = config.get();
    h->debugger_ =
        MakeCom<THostDebugger>(h->dataDir_ + "log/taxdecl.log", config->GetText(hostsetting::LogLevel, "info"));
    for (const auto& def : KnownSettings())
        if (def.Secret) h->debugger_->AddSecret(config->GetText(def.Key, def.Default));

    h->factory_ = MakeCom<THostServiceFactory>(h->debugger_);
    h->global_ = MakeCom<THostGlobalAccess>();
    THostContext ctx;
    ctx.db = h->db_;
    ctx.config = config;
    ctx.factory = h->factory_.get();
    ctx.global = h->global_.get();
    ctx.dataDir = h->dataDir_;
    ctx.workDir = options.workDir;
    for (const auto& family : HostServiceFamilies()) family.Register(ctx);
    InstallConfigFiles(ctx);

    if (options.publish) h->Publish();
    return h;
}

THost::~THost() {
    Unpublish();
    if (factory_) factory_->ReleaseAll();
}

ComPtr<IGlobalAccess> THost::Global() const { return global_; }

ComPtr<IDBMechanism> THost::ReplaceDB(ComPtr<IDBMechanism> db) {
    auto old = std::exchange(db_, db);
    if (global_) global_->db = std::move(db);
    return old;
}

ComPtr<IBaseFuncs> THost::ReplaceBaseFuncs(ComPtr<IBaseFuncs> baseFuncs) {
    return std::exchange(global_->baseFuncs, std::move(baseFuncs));
}

ComPtr<INetManager> THost::ReplaceNetManager(ComPtr<INetManager> net) {
    return std::exchange(global_->net, std::move(net));
}

ComPtr<ICAManager> THost::ReplaceCAManager(ComPtr<ICAManager> ca) { return std::exchange(global_->ca, std::move(ca)); }

ComPtr<IDeclareInfoService> THost::ReplaceDeclareInfoService(ComPtr<IDeclareInfoService> service) {
    return std::exchange(global_->declareInfo, std::move(service));
}

void THost::Publish() {
    if (published_) return;
    if (publishedHost && publishedHost != this) publishedHost->Unpublish();
    TaxHost_UnregisterClass(ServiceLibraryClassName);
    TaxHost_RegisterClass(ServiceLibraryClassName, &entryTable);
    publishedHost = this;
    published_ = true;
}

void THost::Unpublish() {
    if (!published_) return;
    TaxHost_UnregisterClass(ServiceLibraryClassName);
    if (publishedHost == this) publishedHost = nullptr;
    published_ = false;
}

}  // namespace taxdecl::host
