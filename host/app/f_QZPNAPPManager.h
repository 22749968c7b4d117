// The host's app-notification manager: queues the declaration contexts for
// the companion app in the outbox table TZFSX, from where the app's
// transport takes them.
#pragma once

#include <string>

#include "frame/f_GlobalIntf.h"
#include "frame/f_QZPNAPPIntf.h"

namespace taxdecl::host {

class TQZPNAPPManager final : public TInterfaced<IQZPNAPPManager> {
public:
    explicit TQZPNAPPManager(ComPtr<IGlobalAccess> global);

    ComPtr<IErrorInfo> GetErrorInfo() override { return error_; }
    // One outbox row per call: the current agent's id (0 when none), the
    // context unchanged and the clock's time "yyyy-mm-dd hh:nn:ss". 0 when
    // queued; 1 when cloud synchronisation is switched off (nothing
    // written); -1 with the reason in the error record.
    int32_t SendSBInfo(const std::string& context) override;

private:
    ComPtr<IGlobalAccess> global_;
    ComPtr<IErrorInfo> error_;
};

}  // namespace taxdecl::host
