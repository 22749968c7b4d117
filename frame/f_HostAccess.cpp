/*
 * Hands out the host's services, keeping each in a raw pointer of this unit so that the root
 * factory is asked only while that pointer is null. Cached finds or creates the instance, stores
 * it and records the pointer's address both with the host and in trackedVars; CachedTagged wraps
 * the same path for getters that must not throw. The shortcuts at the end go through GlobalAccess
 * on each call. ReleaseServiceCaches walks trackedVars to undo the tracking.
 */
#include "frame/f_HostAccess.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include "frame/f_Log.h"
#include "frame/f_Registry.h"

namespace taxdecl {
namespace {

// Variables the host tracks for us; untracked, and the list freed, when
// the caches are released (at the latest when the library unloads). A
// plain pointer, so that it is there for whichever unit asks first and
// still there for the unload.
std::vector<void**>* trackedVars = nullptr;

std::vector<void**>& TrackedVars() {
    if (!trackedVars) trackedVars = new std::vector<void**>;
    return *trackedVars;
}

template <class T>
ComPtr<T> Cached(T*& cache, const char* failText) {
    if (!cache) {
        auto root = RootFactory();
        if (!root) throw std::runtime_error(failText);
        ComPtr<IInterface> instance = root->FindService(T::IID);
        if (!instance) {
            if (!root->CreateService(T::IID.ToString(), instance) || !instance) throw std::runtime_error(failText);
            // Registering makes the next FindService for this GUID succeed, and it keeps the
            // instance alive once the local ComPtrs are gone.
            root->RegisterService(T::IID, instance.get());
        }
        ComPtr<T> typed = instance.template As<T>();
        // The cache is still null here, so an instance that does not support T leaves nothing
        // behind and the next call starts over.
        if (!typed) throw std::runtime_error(failText);
        // The registration owns the instance; the cache holds no reference.
        cache = typed.get();
        void** var = reinterpret_cast<void**>(&cache);
        root->TrackReference(var);
        auto& vars = TrackedVars();
        // The same variable comes by again when the host has cleared it and a later call refills
        // it; the test keeps it in the list once.
        if (std::find(vars.begin(), vars.end(), var) == vars.end()) vars.push_back(var);
    }
    return ComPtr<T>(cache);
}

// The tag goes in front of the message: a failed KjywrInfoManager can log
// "[TKjywrInfoManager]创建扣缴义务人信息管理接口失败！". Callers have to test the result for empty.
template <class T>
ComPtr<T> CachedTagged(T*& cache, const char* failText, const char* tag) {
    try {
        return Cached(cache, failText);
    } catch (const std::exception& e) {
        LogError(std::string(tag) + e.what());
        return {};
    } catch (...) {
        // Whatever a host call throws, a tagged getter answers empty.
        LogError(std::string(tag) + failText);
        return {};
    }
}

// Null means "not fetched yet". The host writes null into these through their tracked addresses,
// so code here reads them through Cached and keeps no copies.
IGlobalAccess* globalAccess = nullptr;
IDeclareManager* declareManager = nullptr;
IKjywrInfoManager* kjywrInfoManager = nullptr;
ITaxNsrManager* taxNsrManager = nullptr;
ICodeDictionary* codeDictionary = nullptr;
IReportManagement* reportManagement = nullptr;
IJMXXManager* jmxxManager = nullptr;
ISYJKBXManager* syjkbxManager = nullptr;
IReportFillModeManager* reportFillModeManager = nullptr;
IDKDJManager* dkdjManager = nullptr;
ICZYManager* czyManager = nullptr;
IQZPNAPPManager* qzpnappManager = nullptr;

}  // namespace

ComPtr<IGlobalAccess> GlobalAccess() { return Cached(globalAccess, "创建全局访问接口失败！"); }

ComPtr<IDeclareManager> DeclareManagerService() {
    return Cached(declareManager, "创建申报管理服务失败！");
}

ComPtr<IKjywrInfoManager> KjywrInfoManager() {
    return CachedTagged(kjywrInfoManager, "创建扣缴义务人信息管理接口失败！", "[TKjywrInfoManager]");
}
ComPtr<ITaxNsrManager> TaxNsrManager() {
    return CachedTagged(taxNsrManager, "创建纳税人管理接口失败！", "[TaxNsrManager]");
}
ComPtr<ICodeDictionary> CodeDictionary() { return Cached(codeDictionary, "创建编码字典访问接口失败！"); }
ComPtr<IReportManagement> ReportManagement() { return Cached(reportManagement, "创建报表管理服务接口失败！"); }
ComPtr<IJMXXManager> JMXXManager() {
    return CachedTagged(jmxxManager, "创建减免信息管理接口失败！", "[TaxNsrManager]");
}
ComPtr<ISYJKBXManager> SYJKBXManager() { return Cached(syjkbxManager, "创建商业健康保险管理接口失败！"); }
ComPtr<IReportFillModeManager> ReportFillModeManager() {
    return CachedTagged(reportFillModeManager, "创建填写报表模式管理接口失败！", "[ReportFillModeManager]");
}
ComPtr<IDKDJManager> DKDJManager() {
    return CachedTagged(dkdjManager, "创建打扣代缴系统管理接口失败！", "[DKDJManager]");
}
ComPtr<ICZYManager> CZYManager() {
    return CachedTagged(czyManager, "创建操作员信息管理单元出错。", "[ICZYManager]");
}
ComPtr<IQZPNAPPManager> QZPNAPPManager() {
    return CachedTagged(qzpnappManager, "创建QazpinAPP管理接口失败！", "[QZPNAPPManager]");
}

// GlobalAccess throws instead of answering empty, so its result is dereferenced untested; Required
// covers the second step, a service that the global access does not have.
ComPtr<IDBMechanism> HostDB() { return Required(GlobalAccess()->GetDB(), "数据库服务不可用"); }
ComPtr<IBaseFuncs> HostBaseFuncs() { return Required(GlobalAccess()->GetBaseFuncs(), "基础函数服务不可用"); }
ComPtr<ISysConfig> HostSysConfig() { return Required(GlobalAccess()->GetSysConfig(), "系统配置服务不可用"); }
ComPtr<IKjywrInfo> HostKjywrInfo() { return Required(GlobalAccess()->GetKjywrInfo(), "扣缴义务人信息不可用"); }
ComPtr<IApplication> HostApplication() { return Required(GlobalAccess()->GetApplication(), "应用程序对象不可用"); }
ComPtr<IUserInterface> HostUserInterface() {
    return Required(GlobalAccess()->GetUserInterface(), "用户界面服务不可用");
}

ComPtr<IDeclareInfoService> HostDeclareInfoService() {
    return Required(GlobalAccess()->GetDeclareInfoService(), "创建申报信息服务接口失败！");
}

void ReleaseServiceCaches() {
    if (!trackedVars) return;
    // The root may be empty; the variables are then still cleared, just without untracking.
    auto root = trackedVars->empty() ? ComPtr<IServiceFactory>() : RootFactory();
    for (void** var : *trackedVars) {
        // Untracking comes first, so that the host no longer holds the address of a variable that
        // goes away with the library.
        if (root) root->UntrackReference(var);
        *var = nullptr;
    }
    // The pointer is null again afterwards: a second call returns at once, and a later getter
    // starts a new list.
    delete std::exchange(trackedVars, nullptr);
}

}  // namespace taxdecl
