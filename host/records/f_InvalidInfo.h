// Void requests of a declaration record (SBZFXX rows), as the record
// hands them out. Read when first asked for; each writes itself back.
#pragma once

#include <string>
#include <vector>

#include "frame/f_DBIntf.h"
#include "frame/f_DeclareInfoIntf.h"
#include "host/records/f_DeclareEnv.h"

namespace taxdecl::host {

class TInvalidInfo final : public TInterfaced<IInvalidInfo> {
public:
    int32_t GetRecordId() override { return recordId_; }
    std::string GetWYSBH() override { return wysbh_; }
    std::string GetRequestId() override { return requestId_; }
    std::string GetSDYF() override { return sdyf_; }
    std::string GetSBYF() override { return sbyf_; }
    std::string GetBBLB() override { return bblb_; }
    TDateTime GetRequestTime() override { return requestTime_; }
    TDateTime GetAnswerTime() override { return answerTime_; }
    int32_t GetState() override { return state_; }
    std::string GetFeedbackText() override { return feedbackText_; }
    void SetRecordId(int32_t v) override { recordId_ = v; }
    void SetWYSBH(const std::string& v) override { wysbh_ = v; }
    void SetRequestId(const std::string& v) override { requestId_ = v; }
    void SetSDYF(const std::string& v) override { sdyf_ = v; }
    void SetSBYF(const std::string& v) override { sbyf_ = v; }
    void SetBBLB(const std::string& v) override { bblb_ = v; }
    void SetRequestTime(TDateTime v) override { requestTime_ = v; }
    void SetAnswerTime(TDateTime v) override { answerTime_ = v; }
    void SetState(int32_t v) override { state_ = v; }
    void SetFeedbackText(const std::string& v) override { feedbackText_ = v; }
    // Updates the row of Id, or adds a row for the record of RecordId when
    // the request was never stored. A new request in state 2 (sent) is
    // added only to a record not voided whose latest request is 0 or -1
    // (or that has none). A failure is recorded in the
    // declaration-information service's error record.
    int32_t Store() override;

    int64_t Id() const { return id_; }  // SBZFXX.ID, 0 when not stored
    void SetId(int64_t id) { id_ = id; }
    void SetEnv(TDeclareEnvPtr env) { env_ = std::move(env); }

private:
    TDeclareEnvPtr env_;
    int64_t id_ = 0;
    int32_t recordId_ = 0;
    std::string wysbh_, requestId_, sdyf_, sbyf_, bblb_, feedbackText_;
    TDateTime requestTime_ = TDateTime::Min(), answerTime_ = TDateTime::Min();
    int32_t state_ = 0;
};

class TInvalidInfoList final : public TInterfaced<IInvalidInfoList> {
public:
    int32_t Count() override { return static_cast<int32_t>(items_.size()); }
    ComPtr<IInvalidInfo> Item(int32_t index) override;  // empty when out of range
    // A request on the list's record (SetRecord), able to store itself.
    ComPtr<IInvalidInfo> NewInvalidInfo() override;
    void Add(IInvalidInfo* item) override {
        if (item) items_.emplace_back(item);
    }
    void Add(ComPtr<IInvalidInfo> item) { items_.push_back(std::move(item)); }
    ComPtr<TInvalidInfoList> Copy() const;
    // What the requests need to store themselves.
    void SetEnv(const TDeclareEnvPtr& env);
    // The record (SBZB.ID) new requests belong to.
    void SetRecord(int64_t sbzbId) { record_ = sbzbId; }
    // The request becomes the current one: moved to the end (added when
    // it is not in the list).
    void MakeCurrent(IInvalidInfo* item);

private:
    std::vector<ComPtr<IInvalidInfo>> items_;
    TDeclareEnvPtr env_;
    int64_t record_ = 0;
};

// The void requests of the SBZB row with that ID, oldest first. A failed
// read gives the requests read so far and false.
bool LoadInvalidInfos(IDBMechanism* db, int64_t sbzbId, TInvalidInfoList& out);

}  // namespace taxdecl::host
