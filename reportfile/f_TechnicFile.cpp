// The transmission envelope (technic file) of a declaration or a void
// request, and the enciphered package of a media declaration.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "reportfile/f_Base64.h"
#include "frame/f_Clock.h"
#include "frame/f_ErrorCode.h"
#include "reportfile/f_GenerateReportFile.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"
#include "frame/f_SettingKeys.h"

namespace taxdecl {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSchemaInstanceNs = "http://www.w3.org/2001/XMLSchema-instance";
constexpr const char* kCRLF = "\r\n";
// The end of a CDATA section that itself stands inside one.
constexpr const char* kSplitCDataEnd = "]]]]><![CDATA[>";

int32_t Fail(IErrorInfo* error, const std::string& message) {
    LogError(message);
    SetError(error, ErrCodeException, message);
    return -1;
}

std::string Element(const std::string& name, const std::string& value) {
    return "<" + name + ">" + value + "</" + name + ">";
}

// Every "]]>" of a text bound for a CDATA section, split so that the
// section's text stays the same and the section does not end early.
std::string SplitCDataEnds(std::string text) {
    size_t pos = 0;
    while ((pos = text.find("]]>", pos)) != std::string::npos) {
        text.replace(pos, 3, kSplitCDataEnd);
        pos += 15;
    }
    return text;
}

// An element's text, which the layout writes without escaping: escaped
// only when it would otherwise break the document ("&", "<" or ">"), so
// that every ordinary value keeps its exact bytes.
std::string SafeText(IBaseFuncs* base, const std::string& text) {
    return text.find_first_of("&<>") == std::string::npos ? text : base->XmlEscape(text);
}

bool ReadWholeFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Writes the pieces one after the other, replacing an existing file.
bool WritePieces(const std::string& path, std::initializer_list<std::string_view> pieces) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (auto piece : pieces) out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    out.close();
    return static_cast<bool>(out);
}

}  // namespace

int32_t TGenerateReportFile::GenerateTechnicFile(std::string& path, int32_t mode, IProgressView* view) {
    return RunMethod(FErrorInfo.get(), "TGenerateReportFile.GenerateTechnicFile", -1, [&]() -> int32_t {
        if (FFileList.empty()) return Fail(FErrorInfo.get(), MsgPackNoBusinessFile);
        auto base = HostBaseFuncs();
        auto config = HostSysConfig();
        std::string tranId, channelId;
        if (mode == 0) {
            tranId = config->GetText(setting::DeclareTranId, "6012");
            channelId = config->GetText(setting::DeclareChannelId, "");
        } else if (mode == 1) {
            tranId = config->GetText(setting::VoidTranId, "6047");
            channelId = config->GetText(setting::VoidChannelId, "");
        }
        const std::string stamp = clock::Now().Format("yyyymmddhhnnsszzz");
        const std::string workDir = WorkDirectory();
        const std::string businessName = GetBusinessName();
        std::string wysbh, bblb;
        int32_t sblx = 0;
        if (FDeclareInfo) {
            wysbh = FDeclareInfo->GetWYSBH();
            bblb = FDeclareInfo->GetBBLB();
            sblx = FDeclareInfo->GetSBLX();
        }
        auto agent = HostKjywrInfo();

        // The body: its opening, the large middle part and its end.
        std::string bodyStart = "<body><![CDATA[", middle, bodyEnd;
        if (mode == 1) {
            std::string content;
            for (const auto& file : FFileList) {
                std::string copy = base->NewTempFileName(".~tmp");
                if (copy.empty()) throw std::runtime_error("创建临时文件失败。");
                std::error_code ec;
                fs::copy_file(file, copy, fs::copy_options::overwrite_existing, ec);
                std::string bytes;
                bool read = !ec && ReadWholeFile(copy, bytes);
                fs::remove(copy, ec);
                if (!read) throw std::runtime_error("读取业务报文[" + file + "]失败。");
                content += bytes;
            }
            middle = SplitCDataEnds(std::move(content));
            bodyEnd = std::string("]]></body>") + kCRLF;
        } else {
            std::string list;
            for (const auto& file : FFileList) list += file + kCRLF;
            std::string archive = workDir + stamp + "_" + businessName + ".zip";
            if (!base->CompressFiles(list, archive)) return Fail(FErrorInfo.get(), MsgPackZipBusinessFiles);
            if (!Base64EncodeFile(archive, middle))
                throw std::runtime_error("读取业务报文压缩文件[" + archive + "]失败。");
            std::string ns = base->XmlEscape(config->GetText(setting::TaxMLNamespace, ""));
            bodyStart += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                         "<taxML xsi:type=\"sbxxbcrequest\" xmlbh=\"String\" bbh=\"String\" xmlmc=\"String\" "
                         "xsi:schemaLocation=\"" +
                         ns + "TaxML_I_NF_SB_079_Request_V1.0.xsd\" xmlns=\"" + ns + "\" xmlns:xsi=\"" +
                         kSchemaInstanceNs + "\">" + Element("jywysbh", SafeText(base.get(), wysbh)) +
                         Element("yzpzzlDm", SafeText(base.get(), GetReportCode())) +
                         Element("djxh", SafeText(base.get(), agent->GetDJXH())) +
                         Element("sblxDm", std::to_string(sblx)) +
                         Element("version", bblb == "SB0603" ? "v1.1" : "v1.0") + "<ywbw><![CDATA[";
            bodyEnd = std::string(kSplitCDataEnd) + "</ywbw></taxML>]]></body>" + kCRLF;
        }

        auto expand = [&](const std::string& name, const std::string& value) {
            return "    <expand>        " + Element("name", name) + "        " +
                   Element("value", SafeText(base.get(), value)) + "    </expand>";
        };
        auto transport = [&](const std::string& name, const std::string& value) {
            return "  " + Element(name, SafeText(base.get(), value)) + kCRLF;
        };
        std::string head = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>") + kCRLF + "<service xmlns=\"" +
                           base->XmlEscape(config->GetText(setting::ServiceNamespace, "")) + "\" xmlns:xsi=\"" +
                           kSchemaInstanceNs + "\">" + kCRLF + "<head>" + kCRLF;
        head += transport("tran_id", tranId);
        head += transport("channel_id", channelId);
        head += transport("tran_seq", base->NewGuid());
        head += transport("tran_date", stamp.substr(0, 8));
        head += transport("tran_time", stamp.substr(8, 9));
        // The two credentials are secrets of the configuration: read here,
        // written into the envelope only, never logged.
        head += expand("dzqjbs", config->GetText(setting::EnvelopeDzqjbs, ""));
        head += expand("Password", config->GetText(setting::EnvelopePassword, ""));
        head += expand("jywysbh", wysbh);
        head += expand("nsrsbh", agent->GetNSRSBH());
        head += expand("swjgdm", agent->GetSWJGDM());
        head += expand("version", "v1.1");
        head += expand("btfdwbh", agent->GetValue("BTFDWBH"));
        head += expand("dzbszhh", agent->GetValue("DZBSZHH"));
        head += expand("ProdouctVersion", HostApplication()->GetProductVersion());
        head += std::string("  </head>") + kCRLF;

        std::string target = workDir + "technic_file_" + businessName + ".xml";
        if (!WritePieces(target, {head, bodyStart, middle, bodyEnd, "</service>"}))
            throw std::runtime_error("写入文件[" + target + "]失败。");
        path = target;
        return 0;
    });
}

int32_t TGenerateReportFile::EncryptReportFile(const std::string& source, const std::string& dest,
                                               IProgressView* view) {
    return RunMethod(FErrorInfo.get(), "TGenerateReportFile.EncryptReportFile", -1, [&]() -> int32_t {
        std::error_code ec;
        if (source.empty() || !fs::is_regular_file(source, ec))
            return Fail(FErrorInfo.get(), MsgPackEncryptSourceMissing);
        auto base = HostBaseFuncs();
        // An intermediate of this call only: removed when the package is
        // made (or was not).
        std::string intermediate = WorkDirectory() + "CompressedFile_" + base->NewGuid() + ".zip";
        if (!base->CompressFiles2(source + kCRLF, intermediate)) {
            fs::remove(intermediate, ec);
            return Fail(FErrorInfo.get(), MsgPackZipFailed);
        }
        bool ciphered = base->BureauCipher(intermediate, dest, GlobalAccess()->GetBureauCipherParam(), 1) &&
                        fs::is_regular_file(dest, ec);
        fs::remove(intermediate, ec);
        if (!ciphered) return Fail(FErrorInfo.get(), MsgPackEncryptFailed);
        return 0;
    });
}

}  // namespace taxdecl
