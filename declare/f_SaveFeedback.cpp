// Applying one feedback file: the record it names, its documents in the
// order they stand in the zip, the void answer of a pending void request,
// and the frame of the file's account in the feedback text. Each file runs
// in a transaction of its own.
#include <memory>
#include <stdexcept>
#include <vector>

#include "declare/f_DeclareFeedback.h"
#include "declare/f_DeclareSupport.h"
#include "declare/f_FeedbackDocument.h"
#include "declare/f_FeedbackSections.h"
#include "frame/f_Convert.h"
#include "frame/f_DeclareCodes.h"
#include "frame/f_ErrorCode.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"
#include "frame/f_SqlFormat.h"

namespace taxdecl {
using namespace declare;

namespace {

// Void-request states: sent and awaiting the authority; the authority
// never received it.
constexpr int32_t kVoidSent = 2;
constexpr int32_t kVoidNotReceived = -1;

// Key is what the record is looked up by; it is empty when the file name carries no usable number.
struct TFileName {
    std::string Prefix, Key;
};

// prefix "_" number and a four-character extension.
TFileName SplitFeedbackName(const std::string& name) {
    // The split is at the first underscore, so later ones stay in the key: "A_B_C.xml" gives
    // Prefix "A" and Key "B_C".
    size_t at = name.find('_');
    if (at == std::string::npos) return {name, {}};
    // The last four characters are cut without checking that they are an extension.
    // "FK_123456.xml" leaves "123456"; a rest of four characters or fewer, such as ".xml", gives
    // an empty key.
    std::string rest = name.substr(at + 1);
    return {name.substr(0, at), rest.size() > 4 ? rest.substr(0, rest.size() - 4) : std::string()};
}

// Lower-cased, so the kinds it is compared with must be written in lower case.
std::string BodyName(xmlNodePtr root) { return LowerCase(ElementName(FirstElement(root))); }

}  // namespace

// Wraps SaveFeedbackFile and finishes the account it began. framed and updateText live out here so
// that the closing part is written after a failed run too, as long as the heading was already in
// the text.
bool TDeclareFeedback::SaveHQFKXX(const std::string& path, std::string& text, IProgressView* view) {
    bool framed = false;
    std::string updateText;
    bool ok = RunMethod<bool>(FErrorInfo.get(), "TDeclareFeedback.SaveHQFKXX", false,
                              [&] { return SaveFeedbackFile(path, text, view, framed, updateText); });
    if (framed) {
        if (!updateText.empty()) text += kCrLf + updateText;
        text += kCrLf + kClosingLine;
    }
    return ok;
}

// Works in two passes: the first applies the documents in zip order, the second looks for the void
// answer among the same parsed documents. A false return makes ApplyFeedbackFile roll back
// whatever was written before it.
bool TDeclareFeedback::SaveFeedbackFile(const std::string& path, std::string& text, IProgressView* view,
                                        bool& framed, std::string& updateText) {
    TFileName name = SplitFeedbackName(FileNameOf(path));
    auto service = HostDeclareInfoService();
    auto records = AllDeclareInfos();
    // An empty key is never looked up in the list; it takes the same path as a number no local
    // record has.
    int32_t index = name.Key.empty() ? -1 : records->IndexOfWYSBH(name.Key);
    auto info = index >= 0 ? records->Item(index) : ComPtr<IDeclareInfo>();
    if (!info) {
        auto query = HostDB()->NewQuery(FormatSql(SqlSelectSBCXRZBOfWysbh, name.Key));
        if (!query || !query->Open()) {
            SetError(FErrorInfo.get(), ErrWithdrawLogQuery, MsgWithdrawLogQuery);
            return false;
        }
        // One row is enough to tell a withdrawn package from a record that was never here. Either
        // way the file is refused; only the message differs.
        bool withdrawn = !query->Eof();
        query->Close();
        text += kCrLf + "【" + CategoryName(name.Key.substr(0, 6)) + "】" + kCrLf +
                (withdrawn ? kMsgWithdrawnPackage : kMsgNotLocal);
        return false;
    }
    text += kCrLf + "【" + info->GetBBMC() + "】" + kCrLf;
    // From here on SaveHQFKXX adds the closing line, whatever the outcome. The returns above leave
    // it off because they write no framed account.
    framed = true;

    // For failures before any document is read, when there is no document text to keep yet.
    auto fail = [&](const char* message) {
        LogError(message);
        text += message;
        return false;
    };
    // A folder of this call alone: two files applied within one
    // millisecond must not meet in one folder.
    std::string folder = MakeExclusiveFolder(HostApplication()->GetWorkDirectory(), "FK_");
    if (folder.empty()) return fail(kMsgFileUnzipFailed);
    // Declared before the documents, so it is destroyed after them: the folder outlasts every
    // parsed document.
    TRemoveOnExit removeFolder(folder);
    std::string extracted;
    if (!HostBaseFuncs()->ExtractZip(path, folder, extracted)) return fail(kMsgFileUnzipFailed);
    auto members = SplitLines(extracted);
    if (members.empty()) return fail(kMsgFileEmpty);

    TFeedbackFile file;
    file.Error = FErrorInfo.get();
    file.FKQD = FFKQD;
    file.Record = info;
    file.Prefix = name.Prefix;
    file.View = view;
    std::string documentText;
    // A file that fails keeps what its documents said so far: it is the
    // reason the caller records.
    auto failDocuments = [&](const char* message) {
        text += documentText;
        if (message) {
            LogError(message);
            text += message;
        }
        return false;
    };
    std::vector<std::unique_ptr<TFeedbackDocument>> documents;
    for (const auto& member : members) {
        auto document = std::make_unique<TFeedbackDocument>();
        std::string why;
        // A root without a child element is refused here, so the code below can rely on body being
        // present.
        if (!document->Load(member, why) || !FirstElement(document->Root())) {
            if (!why.empty()) LogError("[TDeclareFeedback.SaveHQFKXX]" + FileNameOf(member) + "：" + why);
            return failDocuments(kMsgIllegalFile);
        }
        xmlNodePtr root = document->Root();
        xmlNodePtr body = FirstElement(root);
        std::string kind = BodyName(root);
        // Stays true for kinds without a branch below. One of them is "zffk", the void answer,
        // which waits for the second pass.
        bool applied = true;
        // The update's account goes into a text of its own, which SaveHQFKXX places after
        // everything else, just before the closing line.
        if (kind == "zrrxx")
            applied = ApplyNsrsbhUpdate(root, updateText);
        else if (kind == "kkfkbody")
            applied = ApplyDebitFeedback(body, documentText, file);
        else if (kind == "sbfkbody")
            applied = ApplyDeclareFeedback(body, documentText, file);
        else if (kind == "fkxxbody")
            AppendFeedbackSummary(body, documentText);
        if (!applied) return failDocuments(nullptr);
        // Kept parsed because the second pass reads the documents again.
        documents.push_back(std::move(document));
    }

    auto request = info->GetCurInvalidInfo();
    if (!request || request->GetState() != kVoidSent) {
        text += documentText;
        return true;
    }
    bool answered = false;
    for (const auto& document : documents) {
        if (BodyName(document->Root()) != "zffk") continue;
        // Set before the answer is applied: it records that an answer was present, not that it
        // succeeded.
        answered = true;
        if (!ApplyVoidFeedback(FirstElement(document->Root()), text, file, request.get())) return false;
    }
    if (!answered && request->GetState() == kVoidSent) {
        // A request still marked as sent, in a file that holds no "zffk" document, is taken as
        // never received by the authority. The new state is stored at once, within the file's
        // transaction.
        request->SetState(kVoidNotReceived);
        if (request->Store() != 0) {
            CopyError(service->GetErrorInfo().get(), FErrorInfo.get());
            return false;
        }
        text += kCrLf + kSeparatorLine + kCrLf + kVoidHead + kCrLf + kMsgVoidNotSent;
    }
    return true;
}

// NetFeedback stops at the first false, so files committed earlier stay applied while the failing
// one is undone.
bool TDeclareFeedback::ApplyFeedbackFile(const std::string& path, std::string& text, IProgressView* view,
                                         std::vector<std::string>& applied) {
    auto db = HostDB();
    std::string name = FileNameOf(path);
    if (db->StartTransaction() != 0) {
        SetError(FErrorInfo.get(), ErrCodeException, "处理反馈文件[" + name + "]时开始数据库事务失败：" + db->LastError());
        return false;
    }
    // An error left by an earlier step would make the test for code 0 below skip the message for
    // this file.
    if (FErrorInfo) FErrorInfo->Clear();
    // Collected apart from text and joined to it only after the commit, so a rolled-back file adds
    // nothing to the run's account.
    std::string fileText;
    bool ok = SaveHQFKXX(path, fileText, view);
    if (ok) {
        if (db->Commit() == 0) {
            text += fileText;
            applied.push_back(name);
            return true;
        }
        // Read before the rollback, which is a database call of its own and could replace the
        // message.
        std::string why = db->LastError();
        db->Rollback();
        SetError(FErrorInfo.get(), ErrCodeException, "处理反馈文件[" + name + "]时提交数据库事务失败：" + why);
        return false;
    }
    db->Rollback();
    // The reason of a refused file is the text gathered for it; the user
    // also learns which files of the run are kept.
    if (FErrorInfo && FErrorInfo->GetErrorCode() == 0) {
        std::string kept;
        // With "a.zip" and "b.zip" applied before, kept becomes "a.zip、b.zip".
        for (const auto& a : applied) kept += (kept.empty() ? "" : "、") + a;
        SetError(FErrorInfo.get(), ErrUserAction,
                 "反馈文件[" + name + "]未能处理：" + fileText + kCrLf +
                     (kept.empty() ? std::string("此前没有已处理的反馈文件。") : "此前已处理的反馈文件：" + kept + "。"));
    }
    return false;
}

}  // namespace taxdecl
