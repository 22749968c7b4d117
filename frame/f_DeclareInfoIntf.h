// Declaration records (one SBZB row each) and the void requests attached
// to them. The declaration-information service that hands them out is
// declared here too; its operations grow with the flows that use them.
#pragma once

#include <string>

#include "frame/f_BusinessIntf.h"
#include "frame/f_Interface.h"
#include "frame/f_Types.h"

namespace taxdecl {

// One void request of a declaration.
struct IInvalidInfo : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{1B2B0938-6B52-4C74-95A5-23B8E5CD8C71}");
    virtual int32_t GetRecordId() = 0;
    virtual std::string GetWYSBH() = 0;
    virtual std::string GetRequestId() = 0;
    virtual std::string GetSDYF() = 0;
    virtual std::string GetSBYF() = 0;
    virtual std::string GetBBLB() = 0;
    virtual TDateTime GetRequestTime() = 0;
    virtual TDateTime GetAnswerTime() = 0;
    virtual int32_t GetState() = 0;
    virtual std::string GetFeedbackText() = 0;
    virtual void SetRecordId(int32_t v) = 0;
    virtual void SetWYSBH(const std::string& v) = 0;
    virtual void SetRequestId(const std::string& v) = 0;
    virtual void SetSDYF(const std::string& v) = 0;
    virtual void SetSBYF(const std::string& v) = 0;
    virtual void SetBBLB(const std::string& v) = 0;
    virtual void SetRequestTime(TDateTime v) = 0;
    virtual void SetAnswerTime(TDateTime v) = 0;
    virtual void SetState(int32_t v) = 0;
    virtual void SetFeedbackText(const std::string& v) = 0;
    // --- appended for feedback ---
    // Writes the request back (a new one is added to its record). 0 =
    // stored; otherwise the declaration-information service's error
    // record tells why.
    virtual int32_t Store() = 0;
};

struct IInvalidInfoList : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{DDFD1B9A-7336-4D60-8BCC-789AA675443D}");
    virtual int32_t Count() = 0;
    virtual ComPtr<IInvalidInfo> Item(int32_t index) = 0;
    // --- appended for the void request ---
    // A new request of the list's record (state 0, times the minimum),
    // not yet in the list nor stored; its first Store adds its row.
    virtual ComPtr<IInvalidInfo> NewInvalidInfo() = 0;
    // Appends a request (a null one is not taken).
    virtual void Add(IInvalidInfo* item) = 0;
};

// One summary line of a declaration record (a host view of its data).
struct IHZInfo : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{DB8F0B36-5CDF-45DD-B4FC-0E5813C5CF2F}");
    virtual std::string GetName() = 0;
    // Recomputes the line from the database; 0 or -1.
    virtual int32_t Refresh(int32_t mode) = 0;
    virtual int32_t RecordCount() = 0;
};

struct IHZInfoList : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{D2717A1E-D134-47C3-ADBA-F36A57AC8E8C}");
    virtual int32_t Count() = 0;
    virtual ComPtr<IHZInfo> Item(int32_t index) = 0;
    virtual void Add(IHZInfo* line) = 0;
    virtual void Delete(int32_t index) = 0;
};

// One declaration of one agent, income month, category and amendment
// count. Currency values are yuan x 10000.
struct IDeclareInfo : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{7A4DDCB1-12CC-4F4C-963F-EF08228C2043}");
    virtual std::string GetBBLB() = 0;
    virtual std::string GetBBMC() = 0;
    virtual std::string GetSDYF() = 0;
    virtual std::string GetSBYF() = 0;  // declaration month
    virtual int32_t GetXZCS() = 0;
    virtual int32_t GetKJYWRID() = 0;
    virtual int32_t GetSBCS() = 0;      // declaration count
    virtual int32_t GetSBLX() = 0;      // 0 normal, 1 amended
    virtual int32_t GetSBBZ() = 0;      // declaration flag
    virtual int32_t GetSBZT() = 0;      // declaration state 0..6
    virtual std::string GetSBZTMC() = 0;  // the host's state name
    virtual int32_t GetZTZT() = 0;      // overall state, derived by the host
    virtual bool IsAwaitingFeedback() = 0;
    virtual int32_t GetSBQD() = 0;      // declaration channel
    virtual TDateTime GetSBSJ() = 0;
    virtual int32_t GetFKQD() = 0;      // feedback channel
    virtual TDateTime GetFKSJ() = 0;
    virtual std::string GetSBFKXX() = 0;
    virtual std::string GetFKLYXX() = 0;  // feedback source text
    virtual int32_t GetJKZT() = 0;      // payment state
    virtual std::string GetKKFKXX() = 0;
    virtual Currency GetYKKJE() = 0;    // amount to debit
    virtual Currency GetYKJE() = 0;     // debited amount
    virtual int32_t GetNSRS() = 0;
    virtual double GetWJSE() = 0;
    virtual std::string GetWYSBH() = 0;
    virtual std::string GetBMBH() = 0;  // department number
    virtual std::string GetSDXX() = 0;  // lock text
    virtual ComPtr<IInvalidInfoList> GetInvalidInfos() = 0;
    virtual ComPtr<IInvalidInfo> GetCurInvalidInfo() = 0;

    virtual void SetSBYF(const std::string& v) = 0;
    virtual void SetSBCS(int32_t v) = 0;
    virtual void SetSBLX(int32_t v) = 0;
    virtual void SetSBBZ(int32_t v) = 0;
    virtual void SetSBZT(int32_t v) = 0;
    virtual void SetSBQD(int32_t v) = 0;
    virtual void SetSBSJ(TDateTime v) = 0;
    virtual void SetFKQD(int32_t v) = 0;
    virtual void SetFKSJ(TDateTime v) = 0;
    virtual void SetSBFKXX(const std::string& v) = 0;
    virtual void SetFKLYXX(const std::string& v) = 0;
    virtual void SetJKZT(int32_t v) = 0;
    virtual void SetKKFKXX(const std::string& v) = 0;
    virtual void SetYKKJE(Currency v) = 0;
    virtual void SetYKJE(Currency v) = 0;
    virtual void SetNSRS(int32_t v) = 0;
    virtual void SetWJSE(double v) = 0;
    virtual void SetWYSBH(const std::string& v) = 0;
    virtual void SetBMBH(const std::string& v) = 0;
    virtual void SetSDXX(const std::string& v) = 0;

    // The summary values of a generation.
    virtual Currency GetZFSRE() = 0;  // income total
    virtual void SetZFSRE(Currency v) = 0;
    virtual int32_t GetNSRC() = 0;    // number of report rows
    virtual void SetNSRC(int32_t v) = 0;
    virtual ComPtr<IHZInfoList> GetHZInfos() = 0;
    // The message of the last generation, shown to the user.
    virtual std::string GetSCXX() = 0;
    virtual void SetSCXX(const std::string& v) = 0;
    virtual void SetSBZTMC(const std::string& v) = 0;
    // A detached copy with every value (stored back only if asked to).
    virtual ComPtr<IDeclareInfo> Clone() = 0;
    // --- appended for feedback ---
    // The record's feedback reference, sent with a feedback request.
    virtual std::string GetFKBS() = 0;
    virtual void SetFKBS(const std::string& v) = 0;
    // --- appended for the amendment ---
    virtual void SetXZCS(int32_t v) = 0;
    // Takes over another record's data values (name, months, amounts,
    // counts, summary lines, XZCS); the lifecycle values of this record
    // (its key in the store, type, count, number, flag, state, channels,
    // times, feedback and payment texts, void requests) stay.
    virtual void CopyFrom(IDeclareInfo* source) = 0;
    // --- appended for the void request ---
    // The record's id in the store (SBZB.ID); 0 before its first store.
    virtual int32_t GetID() = 0;
    // Makes a request of the record's list its current one (the one
    // GetCurInvalidInfo answers); a request not in the list is added.
    virtual void SetCurInvalidInfo(IInvalidInfo* item) = 0;
};

struct IDeclareInfoList : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{0A14DE59-F328-4A95-AFB2-22279BC6C736}");
    virtual int32_t Count() = 0;
    virtual ComPtr<IDeclareInfo> Item(int32_t index) = 0;
    // Index of the record with the unique declaration number, or -1.
    virtual int32_t IndexOfWYSBH(const std::string& wysbh) = 0;
};

// A record list the caller fills, in the order added.
struct IEditableDeclareInfoList : IDeclareInfoList {
    static constexpr TGUID IID = TGUID::Literal("{4F0C2B7E-8A31-4D6B-9E25-7C1D3A6B9F04}");
    virtual void Add(IDeclareInfo* info) = 0;
};

// The declaration-information store over SBZB, for the current agent.
struct IDeclareInfoService : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{30202846-9C36-454B-B190-CB52644F9115}");
    virtual ComPtr<IErrorInfo> GetErrorInfo() = 0;
    // The record for a month, category and amendment count; empty when
    // there is none.
    virtual ComPtr<IDeclareInfo> FindDeclareInfo(const std::string& sdyf, const std::string& bblb,
                                                 int32_t xzcs) = 0;
    // The record of the month and category with the highest amendment
    // count, created (XZCS 0, SBBZ 0) when the month has none. Empty on
    // failure, with the reason in the error record.
    virtual ComPtr<IDeclareInfo> GetOrCreateDeclareInfo(const std::string& sdyf, const std::string& bblb) = 0;
    // Writes a changed record back (force: also when the host would
    // refuse a change of a locked record; arg reserved, 0). 0 = stored;
    // otherwise the reason is in the error record.
    virtual int32_t StoreDeclareInfo(IDeclareInfo* info, bool force, int32_t arg) = 0;
    // Deletes a record (withDetail: also its report rows). 0 or -1.
    virtual int32_t DeleteDeclareInfo(IDeclareInfo* info, bool withDetail, int32_t arg) = 0;
    // List 0: every record; lists 1 to 5 as the declaration manager names
    // them (1 all, 2 passing test 1, 3 passing test 2, 4 passing either,
    // 5 awaiting feedback). Ordered by income month, category, XZCS.
    virtual ComPtr<IDeclareInfoList> GetDeclareInfoList(int32_t which) = 0;
    virtual int32_t ReloadDeclareInfoList() = 0;
    // Test 1: the record may be generated or declared; test 2: declared.
    virtual bool RecordTest1(IDeclareInfo* info) = 0;
    virtual bool RecordTest2(IDeclareInfo* info) = 0;
    // The partition value of report rows now in force (CBBZ).
    virtual int32_t GetCBBZ() = 0;
    // The month bound: the latest income month that may be generated.
    virtual std::string GetMaxSDYF() = 0;
    // The current declaration month (yyyymm of today's clock).
    virtual std::string GetCurSBYF() = 0;
    // The current income month and the current amendment view, which the
    // generation sets for its duration and sets back.
    virtual std::string GetCurSDYF() = 0;
    virtual void SetCurSDYF(const std::string& sdyf) = 0;
    virtual int32_t GetCurXZBZ() = 0;
    virtual void SetCurXZBZ(int32_t value) = 0;
    // --- appended for feedback ---
    // A new empty list for records the caller selects.
    virtual ComPtr<IEditableDeclareInfoList> NewDeclareInfoList() = 0;
    // --- appended for the amendment ---
    // A new record of the current agent (flag 0, state 0, XZCS 0 until
    // set), not yet in the store: its first StoreDeclareInfo inserts it.
    // Empty on failure, with the reason in the error record.
    virtual ComPtr<IDeclareInfo> NewDeclareInfo(const std::string& bblb, int32_t sblx, int32_t sbcs,
                                                const std::string& sdyf, const std::string& sbyf,
                                                const std::string& wysbh) = 0;
    // The record of the month and category with the highest amendment
    // count; empty when there is none (nothing is created). A failure
    // leaves its reason in the error record.
    virtual ComPtr<IDeclareInfo> GetCurDeclareInfo(const std::string& sdyf, const std::string& bblb) = 0;
};

}  // namespace taxdecl
