// The process-wide class registry through which the host publishes its
// entry table before it loads the library.
#include <map>
#include <mutex>
#include <string>

#include "frame/f_HostEntry.h"

namespace {
// A function-local static is built on the first call, so a registration made while other static
// objects are still being initialised finds a ready mutex.
std::mutex& RegistryMutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, const void*>& Classes() {
    // Allocated once and never deleted, so a lookup or removal during process exit does not meet a
    // destroyed map.
    static auto* classes = new std::map<std::string, const void*>;
    return *classes;
}
}  // namespace

extern "C" int TaxHost_RegisterClass(const char* className, const void* procedure) {
    if (!className || !*className) return -1;
    std::lock_guard<std::mutex> lock(RegistryMutex());
    // emplace leaves an existing entry alone: a second registration under the same name answers -1
    // and the first pointer stays.
    return Classes().emplace(className, procedure).second ? 0 : -1;
}

extern "C" int TaxHost_UnregisterClass(const char* className) {
    if (!className) return -1;
    std::lock_guard<std::mutex> lock(RegistryMutex());
    return Classes().erase(className) ? 0 : -1;
}

extern "C" int TaxHost_GetClassInfo(const void*, const char* className, const void** procedure) {
    if (!className || !procedure) return 0;
    std::lock_guard<std::mutex> lock(RegistryMutex());
    auto it = Classes().find(className);
    // Here 1 means found and 0 not found, unlike the 0 and -1 of the two functions above. On 0 the
    // caller's pointer is left as it was.
    if (it == Classes().end()) return 0;
    *procedure = it->second;
    return 1;
}
