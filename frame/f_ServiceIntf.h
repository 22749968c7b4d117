// The host's root service factory and the services it hands out directly:
// lists, the named class list, the configuration-file registry.
#pragma once

#include <string>

#include "frame/f_BusinessIntf.h"
#include "frame/f_DebugIntf.h"
#include "frame/f_Interface.h"

namespace taxdecl {

struct IStringList : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{214515E5-D02C-4964-9438-6E409AAD2EF7}");
    virtual int32_t Count() = 0;
    virtual std::string Get(int32_t index) = 0;  // empty when out of range
    virtual int32_t Add(const std::string& item) = 0;
    virtual void Clear() = 0;
    virtual int32_t IndexOf(const std::string& item) = 0;  // -1 when absent
    // Items joined, each followed by CR LF.
    virtual std::string Text() = 0;
};

// Ordered name/value pairs; names are unique, matched case-sensitively.
struct INameValueList : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{38EB6BC9-B699-4857-8F0C-43AEF851E19B}");
    virtual int32_t Count() = 0;
    virtual std::string Name(int32_t index) = 0;
    virtual std::string Value(int32_t index) = 0;
    virtual int32_t IndexOfName(const std::string& name) = 0;
    virtual std::string ValueOf(const std::string& name) = 0;  // empty when absent
    // Replaces the value of an existing name or appends the pair.
    virtual void SetValue(const std::string& name, const std::string& value) = 0;
    virtual void Delete(int32_t index) = 0;
    virtual void Clear() = 0;
};

// Class references by name (the text form of a GUID for services).
struct INamedClassList : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{F2FE07D6-6FAD-471C-811D-0BF228B283AA}");
    virtual int32_t Count() = 0;
    virtual int32_t IndexOf(const std::string& name) = 0;  // -1 when absent
    virtual std::string Name(int32_t index) = 0;
    virtual const TServiceClass* GetClass(int32_t index) = 0;
    virtual void SetClass(int32_t index, const TServiceClass* cls) = 0;
    virtual int32_t Add(const std::string& name, const TServiceClass* cls) = 0;
    virtual void Delete(int32_t index) = 0;
};

constexpr int32_t NamedClassListId = 389;

struct IListService : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{06475AEA-140C-44C4-A702-C8C97E8B2CC3}");
    virtual ComPtr<IStringList> NewStringList() = 0;
    virtual ComPtr<INameValueList> NewNameValueList() = 0;
    // The host's named list with the given id (NamedClassListId for the
    // service classes); empty when the host has no such list.
    virtual ComPtr<INamedClassList> GetNamedClassList(int32_t id) = 0;
};

// Paths of the host's configuration files by registered name.
struct IConfigFileRegistry : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{F423EB2F-9DD6-4A7A-BF86-AA8B7BD14B02}");
    virtual std::string GetPath(const std::string& name) = 0;  // empty when not registered
    virtual void Register(const std::string& name, const std::string& path) = 0;
};

// The root of every host service.
struct IServiceFactory : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{62798E29-1736-400F-9748-CF4F1B2A01E2}");
    // The instance registered under iid, or empty.
    virtual ComPtr<IInterface> FindService(const TGUID& iid) = 0;
    // Creates a new instance of the class registered under the GUID text
    // (the host's own classes first, then the named class list). False
    // when no class is known or creation failed.
    virtual bool CreateService(const std::string& guidText, ComPtr<IInterface>& out) = 0;
    virtual ComPtr<IListService> GetListService() = 0;
    // Registers an instance under iid; the registration owns a reference.
    virtual void RegisterService(const TGUID& iid, IInterface* instance) = 0;
    // The host sets *var to null when it releases the instance that *var
    // points to. Untrack before the variable goes away.
    virtual void TrackReference(void** var) = 0;
    virtual void UntrackReference(void** var) = 0;
    // A named host function ("NewErrorInfo"), or null.
    virtual void* GetFunction(const std::string& name) = 0;
    virtual ComPtr<IConfigFileRegistry> GetConfigFileRegistry() = 0;
    virtual ComPtr<IDebugger> GetDebugger() = 0;
};

}  // namespace taxdecl
