// The identification-number update: the authority's new identification
// numbers of the agent's taxpayers, by identity document.
#include <stdexcept>

#include "declare/f_FeedbackSections.h"
#include "frame/f_HostAccess.h"

namespace taxdecl::declare {
namespace {

constexpr const char* kMsgBadFormat = "XML文件格式不正确！";
constexpr const char* kMsgOtherAgent = "该文件不属于当前扣缴义务人！";
constexpr const char* kMsgNothingToUpdate = "纳税人信息为空，不需要更新！";
constexpr const char* kMsgUpdateFailed = "处理外籍更新文件出错！";

// The reader: false with message when the document is not for this agent
// or an update fails; an empty list is no failure.
bool ReadUpdates(xmlNodePtr root, int32_t& total, int32_t& updated, std::string& message) {
    total = updated = 0;
    try {
        xmlNodePtr list = ElementName(root) == "taxML" ? ChildElement(root, "zrrxx") : nullptr;
        xmlNodePtr title = ChildElement(list, "zrrxxtitle");
        xmlNodePtr body = ChildElement(list, "zrrxxbody");
        if (!list || !title || !body) {
            message = kMsgBadFormat;
            return false;
        }
        if (ChildText(title, "kjywrsbh") != HostKjywrInfo()->GetNSRSBH()) {
            message = kMsgOtherAgent;
            return false;
        }
        auto entries = Elements(body);
        if (entries.empty()) {
            message = kMsgNothingToUpdate;
            return true;
        }
        auto dictionary = CodeDictionary();
        auto base = HostBaseFuncs();
        auto nsr = TaxNsrManager();
        if (!nsr) throw std::runtime_error("创建纳税人管理接口失败！");
        for (xmlNodePtr entry : entries) {
            ++total;
            if (ElementName(entry) != "zrrxxmx") continue;
            std::string zzlx = dictionary->GetLocalCode("ZZLX", ChildText(entry, "zzlxDm"));
            std::string zzhm = base->NormaliseText(ChildText(entry, "zzhm"), true);
            std::string nsrsbh = base->NormaliseText(ChildText(entry, "nsrsbh"), true);
            int32_t answer = nsr->UpdateNSRSBH(zzlx, zzhm, nsrsbh);
            if (answer == 0) ++updated;
            // A taxpayer that is not known is not updated; a database that
            // fails must not let the rest of the file be kept.
            if (answer < 0) {
                message = nsr->GetErrorInfo()->GetErrorMsg();
                return false;
            }
        }
        return true;
    } catch (const std::exception&) {
        message = kMsgUpdateFailed;
        return false;
    }
}

}  // namespace

bool ApplyNsrsbhUpdate(xmlNodePtr root, std::string& updateText) {
    updateText += kCrLf + kSeparatorLine + kCrLf + "更新纳税人识别号结果如下：" + kCrLf;
    int32_t total = 0, updated = 0;
    std::string message;
    if (!ReadUpdates(root, total, updated, message)) {
        updateText += message + kCrLf;
        return false;
    }
    updateText += "一共" + std::to_string(total) + "个人，成功更新" + std::to_string(updated) + "个人。" + kCrLf;
    return true;
}

}  // namespace taxdecl::declare
