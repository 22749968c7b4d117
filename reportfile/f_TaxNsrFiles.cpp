// The taxpayer registration form and the pre-registration request of a
// withholding declaration.
#include <exception>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "frame/f_Clock.h"
#include "frame/f_Convert.h"
#include "frame/f_ErrorCode.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"
#include "frame/f_SettingKeys.h"
#include "reportfile/f_BlockFile.h"
#include "reportfile/f_GenerateReportFile.h"
#include "reportfile/f_TaxMLText.h"

namespace taxdecl {
namespace {

constexpr const char* RegistrationFileName = "TaxMLBd_BDA0610416.xml";
constexpr const char* PreRegistrationFileName = "TaxML_I_DKDJ_ZRRXX_Request.xml";
constexpr const char* MsgNoDeclareInfo = "没有申报记录。";
constexpr int64_t DefaultBlockLines = 1000;

// An integer element: empty when 0.
std::string NonZero(int32_t value) { return value == 0 ? std::string() : std::to_string(value); }

// A position element: empty when 0, "9" when 3.
std::string Position(int32_t value) { return value == 3 ? std::string("9") : NonZero(value); }

// The document types of the dictionary's list (one per line).
std::unordered_set<std::string> SplitLines(const std::string& text) {
    std::unordered_set<std::string> codes;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string code = TrimText(std::string_view(text).substr(at, end - at));
        if (!code.empty()) codes.insert(code);
        at = end + 1;
    }
    return codes;
}

// Block-written output: lines are kept until blockLines of them are
// collected, then written out (placeholders restored). Throws
// TFileWriteError.
class TBlockWriter {
public:
    TBlockWriter(const std::string& path, size_t blockLines, const TGenerateReportFile& owner,
                 ComPtr<IArchiveMember> member = {})
        : file_(path, std::move(member)), blockLines_(blockLines), owner_(owner) {
        lines_.reserve(blockLines_ < 4096 ? blockLines_ : 4096);
    }
    void Add(std::string line) {
        lines_.push_back(std::move(line));
        if (lines_.size() >= blockLines_) Write();
    }
    void Write() {
        if (lines_.empty()) return;
        file_.Write(owner_.RestorePlaceholders(TGenerateReportFile::JoinStrings(lines_)));
        ++blocks_;
        LogMessage("TGenerateRptFileKJBGB.GenerateRptNSRJCXX block " + std::to_string(blocks_) + ": " +
                   std::to_string(lines_.size()) + " lines");
        lines_.clear();
    }
    void Close() {
        Write();
        file_.Close();
    }

private:
    TBlockFile file_;
    size_t blockLines_;
    const TGenerateReportFile& owner_;
    std::vector<std::string> lines_;
    int blocks_ = 0;
};

}  // namespace

int32_t TGenerateReportFile::GenerateRptNSRJCXX(IProgressView* view) {
    return RunMethod(FErrorInfo.get(), "TGenerateRptFileKJBGB.GenerateRptNSRJCXX", -1, [&]() -> int32_t {
        if (!FDeclareInfo) throw std::runtime_error(MsgNoDeclareInfo);
        (void)view;
        auto base = HostBaseFuncs();
        auto agent = HostKjywrInfo();
        auto dictionary = CodeDictionary();
        auto manager = TaxNsrManager();
        const std::string path = WorkDirectory() + RegistrationFileName;
        int64_t blockLines = HostSysConfig()->GetInteger(setting::FlushThreshold, DefaultBlockLines);
        if (blockLines < 1) blockLines = DefaultBlockLines;
        FPlaceholderCount = 0;
        // The taxpayers the form carries: only they are marked as sent.
        std::vector<std::string> written;
        // A failed write is recorded as the file's failure, without the
        // method's tag.
        try {
            TBlockWriter out(path, static_cast<size_t>(blockLines), *this, ArchiveMember(path));

            const std::string sdyf = FDeclareInfo->GetSDYF();
            out.Add(std::string(XmlDeclaration) + CRLF);
            out.Add("<taxML xsi:type=\"zrrxxdjbkjYwbw\" bbh=\"v1.0\" xmlbh=\"String\" xmlmc=\"String\"" +
                    NamespaceAttributes(TaxMLNamespace()) + ">");
            out.Add(" <zrrxxdjbkjBzds>\r\n");
            out.Add("<zrrxxdjbkjHead>\r\n");
            std::string head = "    ";
            head += Element("kjywrsbh", agent->GetNSRSBH());
            head += Element("kjywrmc", EscapeXmlText(agent->GetKJYWRMC()));
            head += Element("jbrxm", EscapeXmlText(agent->GetValue("LXR")));
            head += Element("slrxm", "");
            head += Element("slrDm", "99999999999");
            head += Element("slrq", clock::Now().Format("yyyy-mm-dd"));
            head += Element("slswjgDm", agent->GetSWJGDM());
            head += Element("slswjgMc", EscapeXmlText(agent->GetValue("SLSWJGMC")));
            head += Element("kjywrdjxh", agent->GetDJXH());
            head += Element("sssqq", base->FirstDayOfMonth(sdyf));
            head += Element("sssqz", base->LastDayOfMonth(sdyf));
            out.Add(std::move(head));
            out.Add("</zrrxxdjbkjHead>\r\n");
            out.Add("<zrrxxdjbkjBody>\r\n");
            out.Add("<zrrxxdjbkj>");

            FDSBNsrItems = FIsCZTF ? manager->GetAllCompanyTaxNsr() : manager->GetAllTaxNsr();
            const std::string gsgbtzze = agent->GetGSGBZE().ToFixed(2);
            const int32_t count = FDSBNsrItems ? FDSBNsrItems->Count() : 0;
            written.clear();
            for (int32_t i = 0; i < count; ++i) {
                auto item = FDSBNsrItems->Item(i);
                if (!item || item->GetDJBZ() != 1 || FNsrIdList.count(item->GetNSRID()) == 0) continue;
                const std::string zzlx = item->GetZZLX();
                const int32_t xbdm = item->GetXBDM();
                const bool dates = item->GetRQBZ();
                const bool shareholder = item->GetSFGD();
                std::string line = "    <zrrxxdjbkjMx>";
                // Made safe before the GBK test, so a kept placeholder value
                // is safe too.
                line += Element("zrrxm", GetXmlTextValue(EscapeTaxMLText(item->GetXM())));
                line += Element("gjdq", item->GetGJ());
                line += Element("xbDm", xbdm == -1 ? std::string() : std::to_string(xbdm));
                line += Element("sfzjlxmc", EscapeXmlText(dictionary->GetName("ZZLX", zzlx)));
                line += Element("sfzjlxDm", dictionary->GetSWJGDM("ZZLX", zzlx));
                line += Element("sfzjhm", EscapeXmlText(item->GetZZHM()));
                line += Element("sfcjlsgl", base->BoolCodeText(item->GetSFCJLSGL()));
                line += Element("nsrsbh", EscapeXmlText(item->GetNSRSBH()));
                line += Element("yddhhm", EscapeTaxMLText(item->GetRegText("yddhhm")));
                for (const char* name : {"gddhhm", "email", "jcjzdz", "gzdw"})
                    line += Element(name, EscapeXmlText(TrimText(item->GetRegText(name))));
                line += Element("gsgbtzze", gsgbtzze);
                line += Element("grgbtze", item->GetGRGBTZE().ToFixed(2));
                line += Element("sfgdDm", base->BoolCodeText(shareholder));
                line += Element("sfgdmc", shareholder ? "是" : "否");
                line += Element("lhsj", dates ? item->GetLHSJ().Format("yyyymmdd") : std::string());
                line += Element("rzqx", NonZero(item->GetRegInteger("rzqx")));
                line += Element("rzqxq", EscapeTaxMLText(item->GetRegText("rzqxq")));
                line += Element("rzqxz", EscapeTaxMLText(item->GetRegText("rzqxz")));
                line += Element("yjljsj", dates ? item->GetYJLJSJ().Format("yyyymmdd") : std::string());
                line += Element("yjljdd", EscapeXmlText(item->GetRegText("yjljdd")));
                line += Element("jnzw", Position(item->GetRegInteger("jnzw")));
                line += Element("jwzw", Position(item->GetRegInteger("jwzw")));
                line += Element("zfd", NonZero(item->GetRegInteger("zfd")));
                line += Element("jwzfggbdq", EscapeTaxMLText(item->GetRegText("jwzfggbdq")));
                line += "</zrrxxdjbkjMx>";
                out.Add(std::move(line));
                written.push_back(item->GetNSRID());
                ProcessMessages();
            }
            out.Add("   </zrrxxdjbkj>\r\n");
            out.Add("  </zrrxxdjbkjBody>\r\n");
            out.Add("  <bodyAffix>text</bodyAffix>\r\n");
            out.Add(" </zrrxxdjbkjBzds>");
            out.Add("</taxML>");
            out.Close();
        } catch (const TFileWriteError& e) {
            LogError(e.what());
            SetError(FErrorInfo.get(), ErrCodeException, e.what());
            return -1;
        }
        FFileList.push_back(path);

        if (!FIsCZTF && manager->TakeDeclareNumberOf(FDeclareInfo->GetWYSBH(), written) != 0) {
            CopyError(manager->GetErrorInfo().get(), FErrorInfo.get());
            LogError("[TGenerateRptFileKJBGB.GenerateRptNSRJCXX]" + (FErrorInfo ? FErrorInfo->GetErrorMsg() : ""));
            return -1;
        }
        return 0;
    });
}

int32_t TGenerateReportFile::GenerateRptNSRYDJ(IProgressView* view) {
    return RunMethod(FErrorInfo.get(), "TGenerateRptFileKJBGB.GenerateRptNSRYDJ", -1, [&]() -> int32_t {
        (void)view;
        auto agent = HostKjywrInfo();
        auto dictionary = CodeDictionary();
        std::string title = "<zrrxxtitle>" + Element("kjywrsbh", agent->GetNSRSBH()) +
                            Element("kjywrdjxh", agent->GetDJXH()) + "</zrrxxtitle>";
        const std::unordered_set<std::string> types = SplitLines(dictionary->GetPreRegisterZZLX());
        if (types.empty()) return 0;

        auto items = FDSBNsrItems;
        if (!items) items = FIsCZTF ? TaxNsrManager()->GetAllCompanyTaxNsr() : TaxNsrManager()->GetAllTaxNsr();
        FPlaceholderCount = 0;
        std::string entries;
        const int32_t count = items ? items->Count() : 0;
        for (int32_t i = 0; i < count; ++i) {
            auto item = items->Item(i);
            if (!item || item->GetDJBZ() != 1) continue;
            const std::string zzlx = item->GetZZLX();
            if (types.count(zzlx) == 0) continue;
            entries += "<zrrxxmx>";
            entries += Element("zzlxDm", dictionary->GetSWJGDM("ZZLX", zzlx));
            entries += Element("zzhm", EscapeXmlText(item->GetZZHM()));
            entries += Element("xm", GetXmlTextValue(EscapeTaxMLText(item->GetXM())));
            entries += Element("gjhdqszDm", item->GetGJ());
            entries += Element("nsrsbh", EscapeXmlText(item->GetNSRSBH()));
            entries += "</zrrxxmx>";
            ProcessMessages();
        }
        if (entries.empty()) return 0;

        std::string text = XmlDeclaration;
        text += "<taxML xsi:type=\"zrrxxrequest\" xmlbh=\"String\" xmlmc=\"String\"" +
                SchemaAttributes("", "TaxML_I_DKDJ_ZRRXX_Request_V1.0.xsd") + ">";
        text += "\t<zrrxx>" + title + "<zrrxxbody>" + entries + "</zrrxxbody></zrrxx>";
        text += "</taxML>";
        return WriteBusinessFile(PreRegistrationFileName, RestorePlaceholders(text)) == 0 ? 0 : -1;
    });
}

}  // namespace taxdecl
