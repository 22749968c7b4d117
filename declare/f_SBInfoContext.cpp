// The JSON context of a declaration record for the companion app, its
// state code, and the sending after a network run.
#include <cstdio>
#include <stdexcept>

#include "frame/f_DeclareCodes.h"
#include "declare/f_DeclareFeedback.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"
#include "frame/f_SBInfoContext.h"

namespace taxdecl {

int32_t TDeclareFeedbackBase::SBInfoCloudState(IDeclareInfo* info) { return CloudStateCode(info); }

int32_t TDeclareFeedbackBase::BuildSBInfoContext(IDeclareInfo* info, std::string& context) {
    context.clear();
    return RunMethod<int32_t>(FErrorInfo.get(), "TDeclareFeedbackBase.BuildSBInfoContext", -1, [&] {
        if (!info) return -1;
        auto agent = HostKjywrInfo();
        std::string text = SBInfoContextText(agent.get(), info, std::to_string(SBInfoCloudState(info)));
        context = text;
        return 0;
    });
}

void TDeclareFeedbackBase::SendSBInfoContexts(IDeclareInfoList* list) {
    try {
        auto sync = GlobalAccess()->GetSyncService();
        if (sync && sync->IsSyncOff()) return;
        auto app = QZPNAPPManager();  // logs its own failure
        if (!app) return;
        int32_t n = list ? list->Count() : 0;
        for (int32_t i = 0; i < n; ++i) {
            // A record that cannot be built still sends (an empty text);
            // nothing stops the loop.
            try {
                std::string context;
                BuildSBInfoContext(list->Item(i).get(), context);
                app->SendSBInfo(context);
            } catch (const std::exception& e) {
                LogError(std::string("[QZPNAPPManager]") + e.what());
            }
        }
    } catch (const std::exception& e) {
        LogError(std::string("[QZPNAPPManager]") + e.what());
    }
}

}  // namespace taxdecl
