/*
 * Builds one JSON object by plain concatenation, running each text taken from the agent, the
 * record or the caller through JsonText on its way in. Both pointers must be non-null, since they
 * are dereferenced at once.
 */
#include "frame/f_SBInfoContext.h"

#include <cstdio>

namespace taxdecl {

std::string JsonText(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    // Unsigned matters: as negative signed chars, UTF-8 bytes from 0x80 up would compare below
    // 0x20 and be escaped instead of copied unchanged.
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

// The sbinfos array holds exactly one record, and keys without a source are sent as empty strings.
std::string SBInfoContextText(IKjywrInfo* agent, IDeclareInfo* info, const std::string& state) {
    return "{\"djxh\":\"" + JsonText(agent->GetDJXH()) + "\",\"nsrsbh\":\"" + JsonText(agent->GetNSRSBH()) +
           "\",\"qymc\":\"" + JsonText(agent->GetKJYWRMC()) + "\",\"skssq\":\"" + JsonText(info->GetSDYF()) +
           "\",\"allowView\":\"\",\"dllx\":\"\",\"grdlmc\":\"\",\"dljgdm\":\"\",\"dljgmc\":\"\","
           "\"sjly\":\"1\",\"sbinfos\":[{\"sbzldm\":\"" +
           JsonText(info->GetBBLB()) + "\",\"sbzlmc\":\"" + JsonText("个人所得税(" + info->GetBBMC() + ")") +
           "\",\"sbse\":\"" + JsonText(info->GetYKKJE().ToShort()) + "\",\"sbzt\":\"" + JsonText(state) +
           "\",\"sbztmc\":\"" + JsonText(info->GetSBZTMC()) + "\",\"kkzt\":\"\",\"kkztmc\":\"\"}]}";
}

}  // namespace taxdecl
