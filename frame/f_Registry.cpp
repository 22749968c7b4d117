/*
 * Links the library to its host process and keeps what the units register with it. While the
 * library loads, DiscoverHost looks for the host's entry table; RootFactory and NamedClassList
 * then reach host services through it, and service classes are entered in the host's list under
 * their IID text. Start and stop procedures are collected here and run by RunInitProcs and
 * RunFinalProcs. Everything lives in one shared state that is created on first use, and
 * ShutdownRegistry empties most of it.
 */
#include "frame/f_Registry.h"

#include <dlfcn.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "frame/f_HostEntry.h"

namespace taxdecl {
namespace {

// Heap-held and never freed: it must outlive every static destructor of
// the library, including the ones that run at unload.
struct TRegistryState {
    THostGetRootFunc getRoot = nullptr;
    THostUnloadFunc unload = nullptr;
    // Both lists are owned here and stay null until the first registration. Code that reads them
    // has to test for that.
    std::vector<TProc>* initProcs = nullptr;
    std::vector<TProc>* finalProcs = nullptr;
    std::string serviceDll;
    std::string libraryDir;
    uint32_t appHandle = 0;
    uint32_t savedAppHandle = 0;
    ComPtr<INamedClassList> classList;
    // Tells "not asked yet" from "asked and got nothing", which an empty classList alone cannot
    // show.
    bool classListFetched = false;
};

// A plain pointer (set on first use, by whichever unit registers first),
// freed when the library unloads.
TRegistryState* state = nullptr;

TRegistryState& State() {
    if (!state) state = new TRegistryState;
    return *state;
}

// Takes the pointer by reference so that the list can be created in place. A null procedure is
// ignored and a repeated one keeps its first position, so each runs once per pass.
void AddUnique(std::vector<TProc>*& list, TProc proc) {
    if (!list) list = new std::vector<TProc>;
    if (!proc || std::find(list->begin(), list->end(), proc) != list->end()) return;
    list->push_back(proc);
}

// Looks the host up as soon as the library is loaded.
struct TLoadTimeDiscovery {
    TLoadTimeDiscovery() { DiscoverHost(); }
} loadTimeDiscovery;

}  // namespace

void RegisterInitProc(TProc proc) { AddUnique(State().initProcs, proc); }
void RegisterFinalProc(TProc proc) { AddUnique(State().finalProcs, proc); }
int InitProcCount() { return State().initProcs ? static_cast<int>(State().initProcs->size()) : 0; }
int FinalProcCount() { return State().finalProcs ? static_cast<int>(State().finalProcs->size()) : 0; }

// Clears both entry points before searching, so an early return leaves the registry with no host
// instead of stale pointers. It can be repeated, as ResetHostCaches does.
void DiscoverHost() {
    auto& s = State();
    s.getRoot = nullptr;
    s.unload = nullptr;
    using TGetClassInfo = int (*)(const void*, const char*, const void**);
    // Searches the symbols already visible in the process. Null means that the process does not
    // export the lookup function, and the library carries on without a host.
    auto lookup = reinterpret_cast<TGetClassInfo>(dlsym(RTLD_DEFAULT, TAXHOST_GETCLASSINFO_SYMBOL));
    if (!lookup) return;
    Dl_info self{};
    // Finds the load address of this library from the address of one of its own functions. The
    // host's lookup takes that base as its first argument.
    dladdr(reinterpret_cast<const void*>(&DiscoverHost), &self);
    const void* procedure = nullptr;
    if (!lookup(self.dli_fbase, ServiceLibraryClassName, &procedure) || !procedure) return;
    const auto* table = static_cast<const THostEntryTable*>(procedure);
    s.getRoot = table->GetRoot;
    s.unload = table->Unload;
}

bool HostPresent() { return State().getRoot != nullptr; }

ComPtr<IServiceFactory> RootFactory() {
    auto get = State().getRoot;
    if (!get) return {};
    return ComPtr<IServiceFactory>::Adopt(get());
}

ComPtr<INamedClassList> NamedClassList() {
    auto& s = State();
    if (!s.classListFetched) {
        // Set before the host is asked, so a failed attempt is remembered too and is not repeated
        // on each call. ResetHostCaches and ShutdownRegistry clear it to allow another try.
        s.classListFetched = true;
        if (auto root = RootFactory())
            if (auto lists = root->GetListService()) s.classList = lists->GetNamedClassList(NamedClassListId);
    }
    return s.classList;
}

// Registering the same IID again replaces the class in its existing entry, so a name is not
// entered twice. Without a host list the call does nothing.
void RegisterServiceClass(const TGUID& iid, const TServiceClass* cls) {
    std::string name = iid.ToString();
    auto list = NamedClassList();
    if (name.empty() || !list) return;
    int32_t index = list->IndexOf(name);
    if (index >= 0)
        list->SetClass(index, cls);
    else
        list->Add(name, cls);
}

void UnregisterServiceClass(const TGUID& iid) {
    std::string name = iid.ToString();
    auto list = NamedClassList();
    if (!list) return;
    int32_t index = list->IndexOf(name);
    if (index >= 0) list->Delete(index);
}

// The value runs from after "key=" to the next semicolon or the end. For
// "SERVICEDLL=/opt/x/a.so;Y=1" the value begins at 11 and ends at 22, giving "/opt/x/a.so". A
// missing or empty key gives empty text.
std::string ParamValue(const std::string& params, const std::string& key) {
    if (key.empty()) return {};
    size_t at = params.find(key + "=");
    if (at == std::string::npos) return {};
    size_t begin = at + key.size() + 1;
    size_t end = params.find(';', begin);
    return params.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

std::string LibraryDirectory() { return State().libraryDir; }
std::string ServiceLibraryParameter() { return State().serviceDll; }

void SetLibraryParameters(const std::string& params) {
    auto& s = State();
    s.serviceDll = ParamValue(params, "SERVICEDLL");
    size_t sep = s.serviceDll.find_last_of("/\\");
    // The separator is kept, so a file name can be appended directly: "/opt/x/a.so" gives
    // "/opt/x/". A bare file name gives an empty directory.
    s.libraryDir = sep == std::string::npos ? std::string() : s.serviceDll.substr(0, sep + 1);
}

namespace {
void RunGuarded(TProc proc) {
    if (!proc) return;
    try {
        proc();
    } catch (...) {
        // A failing unit must not keep the others from starting or stopping.
    }
}
}  // namespace

void RunInitProcs() {
    auto* list = State().initProcs;
    if (!list) return;
    // Indexing and rereading the size let a procedure register another one while this runs: the
    // vector may reallocate, and the new entry is still reached.
    for (size_t i = 0; i < list->size(); ++i) RunGuarded((*list)[i]);
}

void RunFinalProcs() {
    auto* list = State().finalProcs;
    if (!list) return;
    // Runs in reverse order of registration, so a unit stops before those registered ahead of it.
    // Testing before decrementing keeps the unsigned index from wrapping: size 3 gives 2, 1, 0,
    // and an empty list gives no pass.
    for (size_t i = list->size(); i-- > 0;) RunGuarded((*list)[i]);
}

uint32_t ApplicationHandle() { return State().appHandle; }
uint32_t SavedApplicationHandle() { return State().savedAppHandle; }

// Remembers one earlier handle only. After 5 and then 7, the saved handle is 5, and
// ShutdownRegistry puts it back.
void SetApplicationHandle(uint32_t handle) {
    auto& s = State();
    s.savedAppHandle = s.appHandle;
    s.appHandle = handle;
}

// Drops what was obtained from the host before looking the host up again. Unlike ShutdownRegistry,
// it keeps the registered procedures, parameters and handles.
void ResetHostCaches() {
    auto& s = State();
    ReleaseServiceCaches();
    s.classList.reset();
    s.classListFetched = false;
    DiscoverHost();
}

void ShutdownRegistry() {
    auto& s = State();
    ReleaseServiceCaches();
    s.classList.reset();
    s.classListFetched = false;
    // Zero means that there is no earlier handle to return to, so the current one stays.
    if (s.savedAppHandle != 0) s.appHandle = s.savedAppHandle;
    delete s.initProcs;
    // Resetting the pointers makes a second shutdown harmless and lets a later registration start
    // a new list.
    s.initProcs = nullptr;
    delete s.finalProcs;
    s.finalProcs = nullptr;
    // Swapping with a temporary releases the buffer at once, which clear() need not do.
    std::string().swap(s.serviceDll);
    std::string().swap(s.libraryDir);
}

namespace {
// Runs when the library is unloaded (and at process exit).
struct TUnloadGuard {
    // Shutdown comes first because it works on the shared state that is deleted afterwards.
    // Exceptions are swallowed, since one leaving a destructor would end the process.
    ~TUnloadGuard() {
        try {
            ShutdownRegistry();
        } catch (...) {
        }
        // What the library still owns goes with it: nothing of it is
        // reachable once its image is unmapped.
        delete std::exchange(state, nullptr);
    }
} unloadGuard;
}  // namespace

}  // namespace taxdecl
