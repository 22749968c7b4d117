// The transmission envelope (technic file) of a declaration or a void
// request, and the enciphered package of a media declaration.
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "frame/f_Clock.h"
#include "frame/f_DeclareCodes.h"
#include "frame/f_ErrorCode.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"
#include "frame/f_SettingKeys.h"
#include "reportfile/f_Base64.h"
#include "reportfile/f_GenerateReportFile.h"
#include "reportfile/f_TaxMLText.h"

namespace taxdecl {
namespace {

namespace fs = std::filesystem;

// The end of a CDATA section that itself stands inside one.
constexpr const char* kSplitCDataEnd = "]]]]><![CDATA[>";

// Logs the message, puts it in the error record under ErrCodeException and hands back -1, so that
// a check can report and leave in one return statement.
int32_t Fail(IErrorInfo* error, const std::string& message) {
    LogError(message);
    SetError(error, ErrCodeException, message);
    return -1;
}

// Every "]]>" of a text bound for a CDATA section, split so that the
// section's text stays the same and the section does not end early.
std::string SplitCDataEnds(std::string text) {
    size_t pos = 0;
    while ((pos = text.find("]]>", pos)) != std::string::npos) {
        // For "a]]>b" the result is "a]]]]><![CDATA[>b": the first section ends after "]]", a new
        // one opens and starts with ">". A parser that joins the two sections reads "a]]>b" again.
        text.replace(pos, 3, kSplitCDataEnd);
        // 15 is the length of kSplitCDataEnd and must change with it. The replacement itself holds
        // "]]>" two characters in, so a search resumed at the old position would find that one and
        // go on replacing without end.
        pos += 15;
    }
    return text;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
    // Binary mode keeps the line ends and bytes as they are. A file that can't be opened leaves
    // out untouched; an empty file succeeds with an empty string.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Writes the pieces one after the other, replacing an existing file.
bool WritePieces(const std::string& path, std::initializer_list<std::string_view> pieces) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (auto piece : pieces) out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    // Closed before the state is read, because buffered bytes may reach the disk only here and a
    // failure of that last write must count too. A file that could not be opened also ends as
    // false.
    out.close();
    return static_cast<bool>(out);
}

}  // namespace

int32_t TGenerateReportFile::GenerateTechnicFile(std::string& path, int32_t mode, IProgressView* view) {
    return RunMethod(FErrorInfo.get(), "TGenerateReportFile.GenerateTechnicFile", -1, [&]() -> int32_t {
        // Checked before anything is created, so an empty file list leaves no archive or envelope
        // behind.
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
        // One clock reading serves the archive's name and the tran_date and tran_time fields, so
        // they agree. It has 17 digits: eight for the date, nine for the time down to
        // milliseconds.
        const std::string stamp = clock::Now().Format("yyyymmddhhnnsszzz");
        const std::string workDir = WorkDirectory();
        const std::string businessName = GetBusinessName();
        std::string wysbh, bblb;
        int32_t sblx = 0;
        // Without a declaration record the two texts stay empty and sblx stays 0; the envelope is
        // still built.
        if (FDeclareInfo) {
            wysbh = FDeclareInfo->GetWYSBH();
            bblb = FDeclareInfo->GetBBLB();
            sblx = FDeclareInfo->GetSBLX();
        }
        auto agent = HostKjywrInfo();

        // The body: its opening, the large middle part and its end.
        std::string bodyStart = "<body><![CDATA[", middle, bodyEnd, archivePath;
        // Mode 1 joins the files' own text in memory. The other branch packs the files into an
        // archive and leaves middle empty, since the archive's content is streamed in later.
        if (mode == 1) {
            std::string content;
            for (const auto& file : FFileList) {
                std::string copy = base->NewTempFileName(".~tmp");
                if (copy.empty()) throw std::runtime_error("创建临时文件失败。");
                std::error_code ec;
                fs::copy_file(file, copy, fs::copy_options::overwrite_existing, ec);
                std::string bytes;
                // The outcome is settled here because the removal below reuses ec. The copy is
                // then deleted before a failure is thrown, so a file that can't be read leaves no
                // temporary copy.
                bool read = !ec && ReadWholeFile(copy, bytes);
                fs::remove(copy, ec);
                if (!read) throw std::runtime_error("读取业务报文[" + file + "]失败。");
                content += bytes;
            }
            // Split after joining, not file by file: one file may end in "]]" and the next begin
            // with ">", which gives a section end that neither holds alone.
            middle = SplitCDataEnds(std::move(content));
            bodyEnd = std::string("]]></body>") + CRLF;
        } else {
            std::string list;
            // The compressors take the files as one text with a path on each line, each closed by
            // CRLF.
            for (const auto& file : FFileList) list += file + CRLF;
            std::string archive = workDir + stamp + "_" + businessName + ".zip";
            // The streamed archive has most members compressed already; the
            // host's compression is the way without it (or past its limits).
            bool zipped = FArchive && FArchive->Finish(list, archive);
            // A failed streamed archive is logged but doesn't end the call, as the host's
            // compression still gets its turn. The method gives up when that fails as well.
            if (FArchive && !zipped) LogError("TGenerateReportFile.GenerateTechnicFile:" + FArchive->LastError());
            if (!zipped && !base->CompressFiles(list, archive)) return Fail(FErrorInfo.get(), MsgPackZipBusinessFiles);
            // Encoded into the envelope as it is written (below).
            archivePath = archive;
            // The taxML document stands inside the body's CDATA section, so the second section
            // opened here is plain text to a parser of the envelope. It becomes a real section
            // when the body's text is parsed in its turn.
            bodyStart += std::string(XmlDeclaration) +
                         "<taxML xsi:type=\"sbxxbcrequest\" xmlbh=\"String\" bbh=\"String\" xmlmc=\"String\"" +
                         SchemaAttributes("", "TaxML_I_NF_SB_079_Request_V1.0.xsd") + ">" +
                         Element("jywysbh", EscapeTaxMLText(wysbh)) +
                         Element("yzpzzlDm", EscapeTaxMLText(GetReportCode())) +
                         Element("djxh", EscapeTaxMLText(agent->GetDJXH())) +
                         Element("sblxDm", std::to_string(sblx)) +
                         Element("version", bblb == BblbKJBGB ? "v1.1" : "v1.0") + "<ywbw><![CDATA[";
            // CDATA sections don't nest: a bare "]]>" for the inner section would close the body
            // early, hence the split form. The archive text between needs no splitting, since
            // Base64 has no "]".
            bodyEnd = std::string(kSplitCDataEnd) + "</ywbw></taxML>]]></body>" + CRLF;
        }

        // The value is escaped here, the name is not, so names must be plain literals as in the
        // calls below. The same holds for transport.
        auto expand = [&](const std::string& name, const std::string& value) {
            return "    <expand>        " + Element("name", name) + "        " +
                   Element("value", EscapeTaxMLText(value)) + "    </expand>";
        };
        auto transport = [&](const std::string& name, const std::string& value) {
            return "  " + Element(name, EscapeTaxMLText(value)) + CRLF;
        };
        std::string head = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>") + CRLF + "<service" +
                           NamespaceAttributes(ServiceNamespace()) + ">" + CRLF + "<head>" + CRLF;
        head += transport("tran_id", tranId);
        head += transport("channel_id", channelId);
        head += transport("tran_seq", base->NewGuid());
        // A stamp of 20240115093045123 gives the date 20240115 and the time 093045123.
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
        head += std::string("  </head>") + CRLF;

        // The name carries no time stamp, so a later envelope for the same business name in the
        // same directory replaces this one.
        std::string target = workDir + "technic_file_" + businessName + ".xml";
        // An empty archivePath marks the mode 1 envelope, whose pieces are all in memory.
        if (archivePath.empty()) {
            if (!WritePieces(target, {head, bodyStart, middle, bodyEnd, "</service>"}))
                throw std::runtime_error("写入文件[" + target + "]失败。");
        } else {
            // The archive's Base64 text goes straight from the archive file
            // into the envelope: neither is ever held whole. Written beside
            // it and put in place when complete.
            const std::string part = target + ".part";
            std::ofstream out(part, std::ios::binary | std::ios::trunc);
            for (std::string_view piece : {std::string_view(head), std::string_view(bodyStart)})
                out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
            // If the part file could not be opened or the opening pieces failed, the encoding is
            // skipped and read stays false.
            bool read = static_cast<bool>(out) && Base64EncodeFileTo(archivePath, out);
            // Taken before the closing pieces are written, to tell the two failures apart:
            // encoding failed with the stream still good means the archive could not be read,
            // otherwise the envelope could not be written.
            const bool written = static_cast<bool>(out);
            for (std::string_view piece : {std::string_view(bodyEnd), std::string_view("</service>")})
                out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
            // The close flushes what is left, so its failure shows in the check below, and it must
            // come before the rename, which Windows may refuse for an open file.
            out.close();
            std::error_code ec;
            if (read && out) fs::rename(part, target, ec);
            // A rename that failed sets ec. In each of these cases the part file is removed and an
            // earlier target is left as it was.
            if (!read || !out || ec) {
                std::error_code ignored;
                fs::remove(part, ignored);
                if (!read && written) throw std::runtime_error("读取业务报文压缩文件[" + archivePath + "]失败。");
                throw std::runtime_error("写入文件[" + target + "]失败。");
            }
        }
        // Set last, so a call that fails leaves the caller's path unchanged.
        path = target;
        return 0;
    });
}

int32_t TGenerateReportFile::EncryptReportFile(const std::string& source, const std::string& dest,
                                               IProgressView* view) {
    return RunMethod(FErrorInfo.get(), "TGenerateReportFile.EncryptReportFile", -1, [&]() -> int32_t {
        std::error_code ec;
        // The overload with ec answers false for a missing or unreachable file instead of
        // throwing, so such a source ends in the same message as an empty path.
        if (source.empty() || !fs::is_regular_file(source, ec))
            return Fail(FErrorInfo.get(), MsgPackEncryptSourceMissing);
        auto base = HostBaseFuncs();
        // An intermediate of this call only: removed when the package is
        // made (or was not).
        std::string intermediate = WorkDirectory() + "CompressedFile_" + base->NewGuid() + ".zip";
        if (!base->CompressFiles2(source + CRLF, intermediate)) {
            // A failed compression may have left a partial file; removing one that doesn't exist
            // is no error.
            fs::remove(intermediate, ec);
            return Fail(FErrorInfo.get(), MsgPackZipFailed);
        }
        // Success needs both the cipher's own answer and a regular file at dest.
        bool ciphered = base->BureauCipher(intermediate, dest, GlobalAccess()->GetBureauCipherParam(), 1) &&
                        fs::is_regular_file(dest, ec);
        // Removed before the result is looked at, so the unenciphered archive goes on success and
        // on failure alike.
        fs::remove(intermediate, ec);
        if (!ciphered) return Fail(FErrorInfo.get(), MsgPackEncryptFailed);
        return 0;
    });
}

}  // namespace taxdecl
