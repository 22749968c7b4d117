// The taxpayer registration form and the pre-registration request of a
// withholding declaration.
#include <exception>
#include <filesystem>
#include <optional>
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
#include "frame/f_TaxNsrBlockIntf.h"
#include "reportfile/f_BlockFile.h"
#include "reportfile/f_GenerateReportFile.h"
#include "reportfile/f_TaxMLText.h"

namespace taxdecl {
namespace {

constexpr const char* RegistrationFileName = "TaxMLBd_BDA0610416.xml";
constexpr const char* PreRegistrationFileName = "TaxML_I_DKDJ_ZRRXX_Request.xml";
constexpr const char* MsgNoDeclareInfo = "没有申报记录。";
// Used when the setting is absent and also when it is below 1, since a block must hold at least
// one line.
constexpr int64_t DefaultBlockLines = 1000;

// An integer element: empty when 0.
std::string NonZero(int32_t value) { return value == 0 ? std::string() : std::to_string(value); }

// A position element: empty when 0, "9" when 3.
std::string Position(int32_t value) { return value == 3 ? std::string("9") : NonZero(value); }

// The document types of the dictionary's list (one per line).
std::unordered_set<std::string> SplitLines(const std::string& text) {
    // Being a set, it drops repeated codes. Blank lines are skipped, so a blank text gives an
    // empty set, which GenerateRptNSRYDJ takes as nothing to do.
    std::unordered_set<std::string> codes;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // The last line may lack its line break; it then runs to the end of the text.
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
    // The owner is held by reference and must outlive the writer.
    TBlockWriter(const std::string& path, size_t blockLines, const TGenerateReportFile& owner,
                 ComPtr<IArchiveMember> member = {})
        : file_(path, std::move(member)), blockLines_(blockLines), owner_(owner) {
        // The cap keeps a very large configured block size from claiming memory up front; beyond
        // 4096 lines the vector grows as needed.
        lines_.reserve(blockLines_ < 4096 ? blockLines_ : 4096);
    }
    // Counts calls, not line breaks: each added string is one line of the block, whatever it
    // contains. May write, and so may throw.
    void Add(std::string line) {
        lines_.push_back(std::move(line));
        if (lines_.size() >= blockLines_) Write();
    }
    // Placeholders are restored over the joined block, so a line still waiting here holds its
    // placeholders and not yet the real values. An empty block writes nothing and is not counted.
    void Write() {
        if (lines_.empty()) return;
        file_.Write(owner_.RestorePlaceholders(TGenerateReportFile::JoinStrings(lines_)));
        ++blocks_;
        LogMessage("TGenerateRptFileKJBGB.GenerateRptNSRJCXX block " + std::to_string(blocks_) + ": " +
                   std::to_string(lines_.size()) + " lines");
        lines_.clear();
    }
    // Has to be called at the end: the lines of the last, partly filled block are written here,
    // and destroying the writer does not write them.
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

// The whole taxpayer list of the host, read when first used: the
// registration form itself reads the host a block at a time, so the list
// is read only when a later file of the package asks for it.
class TDeferredTaxNsrList final : public TInterfaced<ITaxNsrList> {
public:
    // Keeps the manager but reads nothing yet, so a package that does not ask for the list does
    // not pay for it.
    TDeferredTaxNsrList(ComPtr<ITaxNsrManager> manager, bool allAgents)
        : manager_(std::move(manager)), allAgents_(allAgents) {}
    int32_t Count() override { return list() ? list_->Count() : 0; }
    ComPtr<ITaxNsr> Item(int32_t index) override { return list() ? list_->Item(index) : ComPtr<ITaxNsr>(); }
    // Reads the host's list first, so the new item joins the full list and is not lost to a later
    // read.
    void Add(ITaxNsr* item) override {
        if (list()) list_->Add(item);
    }
    // Reads before clearing as well. The manager is released by then, so the list stays empty and
    // is not filled again by the next call.
    void Clear() override {
        if (list()) list_->Clear();
    }

private:
    // A manager still held means that the list has not been read. It is released after the first
    // read, whatever that returned, so the host is asked once. A null answer is replaced by a new
    // empty list.
    ITaxNsrList* list() {
        if (manager_) {
            list_ = allAgents_ ? manager_->GetAllCompanyTaxNsr() : manager_->GetAllTaxNsr();
            if (!list_) list_ = manager_->NewTaxNsrList();
            manager_.reset();
        }
        return list_.get();
    }

    ComPtr<ITaxNsrManager> manager_;  // until the list is read
    bool allAgents_;
    ComPtr<ITaxNsrList> list_;
};

// A failure of the host's taxpayer service, recorded and logged as the
// method's own.
int32_t HostFailure(IErrorInfo* from, IErrorInfo* to, const char* method) {
    // Copied first, because the log line takes its message from the method's own error object. The
    // -1 is handed straight on as the method's result.
    CopyError(from, to);
    LogError(std::string("[") + method + "]" + (to ? to->GetErrorMsg() : ""));
    return -1;
}

void RemovePartialFile(const std::string& path) {
    // Takes the error code form so that a failed removal does not throw and hide the failure being
    // reported.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

}  // namespace

// Writes one line for each carried taxpayer and then has the declaration number recorded for them.
// Where the host offers ITaxNsrBlocks, taxpayers and numbers go block by block; otherwise the
// whole list is read and numbered in one call at the end. With FIsCZTF set the taxpayers of all
// agents are read and no number is given.
int32_t TGenerateReportFile::GenerateRptNSRJCXX(IProgressView* view) {
    static constexpr const char* method = "TGenerateRptFileKJBGB.GenerateRptNSRJCXX";
    return RunMethod(FErrorInfo.get(), method, -1, [&]() -> int32_t {
        if (!FDeclareInfo) throw std::runtime_error(MsgNoDeclareInfo);
        (void)view;
        auto base = HostBaseFuncs();
        auto agent = HostKjywrInfo();
        auto dictionary = CodeDictionary();
        auto manager = TaxNsrManager();
        if (!manager) throw std::runtime_error("创建纳税人管理接口失败！");
        // A host that reads its taxpayers a block at a time; without it the
        // whole list is read.
        auto blocks = manager.As<ITaxNsrBlocks>();
        const std::string path = WorkDirectory() + RegistrationFileName;
        int64_t blockLines = HostSysConfig()->GetInteger(setting::FlushThreshold, DefaultBlockLines);
        if (blockLines < 1) blockLines = DefaultBlockLines;
        // Reset once for the form and not for each line, because many lines wait together in
        // TBlockWriter and are restored as one text.
        FPlaceholderCount = 0;
        // The taxpayers the form carries: only they are marked as sent.
        std::vector<std::string> written;
        // The same for every taxpayer, so it is fetched once outside lineOf.
        const std::string gsgbtzze = agent->GetGSGBZE().ToFixed(2);
        auto lineOf = [&](ITaxNsr* item) {
            const std::string zzlx = item->GetZZLX();
            const int32_t xbdm = item->GetXBDM();
            // One flag governs two dates: without it both lhsj and yjljsj are written empty and
            // the stored dates are not read.
            const bool dates = item->GetRQBZ();
            const bool shareholder = item->GetSFGD();
            std::string line = "    <zrrxxdjbkjMx>";
            // Made safe before the GBK test, so a kept placeholder value
            // is safe too.
            line += Element("zrrxm", GetXmlTextValue(EscapeTaxMLText(item->GetXM())));
            line += Element("gjdq", item->GetGJ());
            // Here -1 is the value for none, so 0 is written as "0", unlike the elements that go
            // through NonZero.
            line += Element("xbDm", xbdm == -1 ? std::string() : std::to_string(xbdm));
            line += Element("sfzjlxmc", EscapeXmlText(dictionary->GetName("ZZLX", zzlx)));
            line += Element("sfzjlxDm", dictionary->GetSWJGDM("ZZLX", zzlx));
            line += Element("sfzjhm", EscapeXmlText(item->GetZZHM()));
            line += Element("sfcjlsgl", base->BoolCodeText(item->GetSFCJLSGL()));
            line += Element("nsrsbh", EscapeXmlText(item->GetNSRSBH()));
            line += Element("yddhhm", EscapeTaxMLText(item->GetRegText("yddhhm")));
            // These four texts are trimmed before they are escaped; the other texts of the line
            // are handed on untrimmed.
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
            return line;
        };
        // The form carries the taxpayers of the month's report that need
        // registration.
        auto carried = [&](ITaxNsr* item) {
            // FNsrIdList is filled while the month's report is written. If it is empty no taxpayer
            // passes, and the form still comes out with its head and an empty body.
            return item && item->GetDJBZ() == 1 && FNsrIdList.count(item->GetNSRID()) != 0;
        };
        // The number is given block by block in one transaction, kept only
        // when the whole form was written.
        ComPtr<ITaxNsrNumbering> numbering;
        ComPtr<ITaxNsrBlockReader> reader;
        if (blocks) {
            // Opened ahead of the reader, so that each block can be numbered as soon as its lines
            // are added. With FIsCZTF the pointer stays null, which later code takes as no
            // numbering.
            if (!FIsCZTF && !(numbering = blocks->BeginDeclareNumber(FDeclareInfo->GetWYSBH())))
                return HostFailure(manager->GetErrorInfo().get(), FErrorInfo.get(), method);
            if (!(reader = blocks->OpenRegistrations(FIsCZTF)))
                return HostFailure(manager->GetErrorInfo().get(), FErrorInfo.get(), method);
        }
        // A failed write is recorded as the file's failure, without the
        // method's tag.
        try {
            // Created inside the try block, so that a failure to open the file is reported in the
            // same way as a failure to write it.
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
            // The period is the whole month of the declaration: its first day here and its last
            // day in the next element.
            head += Element("sssqq", base->FirstDayOfMonth(sdyf));
            head += Element("sssqz", base->LastDayOfMonth(sdyf));
            out.Add(std::move(head));
            out.Add("</zrrxxdjbkjHead>\r\n");
            out.Add("<zrrxxdjbkjBody>\r\n");
            out.Add("<zrrxxdjbkj>");

            if (reader) {
                // The later files of the package that list every taxpayer
                // read the whole list when they ask for it.
                FDSBNsrItems = MakeCom<TDeferredTaxNsrList>(manager, FIsCZTF);
                // Tells that FDSBNsrItems is the deferred list, not one already read; the other
                // branch sets it to false.
                FDSBNsrDeferred = true;
                // One list object serves every block, so memory holds one block of taxpayers and
                // not the whole list.
                auto list = manager->NewTaxNsrList();
                if (!list) throw std::runtime_error("创建纳税人列表失败！");
                for (;;) {
                    // The loop below takes items 0 to count - 1 after each call, so the reader
                    // must fill the list from its start and not append. A negative count is a
                    // failure and 0 is the end.
                    const int32_t count = reader->ReadBlock(list.get(), static_cast<int32_t>(blockLines));
                    if (count < 0) {
                        RemovePartialFile(path);
                        return HostFailure(reader->GetErrorInfo().get(), FErrorInfo.get(), method);
                    }
                    if (count == 0) break;
                    for (int32_t i = 0; i < count; ++i) {
                        auto item = list->Item(i);
                        // Skipped taxpayers get neither a line nor a number. A block of 1000 with
                        // three carried ones hands three IDs to Take.
                        if (!carried(item.get())) continue;
                        out.Add(lineOf(item.get()));
                        // Collected just for Take; without numbering nothing would use the IDs or
                        // empty the vector in a useful way.
                        if (numbering) written.push_back(item->GetNSRID());
                        ProcessMessages();
                    }
                    // Numbers are taken for the block just added, still uncommitted. If this fails
                    // the form is given up, since its lines and the numbers would no longer match.
                    if (numbering && numbering->Take(written) != 0) {
                        RemovePartialFile(path);
                        return HostFailure(numbering->GetErrorInfo().get(), FErrorInfo.get(), method);
                    }
                    // Emptied after each block, so that no ID is handed to Take a second time with
                    // the next one.
                    written.clear();
                }
                // Lets go of the last block's taxpayers.
                list->Clear();
            } else {
                // Kept in the member and not in a local variable, because GenerateRptNSRYDJ uses
                // this list again instead of asking the host once more.
                FDSBNsrItems = FIsCZTF ? manager->GetAllCompanyTaxNsr() : manager->GetAllTaxNsr();
                FDSBNsrDeferred = false;
                const int32_t count = FDSBNsrItems ? FDSBNsrItems->Count() : 0;
                for (int32_t i = 0; i < count; ++i) {
                    auto item = FDSBNsrItems->Item(i);
                    if (!carried(item.get())) continue;
                    out.Add(lineOf(item.get()));
                    written.push_back(item->GetNSRID());
                    ProcessMessages();
                }
            }
            out.Add("   </zrrxxdjbkj>\r\n");
            out.Add("  </zrrxxdjbkjBody>\r\n");
            out.Add("  <bodyAffix>text</bodyAffix>\r\n");
            out.Add(" </zrrxxdjbkjBzds>");
            out.Add("</taxML>");
            // Writes the remaining lines and may throw, so it belongs inside the try block and
            // before any number is committed.
            out.Close();
        } catch (const TFileWriteError& e) {
            // Leaves before the file is listed and before the commit, so a form that could not be
            // written marks nobody as sent.
            return FileWriteFailed(e);
        }
        FFileList.push_back(path);

        // Three cases: with block numbering the numbers already taken are committed; without it
        // all IDs are numbered in one call; with FIsCZTF neither happens.
        if (numbering) {
            if (numbering->Commit() != 0) return HostFailure(numbering->GetErrorInfo().get(), FErrorInfo.get(), method);
        } else if (!FIsCZTF && manager->TakeDeclareNumberOf(FDeclareInfo->GetWYSBH(), written) != 0) {
            return HostFailure(manager->GetErrorInfo().get(), FErrorInfo.get(), method);
        }
        return 0;
    });
}

// Writes the taxpayers whose document type the dictionary marks for pre-registration. Returns 0
// without a file when there are no such types or no such taxpayers, so a caller can't conclude
// from 0 that a file exists.
int32_t TGenerateReportFile::GenerateRptNSRYDJ(IProgressView* view) {
    static constexpr const char* method = "TGenerateRptFileKJBGB.GenerateRptNSRYDJ";
    return RunMethod(FErrorInfo.get(), method, -1, [&]() -> int32_t {
        (void)view;
        auto agent = HostKjywrInfo();
        auto dictionary = CodeDictionary();
        std::string title = "<zrrxxtitle>" + Element("kjywrsbh", agent->GetNSRSBH()) +
                            Element("kjywrdjxh", agent->GetDJXH()) + "</zrrxxtitle>";
        const std::unordered_set<std::string> types = SplitLines(dictionary->GetPreRegisterZZLX());
        // Leaves before any taxpayer is read from the host.
        if (types.empty()) return 0;

        // The host takes the types as a vector; the set is kept for the lookup in add.
        const std::vector<std::string> typeList(types.begin(), types.end());
        auto manager = TaxNsrManager();
        // A list handed over by the registration form is used as it is,
        // unless it is the host's whole list, which is read a block at a
        // time instead where the host can.
        auto items = FDSBNsrItems;
        ComPtr<ITaxNsrBlocks> blocks;
        // The cast recognises the deferred list without calling it, so it stays unread when the
        // host can supply the matching taxpayers in blocks.
        if (!items || dynamic_cast<TDeferredTaxNsrList*>(items.get())) blocks = manager.As<ITaxNsrBlocks>();
        ComPtr<ITaxNsrBlockReader> reader;
        if (blocks && !(reader = blocks->OpenRegistrationsOfTypes(FIsCZTF, typeList)))
            return HostFailure(manager->GetErrorInfo().get(), FErrorInfo.get(), method);
        // The last resort, with neither a reader nor a list handed over. The result stays local
        // and FDSBNsrItems is not changed.
        if (!reader && !items && manager) items = FIsCZTF ? manager->GetAllCompanyTaxNsr() : manager->GetAllTaxNsr();

        FPlaceholderCount = 0;
        int64_t blockLines = HostSysConfig()->GetInteger(setting::FlushThreshold, DefaultBlockLines);
        if (blockLines < 1) blockLines = DefaultBlockLines;
        const std::string path = WorkDirectory() + PreRegistrationFileName;
        // The file is made with its first entry: nobody to pre-register, no
        // file.
        std::optional<TBlockFile> file;
        auto add = [&](ITaxNsr* item) {
            // FNsrIdList plays no part here, unlike in the registration form: the flag and the
            // document type alone decide.
            if (!item || item->GetDJBZ() != 1) return;
            const std::string zzlx = item->GetZZLX();
            // Also needed for the lists that were not selected by type; for the reader's blocks it
            // merely repeats the host's choice.
            if (types.count(zzlx) == 0) return;
            if (!file) {
                file.emplace(path, ArchiveMember(path));
                // Opens taxML, zrrxx and zrrxxbody, which the text added after the last entry
                // closes.
                file->Add(std::string(XmlDeclaration) +
                          "<taxML xsi:type=\"zrrxxrequest\" xmlbh=\"String\" xmlmc=\"String\"" +
                          SchemaAttributes("", "TaxML_I_DKDJ_ZRRXX_Request_V1.0.xsd") + ">" + "\t<zrrxx>" + title +
                          "<zrrxxbody>");
            }
            std::string entry = "<zrrxxmx>";
            entry += Element("zzlxDm", dictionary->GetSWJGDM("ZZLX", zzlx));
            entry += Element("zzhm", EscapeXmlText(item->GetZZHM()));
            entry += Element("xm", GetXmlTextValue(EscapeTaxMLText(item->GetXM())));
            entry += Element("gjhdqszDm", item->GetGJ());
            entry += Element("nsrsbh", EscapeXmlText(item->GetNSRSBH()));
            entry += "</zrrxxmx>";
            // Each entry is restored by itself before it is added, so the kept text is final and
            // can be flushed at any entry.
            file->Add(RestorePlaceholders(entry));
            if (file->Kept() >= static_cast<size_t>(blockLines)) file->Flush();
            ProcessMessages();
        };
        try {
            if (reader) {
                auto list = manager->NewTaxNsrList();
                if (!list) throw std::runtime_error("创建纳税人列表失败！");
                for (;;) {
                    const int32_t count = reader->ReadBlock(list.get(), static_cast<int32_t>(blockLines));
                    if (count < 0) {
                        // Without an entry no file was made, and then there is nothing to remove.
                        if (file) RemovePartialFile(path);
                        return HostFailure(reader->GetErrorInfo().get(), FErrorInfo.get(), method);
                    }
                    if (count == 0) break;
                    // The temporary pointer returned by Item lives until add returns, so the raw
                    // pointer is valid for the call; add must not store it.
                    for (int32_t i = 0; i < count; ++i) add(list->Item(i).get());
                }
                list->Clear();
            } else {
                const int32_t count = items ? items->Count() : 0;
                for (int32_t i = 0; i < count; ++i) add(items->Item(i).get());
            }
            // Nobody qualified: success, with nothing to close and nothing to list.
            if (!file) return 0;
            file->Add("</zrrxxbody></zrrxx></taxML>");
            file->Close();
        } catch (const TFileWriteError& e) {
            return FileWriteFailed(e);
        }
        // Reached after a successful Close, so the list does not name a request that was left half
        // written.
        FFileList.push_back(path);
        return 0;
    });
}

}  // namespace taxdecl
