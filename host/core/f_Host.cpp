/*
 * Resolves the host's folders from the options and the environment, opens the database, and builds
 * the settings, debugger, root factory and global-access service over it. The service families
 * then register themselves through one shared context, and the entry table is published last if
 * asked for. An early failure answers null with the reason in error, and the destructor cleans up
 * what was already made. The process-wide publishedHost links a host to EntryGetRoot, which hands
 * its factory to the library.
 */
#include "host/core/f_Host.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "frame/f_HostEntry.h"
#include "host/base/f_PrivateFiles.h"
#include "host/config/f_Application.h"
#include "host/config/f_HostSettingKeys.h"
#include "host/config/f_SysConfig.h"
#include "host/core/f_ConfigFiles.h"
#include "host/core/f_GlobalAccess.h"
#include "host/core/f_HostServices.h"
#include "host/db/f_Schema.h"
#include "host/db/f_SqliteDB.h"
#include "host/media/f_CAManager.h"
#include "host/print/f_ReportPrinter.h"

namespace fs = std::filesystem;

namespace taxdecl::host {
namespace {

// Not owned. Publish sets it and Unpublish clears it, and since the destructor unpublishes too, it
// cannot outlive its host.
THost* publishedHost = nullptr;

// Answers null while no host is published. The temporary ComPtr gives up its own reference on
// return, so the caller receives one of its own.
IServiceFactory* EntryGetRoot() {
    if (!publishedHost) return nullptr;
    return ComPtr<IServiceFactory>(publishedHost->Factory()).AddRefForCaller();
}

void EntryUnload() {}

// Registered by address, so it has static storage and outlives each registration.
const THostEntryTable entryTable = {&EntryGetRoot, &EntryUnload};

// An empty name stays empty, so that an unset folder does not turn into the root "/". "/data"
// becomes "/data/", and "/data/" is left as it is.
std::string WithSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

bool MakeDir(const std::string& dir, std::string& error) {
    std::error_code ec;
    if (!MakePrivateDir(dir, ec)) {
        error = "不能创建文件夹 " + dir + ": " + ec.message();
        return false;
    }
    return true;
}

}  // namespace

namespace {

// An absolute path from the environment, else empty (the XDG rule for
// relative values).
std::string AbsoluteEnv(const char* name) {
    const char* v = std::getenv(name);
    // An unset, empty or relative value gives "": the first character of an empty string is the
    // terminator, not '/'.
    return v && *v == '/' ? WithSlash(v) : std::string();
}

}  // namespace

bool UserFolders(TUserFolders& folders, std::string& error) {
    folders = {};
    std::string tmp = AbsoluteEnv("TMPDIR");
    folders.temp = tmp.empty() ? "/tmp/" : tmp;
    // Taken as given, even when relative, and answered before $HOME is looked at, so a process
    // without $HOME can still run.
    if (const char* own = std::getenv("TAXDECL_HOME"); own && *own) {
        folders.data = WithSlash(own);
        folders.state = folders.data + "log/";
        return true;
    }
    std::string home = AbsoluteEnv("HOME");
    std::string data = AbsoluteEnv("XDG_DATA_HOME"), state = AbsoluteEnv("XDG_STATE_HOME");
    // $HOME is needed only to fill in for a missing XDG value. With HOME=/home/u and
    // XDG_DATA_HOME=/d, data is "/d/taxdecl/" and state is "/home/u/.local/state/taxdecl/".
    if (home.empty() && (data.empty() || state.empty())) {
        error = "没有设置 HOME（或它不是绝对路径），无法确定数据和日志文件夹；请设置 HOME，或 XDG_DATA_HOME 和 "
                "XDG_STATE_HOME，或 TAXDECL_HOME";
        return false;
    }
    folders.data = (data.empty() ? home + ".local/share/" : data) + "taxdecl/";
    folders.state = (state.empty() ? home + ".local/state/" : state) + "taxdecl/";
    return true;
}

std::string DefaultDataDir() {
    TUserFolders folders;
    std::string error;
    return UserFolders(folders, error) ? folders.data : std::string();
}

std::string DefaultDatabasePath() {
    // The variable is used unchanged and wins before any folder is worked out.
    if (const char* db = std::getenv("TAXDECL_DB"); db && *db) return db;
    std::string data = DefaultDataDir();
    return data.empty() ? std::string() : data + "taxdecl.db";
}

std::unique_ptr<THost> THost::Open(const THostOptions& options, std::string& error) {
    std::unique_ptr<THost> h(new THost);
    TUserFolders folders;
    std::string foldersError;
    // A failure here is kept, not reported yet: with both dbPath and dataDir given, the user's
    // folders are not needed at all.
    bool haveFolders = UserFolders(folders, foldersError);
    h->dbPath_ = options.dbPath.empty() ? DefaultDatabasePath() : options.dbPath;
    // The default path is empty only when UserFolders failed, so foldersError holds the reason.
    if (h->dbPath_.empty()) {
        error = foldersError;
        return nullptr;
    }
    std::error_code ec;
    if (options.readOnly && !fs::is_regular_file(h->dbPath_, ec)) {
        error = "数据库 " + h->dbPath_ + " 不存在";
        return nullptr;
    }
    // tempRoot stays empty when dataDir is given. Further down that selects the fixed tmp/ folder
    // instead of a freshly named one.
    std::string logDir, tempRoot;
    if (!options.dataDir.empty()) {
        h->dataDir_ = WithSlash(options.dataDir);
        logDir = h->dataDir_ + "log/";
        h->tempDir_ = h->dataDir_ + "tmp/";
    } else {
        if (!haveFolders) {
            error = foldersError;
            return nullptr;
        }
        // Made absolute first, so a bare "tax.db" gives the current directory and "/a/b/tax.db"
        // gives "/a/b/".
        h->dataDir_ = WithSlash(fs::absolute(h->dbPath_).parent_path().string());
        logDir = folders.state;
        tempRoot = folders.temp;
    }
    if (options.readOnly) {
        // Nothing is made: the log only when it is there, temporary files
        // only where the system keeps them.
        if (fs::is_regular_file(logDir + "taxdecl.log", ec)) h->logPath_ = logDir + "taxdecl.log";
        // With a given dataDir, tempDir_ keeps its tmp/ path, whether or not that folder exists.
        if (!tempRoot.empty()) h->tempDir_ = tempRoot;
    } else {
        // A new database may start a folder of its own.
        if (!MakeDir(h->dataDir_, error) || !MakeDir(logDir, error)) return nullptr;
        h->logPath_ = logDir + "taxdecl.log";
        if (tempRoot.empty()) {
            if (!MakeDir(h->tempDir_, error)) return nullptr;
        } else {
            // A private folder: other users cannot guess or plant names in it.
            std::string pattern = tempRoot + "taxdecl-XXXXXX";
            // mkdtemp replaces the six X characters in place and creates the folder for its owner
            // only, so pattern must be writable and holds the real name afterwards.
            if (!mkdtemp(pattern.data())) {
                error = "不能在 " + tempRoot + " 中创建临时文件夹: " + std::strerror(errno);
                return nullptr;
            }
            h->tempDir_ = pattern + "/";
            // Set only once mkdtemp has succeeded: the destructor deletes the whole folder, and
            // must not do so to a tmp/ under a given dataDir.
            h->ownsTempDir_ = true;
        }
    }

    // The database holds identities and secrets: its owner's alone (the
    // journal files take its mode).
    if (h->dbPath_ != ":memory:" && h->dbPath_.rfind("file:", 0) != 0) {
        std::error_code dbDirError;
        if (!options.readOnly) {
            // The database may lie outside dataDir_ when both are given, so its own folder is
            // prepared as well.
            MakePrivateDir(fs::absolute(h->dbPath_).parent_path().string(), dbDirError);
            MakePrivateFile(h->dbPath_);
        } else if (fs::is_regular_file(h->dbPath_, dbDirError)) {
            MakePrivateFile(h->dbPath_);  // only narrows the one that is there
        }
    }
    h->db_ = OpenSqliteDatabase(h->dbPath_, error);
    if (!h->db_) return nullptr;
    if (EnsureSchema(h->db_.get(), error) != 0) return nullptr;

    auto config = MakeCom<TSysConfig>(h->db_);
    // A bare pointer: the local reference keeps the settings alive during Open, and global_ has to
    // hold them afterwards.
    h->config_ = config.get();
    // Done before the debugger receives the path, so the file is already private when the first
    // line is written.
    if (!options.readOnly && !h->logPath_.empty()) MakePrivateFile(h->logPath_);
    h->debugger_ = MakeCom<THostDebugger>(h->logPath_, config->GetText(hostsetting::LogLevel, "info"));
    // The debugger learns the secret values before any family gets the chance to log through it.
    for (const auto& def : KnownSettings())
        if (def.Secret) h->debugger_->AddSecret(config->GetText(def.Key, def.Default));

    h->factory_ = MakeCom<THostServiceFactory>(h->debugger_);
    h->global_ = MakeCom<THostGlobalAccess>();
    THostContext ctx;
    ctx.db = h->db_;
    ctx.config = config;
    // The context holds plain pointers to the factory and the global-access service; the host's
    // own members keep both alive.
    ctx.factory = h->factory_.get();
    ctx.global = h->global_.get();
    ctx.dataDir = h->dataDir_;
    ctx.workDir = options.workDir;
    ctx.tempDir = h->tempDir_;
    ctx.readOnly = options.readOnly;
    for (const auto& family : HostServiceFamilies()) family.Register(ctx);
    InstallConfigFiles(ctx);

    // Last, so that the library cannot reach the root factory before the families have registered.
    if (options.publish) h->Publish();
    return h;
}

// The order matters. Unpublishing first stops EntryGetRoot from handing out a factory that is
// being emptied; the registered services then go while db_ and global_ still exist, and the
// temporary folder goes after them. factory_ is null when Open failed early.
THost::~THost() {
    Unpublish();
    if (factory_) factory_->ReleaseAll();
    if (ownsTempDir_) {
        std::error_code ec;
        fs::remove_all(tempDir_, ec);
    }
}

ComPtr<IGlobalAccess> THost::Global() const { return global_; }

std::string THost::WorkDir() const {
    // Answers "" when the application service in place is not the host's own class.
    auto* app = global_ ? dynamic_cast<TApplication*>(global_->application.get()) : nullptr;
    return app ? app->WorkDirectoryPath() : std::string();
}

std::string THost::PrintDir() const {
    // A short-lived printer works out the folder from the settings in place now, so a changed
    // setting shows at once.
    return MakeCom<TReportPrinter>(ComPtr<ISysConfig>(global_ ? global_->config : nullptr), dataDir_)->PrintDirectory();
}

std::string THost::MediaDir() const {
    return MakeCom<TCAManager>(ComPtr<ISysConfig>(global_ ? global_->config : nullptr), dataDir_)->MediaDirectory();
}

ComPtr<IDBMechanism> THost::ReplaceDB(ComPtr<IDBMechanism> db) {
    // db_ takes a copy and the global-access service takes the parameter itself, so both end up
    // with the same database.
    auto old = std::exchange(db_, db);
    if (global_) global_->db = std::move(db);
    return old;
}

ComPtr<IBaseFuncs> THost::ReplaceBaseFuncs(ComPtr<IBaseFuncs> baseFuncs) {
    // Needs global_, which Open sets before it returns a host.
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
    // The former host is unpublished through its own method, so that its published_ flag does not
    // stay true.
    if (publishedHost && publishedHost != this) publishedHost->Unpublish();
    TaxHost_UnregisterClass(ServiceLibraryClassName);
    TaxHost_RegisterClass(ServiceLibraryClassName, &entryTable);
    publishedHost = this;
    published_ = true;
}

// Does nothing unless this host is published, so the destructor may call it at any time and a
// displaced host does not remove its successor's entry.
void THost::Unpublish() {
    if (!published_) return;
    TaxHost_UnregisterClass(ServiceLibraryClassName);
    if (publishedHost == this) publishedHost = nullptr;
    published_ = false;
}

}  // namespace taxdecl::host
