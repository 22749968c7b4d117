// The core family of host services and the list of every family.
#include "host/agent/f_KjywrInfo.h"
#include "host/base/f_BaseFuncs.h"
#include "host/config/f_Application.h"
#include "host/config/f_HostErrorInfo.h"
#include "host/config/f_HostSettingKeys.h"
#include "host/core/f_HostServices.h"
#include "host/ui/f_UserInterface.h"

namespace taxdecl::host {

// Pairs each family's name with the function that registers it. A new family needs its entry here;
// the list is built on the first call and shared afterwards.
const std::vector<THostServiceFamily>& HostServiceFamilies() {
    static const std::vector<THostServiceFamily> families = {
        {"core", &RegisterCoreServices},           {"records", &RegisterRecordServices},
        {"reports", &RegisterReportServices},      {"side files", &RegisterSideFileServices},
        {"declaring", &RegisterDeclaringServices}, {"printing", &RegisterPrintServices},
        {"annual", &Register12WServices},
    };
    return families;
}

// The context must already carry factory, global access and configuration, which are used here
// without a check. The global access is filled first and published as a service afterwards.
void RegisterCoreServices(THostContext& ctx) {
    ctx.factory->RegisterFunction("NewErrorInfo", reinterpret_cast<void*>(&NewHostErrorInfo));
    THostGlobalAccess* global = ctx.global;
    global->db = ctx.db;
    global->config = ctx.config;
    TBaseFuncsSettings baseSettings;
    baseSettings.tempDir = ctx.tempDir;
    // Read once, so a changed level reaches the base functions only when this function runs again.
    baseSettings.businessZipLevel = static_cast<int>(ctx.config->GetInteger(hostsetting::ZipLevel, 1));
    global->baseFuncs = MakeCom<THostBaseFuncs>(baseSettings);
    auto application = MakeCom<TApplication>(ctx.config, ctx.workDir, ctx.dataDir + "work/");
    if (ctx.readOnly) application->CreateNoFolders();
    global->application = application;
    global->ui = MakeCom<TUserInterface>();
    // THostGlobalAccess::GetKjywrInfo casts this to TKjywrInfoManager; with another class it would
    // answer an empty TKjywrInfo.
    global->agents = MakeCom<TKjywrInfoManager>(ctx.db, ctx.config);
    ctx.factory->RegisterService(IGlobalAccess::IID, global);

    // Managers are created on first request, as the library's getters ask.
    auto db = ctx.db;
    // The pointers are copied into locals so that the lambda holds its own references and does not
    // depend on ctx still existing when it runs.
    auto config = ctx.config;
    ctx.factory->RegisterHostClass(IKjywrInfoManager::IID, [db, config] {
        return ComPtr<IInterface>(MakeCom<TKjywrInfoManager>(db, config));
    });
}

}  // namespace taxdecl::host
