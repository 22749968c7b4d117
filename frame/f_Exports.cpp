// The five entry points of the library, the only symbols it exports.
#include <algorithm>
#include <cstring>
#include <exception>

#include "frame/f_LibraryIntf.h"
#include "frame/f_Registry.h"
#include "frame/f_Text.h"

namespace taxdecl {
namespace {

constexpr const char* NotRegisteredFormat = "%s服务不存在或尚未注册！";

// The capacity counts UTF-16 units and includes the terminator: with capacity 4, a longer text is
// cut to 3 units plus the zero. A null buffer or a capacity below 1 writes nothing.
void CopyOut(const std::string& text, char16_t* buffer, int32_t capacity) {
    if (!buffer || capacity <= 0) return;
    std::u16string wide = Utf8ToUtf16(text);
    size_t n = std::min(wide.size(), static_cast<size_t>(capacity - 1));
    std::memcpy(buffer, wide.data(), n * sizeof(char16_t));
    buffer[n] = 0;
}

std::string FormatNotRegistered(const std::string& name) {
    std::string text = NotRegisteredFormat;
    // Plain replacement instead of printf, so a percent sign inside the name stays literal. The
    // format has to contain %s: without it find gives npos and replace throws.
    text.replace(text.find("%s"), 2, name);
    return text;
}

}  // namespace

// Gives the class with error empty, or null with the reason in error. A missing list yields index
// -1 and so reads as not registered.
const TServiceClass* LookupServiceClass(const std::string& name, std::string& error) {
    error.clear();
    try {
        auto list = NamedClassList();
        int32_t index = list ? list->IndexOf(name) : -1;
        if (index >= 0) return list->GetClass(index);
        error = FormatNotRegistered(name);
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = FormatNotRegistered(name);
    }
    return nullptr;
}

}  // namespace taxdecl

#define TAXDECL_EXPORT extern "C" __attribute__((visibility("default")))

TAXDECL_EXPORT void SetAppHandle_50F165E61988(uint32_t handle) { taxdecl::SetApplicationHandle(handle); }

// The library reaches the host through the published entry table instead.
TAXDECL_EXPORT void SetServiceFactory_50F165E61988(taxdecl::IServiceFactory*) {}

TAXDECL_EXPORT void ServicesInit_50F165E61988(const char16_t* params) {
    try {
        taxdecl::SetLibraryParameters(taxdecl::Utf16ToUtf8(params));
        // Runs after the parameters are stored, so the init procedures start with them in place;
        // an exception while storing them skips the procedures.
        taxdecl::RunInitProcs();
    } catch (...) {
    }
}

TAXDECL_EXPORT void ServicesFinal_50F165E61988() {
    try {
        taxdecl::RunFinalProcs();
    } catch (...) {
    }
}

TAXDECL_EXPORT const taxdecl::TServiceClass* GetServiceClass_50F165E61988(const char16_t* name, char16_t* errorText,
                                                                        int32_t errorCapacity) {
    std::string error;
    const taxdecl::TServiceClass* cls = nullptr;
    try {
        cls = taxdecl::LookupServiceClass(taxdecl::Utf16ToUtf8(name), error);
    } catch (...) {
        error = "GetServiceClass failed";
    }
    // Done on success too: error is then empty and the buffer gets just a terminator, which
    // replaces any earlier message in it.
    taxdecl::CopyOut(error, errorText, errorCapacity);
    return cls;
}
