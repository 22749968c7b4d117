// Interfaces of the host framework's object model: the error record, the
// business object with published properties, and the class reference the
// library hands to the host.
#pragma once

#include <string>

#include "frame/f_Interface.h"

namespace taxdecl {

// Error record of a service: a code and a message. Setting replaces both.
struct IErrorInfo : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{47E59546-745A-4695-BB19-1B2166794D00}");
    virtual int32_t GetErrorCode() = 0;
    virtual std::string GetErrorMsg() = 0;
    virtual void SetError(int32_t code, const std::string& message) = 0;
    virtual void Clear() = 0;
};

// Signature of the host function registered under "NewErrorInfo": a new,
// empty error record with one reference owned by the caller.
using TNewErrorInfoFunc = IErrorInfo* (*)();

// Data-type codes of published properties.
enum TDataTypeCode : int32_t {
    dtUnknown = -1,
    dtInteger = 0,
    dtString = 1,
    dtFloat = 2,
    dtCurrency = 3,
    dtDate = 4,
    dtTime = 5,
    dtDateTime = 6,
    dtEnum = 8,
    dtSet = 9,
    dtClass = 10,
    dtMethod = 11,
    dtArray = 12,
    dtVariant = 13,
    dtRecord = 14,
    dtInterface = 15,
    dtInt64 = 16,
    dtDynArray = 17,
};

// Generic access to an object's published properties, by name (matched
// without regard to case) or index, with values exchanged as text.
// Setting a value that does not convert throws inside the implementation;
// callers across the boundary get it as a failed operation of the caller.
struct IBusinessObject : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{925E9B5F-73A0-40C5-BA2A-36DFC8282801}");
    virtual std::string GetName() = 0;
    virtual int32_t GetRefCount() = 0;
    virtual int32_t GetPropDataTypeByIndex(int32_t index) = 0;
    virtual int32_t GetPropDataTypeByName(const std::string& name) = 0;
    virtual int32_t GetPropCount() = 0;
    virtual std::string GetPropName(int32_t index) = 0;
    virtual std::string GetPropValueByIndex(int32_t index) = 0;
    virtual std::string GetPropValueByName(const std::string& name) = 0;
    virtual void SetName(const std::string& name) = 0;
    virtual void SetPropValueByIndex(int32_t index, const std::string& value) = 0;
    virtual void SetPropValueByName(const std::string& name, const std::string& value) = 0;
    // The object behind the interface (its address); for identity checks.
    virtual void* GetImplementingObject() = 0;
    virtual void AssignFrom(IBusinessObject* source) = 0;
    virtual void Clear() = 0;
    virtual bool HasProperty(const std::string& name) = 0;
    virtual int32_t IndexOfProperty(const std::string& name) = 0;
};

// A class reference: what GetServiceClass returns and the host keeps in
// its named class list. Lives as long as the library is loaded.
struct TServiceClass {
    virtual const char* ClassName() const = 0;
    // A new instance with one reference owned by the caller.
    virtual ComPtr<IInterface> Create() const = 0;

protected:
    ~TServiceClass() = default;
};

}  // namespace taxdecl
