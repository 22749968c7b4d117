// Loads the service library as a host does: dlopen, the five exports
// checked (a missing one is named), the application handle and the
// parameter string handed over, class references looked up by GUID text.
#pragma once

#include <string>
#include <vector>

#include "frame/f_LibraryIntf.h"

namespace taxdecl::host {

class TServiceLibrary {
public:
    TServiceLibrary() = default;
    ~TServiceLibrary();
    TServiceLibrary(const TServiceLibrary&) = delete;
    TServiceLibrary& operator=(const TServiceLibrary&) = delete;

    // The host must be published first. On success the library has run
    // SetAppHandle, SetServiceFactory and ServicesInit with
    // "SERVICEDLL=<path>".
    bool Load(const std::string& path, uint32_t appHandle, IServiceFactory* factory, std::string& error);
    // ServicesFinal, then dlclose.
    void Unload();
    bool Loaded() const { return handle_ != nullptr; }

    const TServiceClass* GetServiceClass(const std::string& name, std::string& error) const;
    // Creates an instance of the class registered under the interface's
    // GUID and asks it for that interface.
    template <class T>
    ComPtr<T> Create(std::string& error) const {
        const TServiceClass* cls = GetServiceClass(T::IID.ToString(), error);
        if (!cls) return {};
        ComPtr<T> typed = cls->Create().template As<T>();
        if (!typed) error = "服务类 " + std::string(cls->ClassName()) + " 没有实现接口 " + T::IID.ToString();
        return typed;
    }

    // Raw access for tests of the entry points themselves.
    TSetAppHandleFunc setAppHandle = nullptr;
    TSetServiceFactoryFunc setServiceFactory = nullptr;
    TServicesInitFunc servicesInit = nullptr;
    TServicesFinalFunc servicesFinal = nullptr;
    TGetServiceClassFunc getServiceClass = nullptr;

private:
    void* handle_ = nullptr;
    bool initialised_ = false;
};

// The registered service classes of a named class list: GUID text and
// class name, in registration order.
struct TServiceEntry {
    std::string guid;
    std::string className;
};
std::vector<TServiceEntry> ListServiceClasses(INamedClassList* list);

}  // namespace taxdecl::host
