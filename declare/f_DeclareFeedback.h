// The declaration-and-feedback service: declares the records the user
// selected over the network (one request per record) or on media (the
// month's packages zipped and saved by the host's media service, or
// exported into a folder of the user's choice), fetches the authority's
// feedback (a network request or a media package) and applies each
// feedback file to its record in a transaction of its own, and mirrors
// network runs to the companion app. The declaration manager creates one
// and keeps it for its own lifetime.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/f_DeclareInfoIntf.h"
#include "frame/f_Interface.h"
#include "frame/f_LibraryIntf.h"
#include "frame/f_SideFileIntf.h"
#include "frame/f_UIIntf.h"

namespace taxdecl {

class TDeclareMonthFile;

class TDeclareFeedbackBase : public TInterfaced<IDeclareFeedback> {
public:
    TDeclareFeedbackBase();

    // --- IDeclareFeedback ---
    ComPtr<IErrorInfo> GetErrorInfo() override { return FErrorInfo; }
    ComPtr<IDecFBCondition> CreateCondition() override;
    int32_t Declare(IDecFBCondition* condition, IDeclareInfoList* list, IProgressView* view) override;
    // Network feedback of the records of list (feedback channel 0) or the
    // media package named by the condition; on success code 2 and the
    // result text file. Files applied before a failing one stay applied.
    int32_t Feedback(IDecFBCondition* condition, IDeclareInfoList* list, IProgressView* view) override;
    // Not provided by this build: code 1 "撤销功能尚未提供。", -1.
    int32_t DeclareCancel(IDeclareInfoList* list, IProgressView* view) override;
    // Network feedback of every record awaiting it, through the service
    // the host's declaration manager hands out; -1 with the error record
    // untouched when no record waits.
    int32_t FeedBack(IProgressView* view) override;
    // As Declare in unified-payment mode, which then stays on for the
    // object's life; media is not supported (logged, 0, nothing changed).
    int32_t Declare_CZTF(IDecFBCondition* condition, IDeclareInfoList* list, IProgressView* view) override;

    // --- virtual operations, in slot order ---
    // The base versions of the five operations and of MediaDeclare_DSF do
    // nothing and return 0.
    virtual int32_t NetDeclare(IDeclareInfoList* list, IDecFBCondition* condition, IProgressView* view);
    virtual int32_t MediaDeclare(IDeclareInfoList* list, IDecFBCondition* condition, IProgressView* view);
    virtual int32_t NetFeedback(IDeclareInfoList* list, IDecFBCondition* condition, IProgressView* view);
    virtual int32_t MediaFeedback(IDecFBCondition* condition, IProgressView* view);
    virtual int32_t DoDeclareCancel(IDeclareInfo* info, IProgressView* view);
    // The tax-reduction and health-insurance checks of every record's
    // month; false with the failing manager's error copied.
    virtual bool CheckBeforeDeclare(IDeclareInfoList* list);
    // The tax-reduction check over every agent; no health-insurance check.
    virtual bool CheckBeforeDeclare_CZTF(IDeclareInfoList* list);
    // Media packages exported into directory (IDeclareFeedback's too).
    int32_t MediaDeclare_DSF(IDeclareInfoList* list, IDecFBCondition* condition, IProgressView* view,
                             const std::string& directory) override;

    // --- cloud notification ---
    // The one-line JSON context of a record for the companion app. 0, or
    // -1 with context empty (no record, or a failure, recorded).
    int32_t BuildSBInfoContext(IDeclareInfo* info, std::string& context);
    // The app's state code of a record's overall state; -1 without one.
    static int32_t SBInfoCloudState(IDeclareInfo* info);
    // Unless the host's synchronisation is off: one context per record of
    // list, in order, to the app-notification manager. Never fails.
    void SendSBInfoContexts(IDeclareInfoList* list);

    bool IsCZTF() const { return FIsCZTF; }
    int32_t DeclareChannel() const { return FSBQD; }
    int32_t FeedbackChannel() const { return FFKQD; }

protected:
    ~TDeclareFeedbackBase() override = default;

    // Writes text (GBK) into a new temporary ".~tmp" file of the host and
    // records code 2 with the file's path. False (logged) when no file
    // could be written.
    bool WriteResultText(const std::string& text, const char* method);

    ComPtr<IErrorInfo> FErrorInfo;
    // 0 while a network declaration runs, 1 while a media one runs.
    int32_t FSBQD = 0;
    // 0 network feedback, 1 media feedback.
    int32_t FFKQD = 0;
    // The bureau's revenue information, for media feedback.
    ComPtr<IDKDJItemList> FRevenueInfo;
    // Unified-payment mode, handed to every generator; never cleared.
    bool FIsCZTF = false;

private:
    int32_t DeclareRun(IDecFBCondition* condition, IDeclareInfoList* list, IProgressView* view, bool cztf);
    int32_t FeedbackRun(IDecFBCondition* condition, IDeclareInfoList* list, IProgressView* view);
    // The contexts of list's records as they are stored now.
    void SendStoredContexts(IDeclareInfoList* list);
};

class TDeclareFeedback final : public TDeclareFeedbackBase {
public:
    int32_t NetDeclare(IDeclareInfoList* list, IDecFBCondition* condition, IProgressView* view) override;
    int32_t MediaDeclare(IDeclareInfoList* list, IDecFBCondition* condition, IProgressView* view) override;
    int32_t MediaDeclare_DSF(IDeclareInfoList* list, IDecFBCondition* condition, IProgressView* view,
                             const std::string& directory) override;
    int32_t NetFeedback(IDeclareInfoList* list, IDecFBCondition* condition, IProgressView* view) override;
    int32_t MediaFeedback(IDecFBCondition* condition, IProgressView* view) override;

    // Writes the GBK feedback request document into a new file of the work
    // directory and gives its path. 0 / -1 (recorded).
    int32_t BuildHQFKQQ(std::string& path);
    // Applies one feedback file (a zip named prefix_<unique number>.xxx)
    // to its record and appends the account of it to text. False when the
    // file cannot be applied: the caller rolls back its transaction.
    bool SaveHQFKXX(const std::string& path, std::string& text, IProgressView* view);

    // The record's package through its category's generator: the package
    // path(s) one per line and the request's parameter text. 0 / -1 (the
    // generator's error copied).
    int32_t GenerateReportFile(IDeclareInfo* info, int32_t declareKind, std::string& params, bool& needNsrFiles,
                               bool zipped, IProgressView* view, std::string& packagePaths);
    // Locks the record for declaration (flag 2, now, the service's channel;
    // state 5 for code 7001, 0 for channel 1) and stores it.
    bool LockSBB(IDeclareInfo* info, int32_t code);
    // Generates the record's package and sends it; false when generation
    // failed or the answer code says the request did not reach the
    // authority.
    bool SendNetDelareRequest(IDeclareInfo* info, int32_t& answerCode, bool& needNsrFiles, IProgressView* view);
    // Undoes a lock: state 0, flag 1, no time; stored.
    bool CancelSBFKBZ(IDeclareInfo* info);

    // Whether an answer code means the request reached the authority.
    static bool AnswerDelivered(int32_t code);

private:
    ~TDeclareFeedback() override = default;
    // Generation by month and one zip per month in a new export folder
    // under the work directory (the shared first half of both media
    // declarations). 0 / -1 (recorded).
    int32_t PackMonthZips(IDeclareInfoList* list, IDecFBCondition* condition, IProgressView* view,
                          TDeclareMonthFile& months, std::vector<std::string>& zips);
    // Locks every record for media (progress 90 to 100). 0 / -1 (recorded).
    int32_t LockAll(IDeclareInfoList* list, IProgressView* view);
    // SaveHQFKXX in a transaction of its own: committed and its text added
    // to text when it applies, rolled back otherwise. A failure without a
    // recorded reason records code 1 with the file's text and the files
    // applied before (applied, whose names it extends on success).
    bool ApplyFeedbackFile(const std::string& path, std::string& text, IProgressView* view,
                           std::vector<std::string>& applied);
    // SaveHQFKXX up to its closing line; framed tells that the file's
    // frame was begun, so that the closing line follows.
    bool SaveFeedbackFile(const std::string& path, std::string& text, IProgressView* view, bool& framed,
                          std::string& updateText);
};

}  // namespace taxdecl
