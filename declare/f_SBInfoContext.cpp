// The JSON context of a declaration record for the companion app, its
// state code, and the sending after a network run.
#include <cstdio>
#include <stdexcept>

#include "frame/f_DeclareCodes.h"
#include "declare/f_DeclareFeedback.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"

namespace taxdecl {
namespace {

// A value inside a JSON string: quotes, backslashes and control
// characters escaped, so that no value can end the string or the object.
std::string JsonText(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (unsigned char c : value) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

}  // namespace

int32_t TDeclareFeedbackBase::SBInfoCloudState(IDeclareInfo* info) { return CloudStateCode(info); }

int32_t TDeclareFeedbackBase::BuildSBInfoContext(IDeclareInfo* info, std::string& context) {
    context.clear();
    return RunMethod<int32_t>(FErrorInfo.get(), "TDeclareFeedbackBase.BuildSBInfoContext", -1, [&] {
        if (!info) return -1;
        auto agent = HostKjywrInfo();
        std::string text = "{\"djxh\":\"" + JsonText(agent->GetDJXH()) + "\",\"nsrsbh\":\"" +
                           JsonText(agent->GetNSRSBH()) + "\",\"qymc\":\"" + JsonText(agent->GetKJYWRMC()) +
                           "\",\"skssq\":\"" + JsonText(info->GetSDYF()) +
                           "\",\"allowView\":\"\",\"dllx\":\"\",\"grdlmc\":\"\",\"dljgdm\":\"\",\"dljgmc\":\"\","
                           "\"sjly\":\"1\",\"sbinfos\":[{\"sbzldm\":\"" +
                           JsonText(info->GetBBLB()) + "\",\"sbzlmc\":\"" +
                           JsonText("个人所得税(" + info->GetBBMC() + ")") + "\",\"sbse\":\"" +
                           JsonText(info->GetYKKJE().ToShort()) + "\",\"sbzt\":\"" +
                           std::to_string(SBInfoCloudState(info)) + "\",\"sbztmc\":\"" +
                           JsonText(info->GetSBZTMC()) + "\",\"kkzt\":\"\",\"kkztmc\":\"\"}]}";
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
