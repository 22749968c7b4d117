/*
 * Loads a service library, hands it the host's factory and looks up its classes. Load resolves all
 * five entry points before calling any, then runs SetAppHandle, SetServiceFactory and ServicesInit
 * in that order. Unload runs ServicesFinal and closes the library, and both a new Load and the
 * destructor go through it.
 */
#include "host/core/f_ServiceLibrary.h"

#include <dlfcn.h>

#include "frame/f_ServiceIntf.h"
#include "frame/f_Text.h"

namespace taxdecl::host {
namespace {

// Adds a name that is not found to missing instead of stopping, so that one error can list every
// absent entry point, separated by commas.
template <class F>
bool Resolve(void* handle, const char* base, F& fn, std::string& missing) {
    std::string name = std::string(base) + TAXDECL_EXPORT_SUFFIX;
    fn = reinterpret_cast<F>(dlsym(handle, name.c_str()));
    if (!fn) {
        if (!missing.empty()) missing += ", ";
        missing += name;
    }
    return fn != nullptr;
}

}  // namespace

TServiceLibrary::~TServiceLibrary() { Unload(); }

bool TServiceLibrary::Load(const std::string& path, uint32_t appHandle, IServiceFactory* factory,
                           std::string& error) {
    Unload();
    // Drops an older error text, so that the one read below belongs to this dlopen.
    dlerror();
    // RTLD_NOW makes unresolved symbols fail here and not at a first call; RTLD_LOCAL keeps the
    // library's symbols out of the lookups of others.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        error = "不能加载服务库 " + path + ": " + (why ? why : "原因不明");
        return false;
    }
    std::string missing;
    Resolve(handle_, "SetAppHandle", setAppHandle, missing);
    Resolve(handle_, "SetServiceFactory", setServiceFactory, missing);
    Resolve(handle_, "ServicesInit", servicesInit, missing);
    Resolve(handle_, "ServicesFinal", servicesFinal, missing);
    Resolve(handle_, "GetServiceClass", getServiceClass, missing);
    if (!missing.empty()) {
        error = "服务库 " + path + " 缺少入口: " + missing;
        // No entry point has been called yet, so the library is closed without ServicesFinal.
        dlclose(handle_);
        handle_ = nullptr;
        return false;
    }
    setAppHandle(appHandle);
    // Given before ServicesInit, so the factory is in place when the library initialises.
    setServiceFactory(factory);
    std::u16string params = Utf8ToUtf16("SERVICEDLL=" + path);
    servicesInit(params.c_str());
    initialised_ = true;
    return true;
}

void TServiceLibrary::Unload() {
    if (!handle_) return;
    // Must come before dlclose, after which the library's code may no longer be mapped.
    if (initialised_ && servicesFinal) servicesFinal();
    initialised_ = false;
    dlclose(handle_);
    handle_ = nullptr;
    setAppHandle = nullptr;
    setServiceFactory = nullptr;
    servicesInit = nullptr;
    servicesFinal = nullptr;
    getServiceClass = nullptr;
}

const TServiceClass* TServiceLibrary::GetServiceClass(const std::string& name, std::string& error) const {
    error.clear();
    if (!getServiceClass) {
        error = "服务库没有加载";
        return nullptr;
    }
    std::u16string wide = Utf8ToUtf16(name);
    char16_t buffer[1024] = {};
    // The size counts UTF-16 units, not bytes. The buffer starts zeroed, so a library that writes
    // nothing leaves error empty; the returned pointer, not the text, tells success.
    const TServiceClass* cls = getServiceClass(wide.c_str(), buffer, 1024);
    error = Utf16ToUtf8(buffer);
    return cls;
}

std::vector<TServiceEntry> ListServiceClasses(INamedClassList* list) {
    std::vector<TServiceEntry> out;
    if (!list) return out;
    for (int32_t i = 0; i < list->Count(); ++i) {
        const TServiceClass* cls = list->GetClass(i);
        // An entry without a class is still listed, with an empty class name, so positions match
        // the source list.
        out.push_back({list->Name(i), cls ? cls->ClassName() : ""});
    }
    return out;
}

}  // namespace taxdecl::host
