#include "host/core/f_GlobalAccess.h"

#include "host/agent/f_KjywrInfo.h"
#include "host/config/f_HostSettingKeys.h"

namespace taxdecl::host {

ComPtr<IKjywrInfo> THostGlobalAccess::GetKjywrInfo() {
    // Read anew each time so a change of the current agent is seen at once.
    if (auto* manager = dynamic_cast<TKjywrInfoManager*>(agents.get())) return manager->GetCurrentKjywr();
    return MakeCom<TKjywrInfo>();
}

std::string THostGlobalAccess::GetConfigFileKey() {
    return config ? config->GetText(hostsetting::ConfigFileKey, "") : "";
}

std::string THostGlobalAccess::GetBureauCipherParam() {
    return config ? config->GetText(hostsetting::BureauCipherParam, "") : "";
}

}  // namespace taxdecl::host
