// The report-filling mode: which income a normal declaration carries.
#pragma once

#include "frame/f_ManagerIntf.h"
#include "frame/f_SysConfigIntf.h"
#include "host/config/f_HostErrorInfo.h"

namespace taxdecl::host {

class TReportFillModeManager final : public TInterfaced<IReportFillModeManager> {
public:
    explicit TReportFillModeManager(ComPtr<ISysConfig> config);

    ComPtr<IErrorInfo> GetErrorInfo() override { return error_; }
    // The "FillModeType" setting (0 when it cannot be read).
    int32_t GetFillModeType() override;
    std::string GetFillMode() override;

private:
    ComPtr<ISysConfig> config_;
    ComPtr<THostErrorInfo> error_;
};

}  // namespace taxdecl::host
