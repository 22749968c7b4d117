/*
 * Keeps shared instances apart from creatable classes: FindService answers what was registered,
 * while CreateService runs a host creator or a class from the named class list. Both go by GUID
 * text. Library variables that cache service pointers are tracked by address and set to null
 * before UnregisterService or ReleaseAll drops instances.
 */
#include "host/core/f_ServiceFactory.h"

#include <algorithm>
#include <cctype>

namespace taxdecl::host {
namespace {
// The one spelling used for every lookup, so entries in the named class list must be named in this
// form too.
std::string Key(const TGUID& iid) { return iid.ToString(); }
}  // namespace

THostServiceFactory::THostServiceFactory(ComPtr<IDebugger> debugger)
    : debugger_(std::move(debugger)), lists_(MakeCom<TListService>()), configFiles_(MakeCom<TConfigFileRegistry>()) {}

THostServiceFactory::~THostServiceFactory() { ReleaseAll(); }

ComPtr<IInterface> THostServiceFactory::FindService(const TGUID& iid) {
    auto it = services_.find(Key(iid));
    return it == services_.end() ? ComPtr<IInterface>() : it->second;
}

bool THostServiceFactory::CreateService(const std::string& guidText, ComPtr<IInterface>& out) {
    out.reset();
    auto iid = TGUID::Parse(guidText);
    if (!iid) return false;
    // Parsed and written out again, so the caller's spelling of the GUID does not decide the
    // match.
    std::string key = Key(*iid);
    try {
        // A host class takes precedence over a listed class with the same GUID. If its creator
        // answers null, the list is not tried.
        if (auto it = classes_.find(key); it != classes_.end()) {
            out = it->second();
            return static_cast<bool>(out);
        }
        auto list = ServiceClasses();
        int32_t index = list->IndexOf(key);
        if (index < 0) return false;
        const TServiceClass* cls = list->GetClass(index);
        if (!cls) return false;
        out = cls->Create();
    } catch (const std::exception& e) {
        // A standard exception ends here: it is logged, and the caller sees false with an empty
        // out.
        if (debugger_) debugger_->WriteError("创建服务" + key + "失败：" + e.what(), "ServiceFactory", 0);
        out.reset();
    }
    return static_cast<bool>(out);
}

void THostServiceFactory::RegisterService(const TGUID& iid, IInterface* instance) {
    if (!instance) return;
    services_[Key(iid)] = ComPtr<IInterface>(instance);
}

void THostServiceFactory::TrackReference(void** var) {
    // The address must stay writable until it is untracked, since ClearTracked writes through it.
    // Tracking it twice counts once.
    if (var) tracked_.insert(var);
}

void THostServiceFactory::UntrackReference(void** var) { tracked_.erase(var); }

void* THostServiceFactory::GetFunction(const std::string& name) {
    auto it = functions_.find(name);
    return it == functions_.end() ? nullptr : it->second;
}

void THostServiceFactory::RegisterHostClass(const TGUID& iid, TCreator creator) {
    classes_[Key(iid)] = std::move(creator);
}

void THostServiceFactory::ClearTracked() {
    // The addresses stay in the set, so a variable filled again later is cleared the next time as
    // well.
    for (void** var : tracked_) *var = nullptr;
}

void THostServiceFactory::UnregisterService(const TGUID& iid) {
    auto it = services_.find(Key(iid));
    if (it == services_.end()) return;
    ClearTracked();
    // Held until the function ends, so the service's destructor runs after its map entry is gone.
    ComPtr<IInterface> dropped = std::move(it->second);
    services_.erase(it);
}

// May run twice, from the host's destructor and from the factory's own. Creators and named
// functions are kept.
void THostServiceFactory::ReleaseAll() {
    ClearTracked();
    // Release outside the map: a service's destructor may call back.
    auto dropped = std::move(services_);
    // A moved-from map is valid but its content is unspecified, so it is emptied explicitly.
    services_.clear();
    dropped.clear();
}

ComPtr<INamedClassList> THostServiceFactory::ServiceClasses() { return lists_->GetNamedClassList(NamedClassListId); }

}  // namespace taxdecl::host
