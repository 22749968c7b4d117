// The annual declaration manager: the service for the yearly
// self-declaration filed by proxy. Declares the selected taxpayers' annual
// reports as one network batch, fetches the authority's feedback for them
// and applies it per report. Registered under the GUID of
// I12WDeclareFeedMgr.
#pragma once

#include <functional>
#include <string>

#include "frame/f_12WReportIntf.h"
#include "frame/f_BusinessObject.h"
#include "frame/f_LibraryIntf.h"

namespace taxdecl {

class T12WDeclareFeedMgr : public TImplements<TBusinessObject, I12WDeclareFeedMgr> {
public:
    // Takes the data store of the host's annual report manager; without
    // one every operation fails with the getter's text.
    T12WDeclareFeedMgr();

    // --- I12WDeclareFeedMgr, in slot order ---
    ComPtr<IErrorInfo> GetErrorInfo() override { return FErrorInfo; }
    // Amendment, revocation and void run in one transaction (the caller's
    // when one is open, else their own, committed on success); a failure
    // leaves the tables as they were but not the objects: reload them.
    int32_t AmendObjects(I12WReportList* list, int32_t unused, IProgressView* view) override;
    int32_t RevokeAmendObjects(I12WReportList* list, int32_t unused, IProgressView* view) override;
    int32_t InvalidAmendObjects(I12WReportList* list, int32_t sbcs, int32_t unused, IProgressView* view) override;
    bool AmendObjectsEnable(I12WReport* report) override;
    bool RevokeAmendObjectsEnable(I12WReport* report) override;
    bool InvalidAmendObjectsEnable(I12WReport* report) override;
    ComPtr<IDecFBCondition> CreateCondition() override;
    int32_t Declare(IDecFBCondition* condition, I12WReportList* list, IProgressView* view) override;
    int32_t Feedback(IDecFBCondition* condition, I12WReportList* list, IProgressView* view) override;

    // --- internal operations ---
    int32_t NetDeclare(I12WReportList* list, IDecFBCondition* condition, IProgressView* view);
    int32_t MediaDeclare(I12WReportList* list, IDecFBCondition* condition, IProgressView* view);
    int32_t NetFeedback(I12WReportList* list, IProgressView* view);
    int32_t MediaFeedback(I12WReportList* list, IProgressView* view);
    // Writes the feedback request document; path receives its location.
    // 0 / -1.
    int32_t BuildHQFKQQ(std::string& path);
    // Applies one response file to the list object it names; text collects
    // what the user is shown.
    bool SaveHQFKXX(I12WReportList* list, const std::string& responsePath, IProgressView* view, std::string& text);
    // Backs up the rows of each report under its count and opens the
    // amendment (type 1, state 0, count + 1, new number).
    int32_t DoAmendObjects(I12WReportList* list, IProgressView* view);
    // Puts back the rows of the generation before the amendment and drops
    // that generation's backups.
    int32_t DoRevokeAmendObjects(I12WReportList* list, IProgressView* view);
    // Returns each report to a first undeclared declaration, with the data
    // of the lowest backup generation from r up when there is one.
    int32_t DoInvalidAmendObjects(I12WReportList* list, int32_t r, IProgressView* view);
    // Applies the rows of one declaration-feedback document to the report.
    bool ProcessDeclareFeedback(I12WReport* report, const std::string& documentPath, std::string& text);

    // IBusinessObject reached a second time through I12WDeclareFeedMgr.
    std::string GetName() override { return TBusinessObject::GetName(); }
    int32_t GetRefCount() override { return TBusinessObject::GetRefCount(); }
    int32_t GetPropDataTypeByIndex(int32_t i) override { return TBusinessObject::GetPropDataTypeByIndex(i); }
    int32_t GetPropDataTypeByName(const std::string& n) override { return TBusinessObject::GetPropDataTypeByName(n); }
    int32_t GetPropCount() override { return TBusinessObject::GetPropCount(); }
    std::string GetPropName(int32_t i) override { return TBusinessObject::GetPropName(i); }
    std::string GetPropValueByIndex(int32_t i) override { return TBusinessObject::GetPropValueByIndex(i); }
    std::string GetPropValueByName(const std::string& n) override { return TBusinessObject::GetPropValueByName(n); }
    void SetName(const std::string& n) override { TBusinessObject::SetName(n); }
    void SetPropValueByIndex(int32_t i, const std::string& v) override { TBusinessObject::SetPropValueByIndex(i, v); }
    void SetPropValueByName(const std::string& n, const std::string& v) override {
        TBusinessObject::SetPropValueByName(n, v);
    }
    void* GetImplementingObject() override { return TBusinessObject::GetImplementingObject(); }
    void AssignFrom(IBusinessObject* source) override { TBusinessObject::AssignFrom(source); }
    void Clear() override { TBusinessObject::Clear(); }
    bool HasProperty(const std::string& n) override { return TBusinessObject::HasProperty(n); }
    int32_t IndexOfProperty(const std::string& n) override { return TBusinessObject::IndexOfProperty(n); }

    std::string ClassName() const override { return "T12WDeclareFeedMgr"; }

protected:
    // The frame of the three amendment operations.
    int32_t RunAmendment(const char* method, I12WReportList* list, IProgressView* view,
                         const std::function<int32_t(IProgressView*)>& body);
    // The data store, or throws the manager getter's text.
    ComPtr<I12WReportDBManager> DBManager();
    // Stores a report; a failure is logged with the message (name, document
    // type name, number) and the run goes on.
    void StoreOrLog(I12WReport* report, const char* message);

    ComPtr<I12WReportDBManager> FDBManager;
    ComPtr<IErrorInfo> FErrorInfo;
};

}  // namespace taxdecl
