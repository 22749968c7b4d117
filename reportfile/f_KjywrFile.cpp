// The withholding-agent information file: the agent's registration data
// in the older attribute layout (DZSBB / SB_KJYWRJBXX / BTXX, ROW), built
// as a document object and saved in GBK.
#include <libxml/tree.h>

#include <cctype>
#include <memory>
#include <stdexcept>
#include <string>

#include "frame/f_Clock.h"
#include "frame/f_Convert.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"
#include "reportfile/f_GenerateRptFileKJBGB.h"

namespace taxdecl {
namespace {

struct TDocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using TDocPtr = std::unique_ptr<xmlDoc, TDocFree>;

xmlNode* AddChild(xmlNode* parent, const char* name) {
    xmlNode* node = xmlNewChild(parent, nullptr, BAD_CAST name, nullptr);
    if (!node) throw std::runtime_error(std::string("创建节点[") + name + "]失败");
    return node;
}

// The document object escapes an attribute value when it saves it, so the
// value is set as the text itself: escaping it before as well would write
// "&amp;amp;" for an "&" of a name.
void SetAttribute(xmlNode* node, const char* name, const std::string& value) {
    if (!xmlNewProp(node, BAD_CAST name, BAD_CAST value.c_str()))
        throw std::runtime_error(std::string("设置属性[") + name + "]失败");
}

// The identification number as a part of a file name: letters, digits,
// "-" and "_" kept, anything else (a separator, a dot) becomes "_".
std::string FileNamePart(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
    return out;
}

}  // namespace

int32_t TGenerateRptFileKJBGB::GenerateRptKJYWRXX(IProgressView*) {
    return RunMethod(FErrorInfo.get(), "TGenerateRptFileKJBGB.GenerateRptKJYWRXX", -1, [&]() -> int32_t {
        auto agent = HostKjywrInfo();
        if (!agent) throw std::runtime_error("没有当前扣缴义务人");
        if (agent->GetKJYWRXXBZ() == 0) return 0;
        if (!FDeclareInfo) throw std::runtime_error("申报记录为空");
        auto base = HostBaseFuncs();

        TDocPtr doc(xmlNewDoc(BAD_CAST "1.0"));
        if (!doc) throw std::runtime_error("创建XML文档失败");
        xmlNode* root = xmlNewNode(nullptr, BAD_CAST "DZSBB");
        if (!root) throw std::runtime_error("创建节点[DZSBB]失败");
        xmlDocSetRootElement(doc.get(), root);
        xmlNode* group = AddChild(root, "SB_KJYWRJBXX");

        const std::string nsrsbh = agent->GetNSRSBH();
        const std::string name = TrimText(agent->GetKJYWRMC());
        const std::string swdjzh = TrimText(agent->GetValue("SWDJZH"));
        xmlNode* head = AddChild(group, "BTXX");
        SetAttribute(head, "KJYWRBM", TrimText(nsrsbh));
        SetAttribute(head, "KJYWRMC", name);
        SetAttribute(head, "SWDJZH", swdjzh);
        SetAttribute(head, "FFYF", TrimText(FDeclareInfo->GetSDYF()));
        SetAttribute(head, "SBRQ", clock::Now().Format("yyyy-mm-dd"));
        SetAttribute(head, "WJLX", "1");
        SetAttribute(head, "FILEVERSION", "1.02");

        xmlNode* row = AddChild(group, "ROW");
        SetAttribute(row, "KJYWRBM", nsrsbh);
        SetAttribute(row, "KJYWRMC", name);
        SetAttribute(row, "KJYWRDZ", TrimText(agent->GetValue("DZ")));
        SetAttribute(row, "YZBM", TrimText(agent->GetValue("YZBM")));
        SetAttribute(row, "LXDH", TrimText(agent->GetValue("DH")));
        SetAttribute(row, "DZXX", TrimText(agent->GetValue("EMAIL")));
        SetAttribute(row, "CWFZR", TrimText(agent->GetValue("CWFZR")));
        SetAttribute(row, "FRXM", TrimText(agent->GetValue("FDDBR")));
        SetAttribute(row, "ZGSWJG", TrimText(agent->GetSWJGDM()));
        SetAttribute(row, "SWDJZH", swdjzh);
        SetAttribute(row, "HY", TrimText(agent->GetValue("HYDM")));
        SetAttribute(row, "JJLX", TrimText(agent->GetValue("DJZCLXDM")));
        SetAttribute(row, "GSGBZE", agent->GetGSGBZE().ToShort());
        SetAttribute(row, "SFSS", base->BoolCodeText(agent->GetSFSS()));

        xmlChar* bytes = nullptr;
        int size = 0;
        xmlDocDumpFormatMemoryEnc(doc.get(), &bytes, &size, "GBK", 0);
        if (!bytes || size <= 0) {
            if (bytes) xmlFree(bytes);
            throw std::runtime_error("保存XML文档失败（GBK）");
        }
        std::string text(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
        xmlFree(bytes);
        const std::string file =
            "SB_0601_" + FileNamePart(nsrsbh) + "_" + clock::Now().Format("yyyymmddhhnnsszzz") + ".XML";
        return WriteBusinessFile(file, text);
    });
}

}  // namespace taxdecl
