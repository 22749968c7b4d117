/*
 * Runs one declaration from record to package: DoGenerateReportFile checks the number, opens a
 * streamed archive, lets the subclass write its business files, then adds the certificate and the
 * technic file and ends with either the enciphered zip or a plain copy. A void request takes a
 * shorter path through one XML text and the same GenerateTechnicFile in mode 1. The steps share
 * FFileList, which collects written paths, FErrorInfo, which keeps the reason for a -1, and
 * FArchive, which is filled only during a declaration run.
 */
#include "reportfile/f_GenerateReportFile.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "frame/f_Convert.h"
#include "frame/f_DeclareCodes.h"
#include "frame/f_ErrorCode.h"
#include "frame/f_Gbk.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"
#include "frame/f_MessageText.h"
#include "frame/f_Registry.h"
#include "reportfile/f_BlockFile.h"
#include "reportfile/f_GenerateRptFileKJBGB.h"
#include "reportfile/f_GenerateRptFileTDHY.h"
#include "reportfile/f_GenerateRptFileXSG.h"
#include "reportfile/f_TaxMLText.h"

namespace taxdecl {
namespace {

constexpr const char* kMsgKjywrList = "获取企业信息失败。";
constexpr const char* kLogKjywrList = "TGenerateRptFileKJBGB.InitFKjywridDjxhList:获取企业信息失败。";
constexpr const char* kLogDjxhMissing = "未找到登记序号，请检查。kjywrid为：";
// Argument: the unique declaration number.
constexpr const char* kMsgBadWysbh = "组织申报文件失败。原因：申报唯一编号[%s]不能用作文件名。";
constexpr const char* kMsgNoVoidRequest = "组织作废申请文件失败。原因：申报记录没有当前的作废申请。";

// RestorePlaceholders steps over this prefix with a literal 3, so its length and that number must
// change together.
constexpr const char* kPlaceholderPrefix = "[xm";
constexpr const char* kVoidRequestFile = "sh_cxsb_request.xml";

// A unique declaration number becomes part of a file name in the work
// directory; one that could name another folder is refused.
bool UsableInFileName(const std::string& text) {
    // The explicit length 3 keeps the NUL in the search set; without it the literal would end
    // there and only the two slashes would be refused.
    return text.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

}  // namespace

// --- construction -------------------------------------------------------------

TGenerateReportFile::TGenerateReportFile() : FErrorInfo(NewErrorInfo()) {
    FIsCZTF = false;
    // Filled whatever the mode, because FIsCZTF gets its real value only after construction;
    // GetDjxhByKjywrid looks at the mode when it is asked.
    InitFKjywridDjxhList();
}

TGenerateReportFile::~TGenerateReportFile() = default;

std::string TGenerateReportFile::GetJMSXFileName() { return "TaxMLBd_BDA0610752.xml"; }
std::string TGenerateReportFile::GetRevenueInfoFileName() { return "I_SHGS_SB_099.xml"; }
std::string TGenerateReportFile::GetSYJKBSFileName() { return "TaxMLBd_BDA0610800.xml"; }

int32_t TGenerateReportFile::ApportionCZTF(std::vector<TCertificateRow>& rows) { return 0; }

// Maps each agent's KJYWRID, as decimal text, to its DJXH. The list object is created once and
// reused by later calls.
void TGenerateReportFile::InitFKjywridDjxhList() {
    RunMethod(FErrorInfo.get(), "TGenerateRptFileKJBGB.InitFKjywridDjxhList", 0, [&] {
        if (!FKjywridDjxhList) {
            auto root = RootFactory();
            auto lists = root ? root->GetListService() : ComPtr<IListService>();
            if (lists) FKjywridDjxhList = lists->NewNameValueList();
        }
        // Emptied before the agents are read, so after a failed read a lookup finds nothing
        // instead of numbers from an earlier call.
        if (FKjywridDjxhList) FKjywridDjxhList->Clear();

        auto agents = AllAgents();
        if (!agents) {
            // The method returns nothing, so a caller learns of this failure only from FErrorInfo
            // and the log; the map stays empty.
            SetError(FErrorInfo.get(), ErrCodeException, kMsgKjywrList);
            LogError(kLogKjywrList);
            return 0;
        }
        if (!FKjywridDjxhList) return 0;
        for (int32_t i = 0; i < agents->Count(); ++i) {
            auto agent = agents->Item(i);
            if (agent) FKjywridDjxhList->SetValue(std::to_string(agent->GetKJYWRID()), agent->GetDJXH());
        }
        return 0;
    });
}

ComPtr<IKjywrInfoList> TGenerateReportFile::AllAgents() {
    auto manager = KjywrInfoManager();
    if (!manager) return {};
    if (auto error = manager->GetErrorInfo()) error->Clear();
    auto agents = manager->GetAllKjywr();
    auto error = manager->GetErrorInfo();
    // A non-zero code drops even a partial list, so callers need no second check of the manager's
    // record.
    return error && error->GetErrorCode() != 0 ? ComPtr<IKjywrInfoList>() : agents;
}

std::string TGenerateReportFile::GetDjxhByKjywrid(const std::string& kjywrid) {
    if (!FIsCZTF) return "";
    // Testing the name first separates an unknown agent, which is logged below, from a known one
    // whose DJXH is empty, which is returned without a log line.
    if (FKjywridDjxhList && FKjywridDjxhList->IndexOfName(kjywrid) >= 0) return FKjywridDjxhList->ValueOf(kjywrid);
    LogError(kLogDjxhMissing + kjywrid);
    return "";
}

std::string TGenerateReportFile::JoinStrings(const std::vector<std::string>& lines) {
    size_t size = 0;
    for (const auto& line : lines) size += line.size();
    std::string out;
    out.reserve(size);
    for (const auto& line : lines) out += line;
    return out;
}

// --- placeholders ---------------------------------------------------------------

std::string TGenerateReportFile::GetXmlTextValue(const std::string& value) {
    // The number in the placeholder is also the value's index in FPlaceholders: the first kept
    // value becomes "[xm0]", the next "[xm1]". Equal values are not merged; each call takes a new
    // number.
    if (GbkCanHold(value)) return TrimText(value);
    std::string placeholder = kPlaceholderPrefix + std::to_string(FPlaceholderCount) + "]";
    // When the counter is behind the vector's size, the old slot is overwritten; otherwise the
    // vector grows by one. Entries at or above the counter are therefore not in use.
    if (static_cast<size_t>(FPlaceholderCount) < FPlaceholders.size())
        FPlaceholders[static_cast<size_t>(FPlaceholderCount)] = value;
    else
        FPlaceholders.push_back(value);
    ++FPlaceholderCount;
    return placeholder;
}

// One pass over the text: a placeholder in use is replaced by its value,
// and a replaced value is not searched again, so a kept text that looks
// like a placeholder stays as it is.
std::string TGenerateReportFile::RestorePlaceholders(const std::string& text) const {
    // Taking the smaller of counter and size keeps unused entries from being restored and the
    // index inside the vector; a negative counter counts as 0.
    const size_t count = std::min(static_cast<size_t>(std::max(FPlaceholderCount, 0)), FPlaceholders.size());
    if (count == 0) return text;
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    for (;;) {
        size_t hit = text.find(kPlaceholderPrefix, pos);
        if (hit == std::string::npos) break;
        // The scan takes at most ten digits, so the stoull below cannot overflow.
        size_t digits = hit + 3, end = digits;
        while (end < text.size() && end - digits < 10 && text[end] >= '0' && text[end] <= '9') ++end;
        // Numbers are written without leading zeros, so "[xm0]" qualifies and "[xm07]" stays plain
        // text.
        bool canonical = end > digits && (text[digits] != '0' || end == digits + 1);
        if (canonical && end < text.size() && text[end] == ']') {
            size_t index = std::stoull(text.substr(digits, end - digits));
            // With two kept values, "A[xm1]B[xm5]" becomes "A", the second value and "B[xm5]":
            // index 1 is below 2, index 5 is not.
            if (index < count) {
                out.append(text, pos, hit - pos);
                out += FPlaceholders[index];
                pos = end + 1;
                continue;
            }
        }
        // Only the prefix is passed over, not the digits or bracket, so in "[xm[xm0]" the inner
        // placeholder is still found.
        out.append(text, pos, digits - pos);
        pos = digits;
    }
    out.append(text, pos, std::string::npos);
    return out;
}

// --- files ---------------------------------------------------------------------

std::string TGenerateReportFile::WorkDirectory() const {
    std::string dir = HostApplication()->GetWorkDirectory();
    // An empty directory stays empty, which leaves file names relative; adding the slash would
    // point them at the root.
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

ComPtr<IArchiveMember> TGenerateReportFile::ArchiveMember(const std::string& path) {
    return FArchive ? FArchive->AddMember(path) : ComPtr<IArchiveMember>();
}

// The path does not join FFileList here; the writer adds it once the file is closed, as
// FinishReport does.
TBlockFile TGenerateReportFile::NewBlockFile(const std::string& name) {
    std::string path = WorkDirectory() + name;
    return TBlockFile(path, ArchiveMember(path));
}

int32_t TGenerateReportFile::FileWriteFailed(const TFileWriteError& e) {
    LogError(e.what());
    SetError(FErrorInfo.get(), ErrCodeException, e.what());
    return -1;
}

int32_t TGenerateReportFile::WriteBusinessFile(const std::string& name, const std::string& utf8Text) {
    std::string path = WorkDirectory() + name;
    bool ok = name.find('/') == std::string::npos;
    if (ok) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(utf8Text.data(), static_cast<std::streamsize>(utf8Text.size()));
        // Closing before the test matters, since buffered bytes may fail only when flushed. A
        // failed open also shows up here, because the stream stays in its failed state.
        out.close();
        ok = static_cast<bool>(out);
        // The archive gets the bytes only after the disk file is complete. The result depends on
        // the disk file alone.
        auto member = ok ? ArchiveMember(path) : ComPtr<IArchiveMember>();
        if (member && member->Write(utf8Text.data(), utf8Text.size())) member->Close();
    }
    if (!ok) {
        std::string message = FormatMessageText(MsgPackWriteFile, {path});
        LogError(message);
        SetError(FErrorInfo.get(), ErrCodeException, message);
        return -1;
    }
    FFileList.push_back(path);
    return 0;
}

// --- the run -------------------------------------------------------------------

int32_t TGenerateReportFile::DoGenerateReportFile(int32_t declareKind, IDeclareInfo* info, std::string& packagePath,
                                                  IProgressView* view, bool zipped, bool& needNsrFiles) {
    return RunMethod(FErrorInfo.get(), "TGenerateReportFile.DoGenerateReportFile", -1, [&]() -> int32_t {
        if (!info) throw std::runtime_error("申报记录为空");
        FDeclareInfo = ComPtr<IDeclareInfo>(info);
        FDeclareKind = declareKind;
        const std::string wysbh = info->GetWYSBH();
        // Checked before any file is written, because the number names the package at the very
        // end.
        if (!UsableInFileName(wysbh)) {
            std::string message = FormatMessageText(kMsgBadWysbh, {wysbh});
            LogError(message);
            SetError(FErrorInfo.get(), ErrCodeException, message);
            return -1;
        }
        ComPtr<IProgressView> progress = ViewOrSilent(view);
        progress->SetMaximum(100);
        // The archive's workers live as long as this run.
        struct TArchiveScope {
            ComPtr<IArchiveWriter>& archive;
            // Runs on early returns and exceptions too, so a failed step leaves no writer behind
            // in FArchive.
            ~TArchiveScope() { archive.reset(); }
        } archiveScope{FArchive};
        auto archives = HostBaseFuncs().As<IArchiveService>();
        // Must be set before the first business file, as ArchiveMember asks FArchive while each
        // file is being written.
        FArchive = archives ? archives->NewArchiveWriter() : ComPtr<IArchiveWriter>();
        auto position = [&](int32_t p) {
            progress->SetPosition(p);
            ProcessMessages();
        };

        if (GenerateBusinessReportFile(needNsrFiles, progress.get()) != 0) return -1;
        position(70);
        // The category is tested first, so for BblbSHGXHL the certificate is neither made nor able
        // to fail the run.
        if (info->GetBBLB() != BblbSHGXHL && GenerateCertificateFile(progress.get()) != 0) return -1;
        position(80);
        std::string technicPath;
        if (GenerateTechnicFile(technicPath, 0, progress.get()) != 0) return -1;
        position(90);

        if (zipped) {
            // A number "123" gives "12300040.zip" here and "123.xml" in the other branch.
            packagePath = WorkDirectory() + wysbh + "00040.zip";
            if (EncryptReportFile(technicPath, packagePath, progress.get()) != 0) return -1;
        } else {
            packagePath = WorkDirectory() + wysbh + ".xml";
            std::error_code ec;
            // Passing ec makes copy_file report a failure instead of throwing, and a copy left by
            // an earlier run is replaced.
            std::filesystem::copy_file(technicPath, packagePath, std::filesystem::copy_options::overwrite_existing,
                                       ec);
            // The declaration goes on without the copy; the log keeps why.
            if (ec) LogError("TGenerateReportFile.DoGenerateReportFile:" + packagePath + ":" + ec.message());
        }
        position(100);
        return 0;
    });
}

int32_t TGenerateReportFile::DoGenerateInvalidFile(std::string& path, IDeclareInfo* info) {
    return RunMethod(FErrorInfo.get(), "TGenerateReportFile.DoGenerateInvalidFile", -1, [&]() -> int32_t {
        if (!info) throw std::runtime_error("申报记录为空");
        FDeclareInfo = ComPtr<IDeclareInfo>(info);
        // The void request is listed alone, so paths from an earlier call are dropped.
        FFileList.clear();
        auto request = info->GetCurInvalidInfo();
        if (!request) {
            LogError(kMsgNoVoidRequest);
            SetError(FErrorInfo.get(), ErrCodeException, kMsgNoVoidRequest);
            return -1;
        }
        // The number sent is the one of the void request, not that of the declaration record in
        // info.
        std::string text = std::string(XmlDeclaration) + CRLF +
                           "<taxML xsi:type=\"sbbzftjrequest\" bbh=\"String\" xmlbh=\"String\" xmlmc=\"String\"" +
                           SchemaAttributes(CRLF, "TaxMLBw_GSGL_SB_340_Request_V1.0.xsd") + ">" +
                           Element("jywysbh", EscapeTaxMLText(request->GetWYSBH())) +
                           "<lrrDm>99999999999</lrrDm></taxML>";
        if (WriteBusinessFile(kVoidRequestFile, text) != 0) return -1;
        // No view is passed, so an override of GenerateTechnicFile has to accept null.
        return GenerateTechnicFile(path, 1, nullptr) == 0 ? 0 : -1;
    });
}

// An unknown category and a failing constructor both give an empty pointer, and only the second is
// logged, so the caller must test the result.
std::unique_ptr<TGenerateReportFile> CreateReportFileGenerator(const std::string& bblb) {
    try {
        if (bblb == BblbKJBGB) return std::make_unique<TGenerateRptFileKJBGB>();
        if (bblb == BblbXSG) return std::make_unique<TGenerateRptFileXSG>();
        if (bblb == BblbTDHY) return std::make_unique<TGenerateRptFileTDHY>();
    } catch (const std::exception& e) {
        LogError(std::string("[CreateReportFileGenerator]") + e.what());
    }
    return nullptr;
}

}  // namespace taxdecl
