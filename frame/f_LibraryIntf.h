// The services the library registers, as the host asks for them, and the
// signatures of its five exports.
#pragma once

#include <cstdint>

#include "f_BusinessIntf.h"
#include "f_Interface.h"
#include "f_ServiceIntf.h"

namespace taxdecl {

// The declaration manager (monthly declarations).
struct IDeclareManager : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{99F0D130-E561-4C1E-914F-3E796CAB6E79}");
    virtual ComPtr<IErrorInfo> GetErrorInfo() = 0;
};

// The annual declaration manager (yearly self-declaration by proxy).
struct I12WDeclareFeedMgr : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{9AFED254-64CB-40F3-853B-64B0324380FC}");
    virtual ComPtr<IErrorInfo> GetErrorInfo() = 0;
};

}  // namespace taxdecl

// The exports, as the host resolves them with dlsym.
extern "C" {
using TSetAppHandleFunc = void (*)(uint32_t handle);
using TSetServiceFactoryFunc = void (*)(taxdecl::IServiceFactory* factory);
// params: ";"-separated KEY=value pairs, NUL-terminated UTF-16.
using TServicesInitFunc = void (*)(const char16_t* params);
using TServicesFinalFunc = void (*)();
// name: the GUID text, NUL-terminated UTF-16. errorText: a buffer of
// errorCapacity UTF-16 units that receives the error text (empty on
// success), always NUL-terminated, cut to fit. Returns the class
// reference or null.
using TGetServiceClassFunc = const taxdecl::TServiceClass* (*)(const char16_t* name, char16_t* errorText,
                                                               int32_t errorCapacity);
}

#define TAXDECL_EXPORT_SUFFIX "_50F165E61988"
