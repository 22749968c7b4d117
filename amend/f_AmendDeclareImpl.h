// The amendment service: starts an amendment of an accepted declaration
// (the category's data tables of the month copied into their backup
// tables, the amended record created) and revokes one that is not yet
// declared (the copies put back, the amended record deleted). The tables
// of each category come from the AmendDeclareConfig file, read once by
// Init. The declaration manager creates one and keeps it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "config/f_AmendDeclareConfig.h"
#include "frame/f_BusinessObject.h"
#include "frame/f_LibraryIntf.h"

namespace taxdecl {

class TAmendDeclare : public TImplements<TBusinessObject, IAmendDeclare> {
public:
    TAmendDeclare();
    std::string ClassName() const override { return "TAmendDeclare"; }

    // --- IAmendDeclare ---
    ComPtr<IErrorInfo> GetErrorInfo() override { return FErrorInfo; }
    // Reads the AmendDeclareConfig file (deciphered into a private
    // temporary copy that is removed before returning). 0 / -1.
    int32_t Init() override;
    bool StartAmendDeclareEnable(IDeclareInfo* info) override;
    bool RevokedAmendDeclareEnable(IDeclareInfo* info) override;
    // Always in a transaction of its own (a savepoint inside the caller's);
    // the app is told of the new amendment (state "10") afterwards.
    int32_t StartAmendDeclare(IDeclareInfo* info, IProgressView* view) override;
    // Refused (code 1) unless RevokedAmendDeclareEnable holds; a savepoint
    // inside a transaction the caller has open.
    int32_t RevokedAmendDeclare(IDeclareInfo* info, IProgressView* view) override;
    // The void operations (f_AmendInvalid.cpp). Applies the authority's
    // void of declaration number of the record's month and category, always
    // in a transaction of its own; an out-of-range number changes nothing
    // (0). The app is not told.
    int32_t InvalidAmendDeclare(IDeclareInfo* info, int32_t sblx, int32_t number, IProgressView* view) override;
    bool CancelDeclareEnable(IDeclareInfo* info) override;
    // Records a void request (state 2), has the category's generator build
    // its package and sends it as the void transaction. The request stays
    // at 2 only when the network manager's answer says it was delivered;
    // every failure before sets it to 0 (stored).
    bool InvalidDeclare(IDeclareInfo* info) override;
    bool CancelDeclareingEnable(IDeclareInfo* info) override;

    bool Initialized() const { return FInitialized; }
    // The bound configuration (empty before a successful Init).
    ComPtr<IXMLAmendDeclareConfigType> AmendDeclareConfig() const { return FAmendDeclareConfig; }

    // The entry of a category (first match in document order, case
    // ignored). 0, or -1 with 2003018 recorded.
    int32_t DoGetAmendDeclareTables(const std::string& bblb, ComPtr<IXMLTablesType>& tables);
    // The one-line JSON context of a record for the companion app; with
    // useState false the state code is "10" (an amendment began),
    // otherwise the one derived from the record's overall state. 0, or -1
    // with context empty.
    int32_t BuildSBInfoContext(IDeclareInfo* info, bool useState, std::string& context);

protected:
    // --- virtual operations, in slot order; view is never null ---
    virtual int32_t DoStartAmendDeclare(IDeclareInfo* info, IProgressView* view);
    virtual int32_t DoStartAmendDeclare_BIMS(IDeclareInfo* info, IProgressView* view);
    virtual int32_t DoRevokedAmendDeclare(IDeclareInfo* info, IProgressView* view);
    virtual int32_t DoRevokedAmendDeclare_BIMS(IDeclareInfo* info, IProgressView* view);
    virtual int32_t DoInvalidAmendDeclare(IDeclareInfo* info, int32_t sblx, int32_t number, IProgressView* view);
    virtual int32_t DoInvalidAmendDeclare_BIMS(IDeclareInfo* info, int32_t sblx, int32_t number, IProgressView* view);

    // The new void request, current on the record and stored; false when
    // its store fails (recorded).
    bool DoCreateInvalidInfo(IDeclareInfo* info);
    // Sends the package at path for the record's current void request;
    // false (the request set to 0 and stored) when it was not delivered.
    bool DoSendInvalidInfo(IDeclareInfo* info, const std::string& path);

    // Puts back the rows saved under amendment count xzcs and removes
    // them from the backup tables. 0 / -1 (recorded).
    int32_t DoRecoveryAmendDetailData(IDeclareInfo* info, int32_t xzcs, IProgressView* view);
    // Notes in the host's cloud change log that target changed when source
    // has rows of the month. Failures are logged only.
    void DoCloudAppendModifyRecord(const std::string& source, const std::string& target, const std::string& sdyf);

    ComPtr<IErrorInfo> FErrorInfo;
    ComPtr<IXMLAmendDeclareConfigType> FAmendDeclareConfig;
    bool FInitialized = false;

private:
    // Sends the record's context to the app unless synchronisation is off.
    void NotifyApp(IDeclareInfo* info, bool useState);
    void ClearError();
    // Runs step inside a transaction of its own (a savepoint inside the
    // caller's), committed when the step gives 0 and rolled back otherwise,
    // also on an exception. The step's result; none when the transaction
    // could not be started or committed (the error then says which, by the
    // two texts).
    std::optional<int32_t> RunInOwnTransaction(const char* startFailed, const char* commitFailed,
                                               const std::function<int32_t()>& step);
};

// A new amendment service, for the declaration manager.
ComPtr<IAmendDeclare> CreateAmendDeclare();

}  // namespace taxdecl
