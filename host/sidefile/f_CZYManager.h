// The program's operators (CZYXX) and the one marked current (SFDQ = 1),
// the person who files. The mode comes from the "CZYMode" setting.
#pragma once

#include <optional>
#include <string>

#include "frame/f_GlobalIntf.h"
#include "frame/f_SideFileIntf.h"

namespace taxdecl::host {

// Getters of the current operator answer empty text when there is none
// (or its row cannot be read; the reason is then in the error record).
class TCZYManager final : public TInterfaced<ICZYManager> {
public:
    explicit TCZYManager(ComPtr<IGlobalAccess> global);

    ComPtr<IErrorInfo> GetErrorInfo() override { return error_; }
    // The "CZYMode" setting, 0 when unset; 1 = the operator file is sent.
    int32_t GetMode() override;
    std::string GetCurName() override { return current("XM"); }
    std::string GetCurMobile() override { return current("YDDH"); }
    std::string GetCurPhone() override { return current("GDDH"); }
    std::string GetCurPosition() override { return current("GWMC"); }
    std::string GetCurAddress() override { return current("LXDZ"); }
    // The authority's code of a position name (DM_GW by MC: its SWJGDM,
    // or DM where that is empty); empty when the name is unknown.
    std::string GetPositionCode(const std::string& positionName) override;
    // This manager keeps nothing between calls: both read the operator
    // table again and answer whether it can be read (f_CZYRefresh.cpp).
    int32_t RefreshOperators() override;
    int32_t RefreshCurrentOperator() override;

private:
    // column is one of this class's fixed names.
    std::string current(const char* column);

    ComPtr<IGlobalAccess> global_;
    ComPtr<IErrorInfo> error_;
};

}  // namespace taxdecl::host
