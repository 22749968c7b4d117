/*
 * Reads two settings through the configuration object. Without a configuration, or when the read
 * throws, the caller gets 0 or an empty text; the thrown reason goes to the error record, which is
 * what tells a failed read from a stored 0.
 */
#include "host/fillmode/f_ReportFillMode.h"

#include <exception>

#include "host/config/f_HostSettingKeys.h"

namespace taxdecl::host {

TReportFillModeManager::TReportFillModeManager(ComPtr<ISysConfig> config)
    : config_(std::move(config)), error_(MakeCom<THostErrorInfo>()) {}

int32_t TReportFillModeManager::GetFillModeType() {
    try {
        return config_ ? static_cast<int32_t>(config_->GetInteger(hostsetting::FillModeType, 0)) : 0;
    } catch (const std::exception& e) {
        error_->SetError(1, e.what());
        return 0;
    }
}

std::string TReportFillModeManager::GetFillMode() {
    try {
        return config_ ? config_->GetText(hostsetting::FillMode, "") : std::string();
    } catch (const std::exception& e) {
        error_->SetError(1, e.what());
        return {};
    }
}

}  // namespace taxdecl::host
