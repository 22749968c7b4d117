// Host managers behind the side files of a declaration package: the
// bureau's initialisation items, commercial health insurance, operators.
#pragma once

#include <string>

#include "frame/f_BusinessIntf.h"
#include "frame/f_Interface.h"
#include "frame/f_Types.h"
#include "frame/f_UIIntf.h"

namespace taxdecl {

// An initialisation item of the bureau: a type id and the MD5 code of
// the data of that type the agent holds.
struct IDKDJItem : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{3C1E6A52-7B0D-4E8F-9A21-5D4C3B2A1908}");
    virtual std::string GetTypeId() = 0;
    virtual std::string GetMd5() = 0;
};

struct IDKDJItemList : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{6A2B9C8D-1E4F-4A3B-8C7D-0E9F1A2B3C4D}");
    virtual int32_t Count() = 0;
    virtual ComPtr<IDKDJItem> Item(int32_t index) = 0;
};

struct IDKDJManager : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{0D711BC9-FEB6-4550-BCF1-40AB1FDAAFE9}");
    virtual ComPtr<IErrorInfo> GetErrorInfo() = 0;
    virtual ComPtr<IDKDJItemList> NewItemList(int32_t kind) = 0;
    // Fills list with the initialisation items. -1 = failure (reason in
    // the error record), anything else = loaded.
    virtual int32_t LoadInitItems(IDKDJItemList* list, bool all, int32_t arg) = 0;
    // --- appended for feedback ---
    // Takes the bureau's initialisation data of a media feedback package
    // (the zip at path) as the current agent's items and loads them into
    // list (arg reserved, 0). -1 = failure (reason in the error record),
    // anything else = imported.
    virtual int32_t ImportRevenueInfos(IDKDJItemList* list, int32_t arg, const std::string& path) = 0;
};

// One insured person's premium of the month.
struct ISYJKBXRow : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{7B3C0D9E-2F5A-4B4C-9D8E-1F0A2B3C4D5E}");
    virtual std::string GetXM() = 0;
    virtual std::string GetZZLX() = 0;   // document-type code
    virtual std::string GetZZHM() = 0;   // document number
    virtual std::string GetSYSBH() = 0;  // tax-preferential identification code
    virtual Currency GetNDBF() = 0;      // annual premium
    virtual Currency GetYDBF() = 0;      // monthly premium
    virtual Currency GetBQKCJE() = 0;    // deduction of this period
};

struct ISYJKBXRowList : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{8C4D1E0F-3A6B-4C5D-8E9F-2A1B3C4D5E6F}");
    virtual int32_t Count() = 0;
    virtual ComPtr<ISYJKBXRow> Item(int32_t index) = 0;
};

struct ISYJKBXCondition : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{9D5E2F1A-4B7C-4D6E-9F0A-3B2C4D5E6F70}");
    virtual std::string GetSDYF() = 0;
    virtual std::string GetBBLB() = 0;
};

// Keys (entry texts) gathered for verification.
struct ISYJKBXKeyList : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{AE6F3A2B-5C8D-4E7F-8A1B-4C3D5E6F7081}");
    virtual int32_t Count() = 0;
    virtual std::string Item(int32_t index) = 0;
};

// Commercial health insurance: the month's premiums per insured person.
struct ISYJKBXManager : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{781AFD33-7C8F-4C8F-BA31-7E269213EEC0}");
    virtual ComPtr<IErrorInfo> GetErrorInfo() = 0;
    virtual void Reset() = 0;
    virtual ComPtr<ISYJKBXCondition> NewCondition(const std::string& sdyf, const std::string& bblb) = 0;
    virtual ComPtr<ISYJKBXRowList> NewRowList() = 0;
    virtual void SetSDYF(const std::string& sdyf) = 0;
    virtual ComPtr<ISYJKBXKeyList> NewKeyList() = 0;
    // Gathers the entries to verify into the two key lists. 0 or -1.
    virtual int32_t CollectVerifyEntries(ISYJKBXCondition* condition, ISYJKBXKeyList* keys, IProgressView* view,
                                         ISYJKBXKeyList* keys2) = 0;
    // False when the entry fails, with the reason in the error record.
    virtual bool VerifyEntry(const std::string& entry) = 0;
    // -1 = failure.
    virtual int32_t LoadRows(ISYJKBXCondition* condition, ISYJKBXRowList* rows, IProgressView* view) = 0;
    // --- appended for declaring ---
    // The check before declaring a month: 0 = passed; otherwise the
    // reason is in the error record.
    virtual int32_t CheckMonth(const std::string& sdyf) = 0;
};

// Operators of the program (the person who files).
struct ICZYManager : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{847FD422-DE46-450E-AED2-368BF7E2837E}");
    virtual ComPtr<IErrorInfo> GetErrorInfo() = 0;
    virtual int32_t GetMode() = 0;  // 1 = the operator file is sent
    virtual std::string GetCurName() = 0;
    virtual std::string GetCurMobile() = 0;
    virtual std::string GetCurPhone() = 0;
    virtual std::string GetCurPosition() = 0;
    virtual std::string GetCurAddress() = 0;
    virtual std::string GetPositionCode(const std::string& positionName) = 0;
    // --- appended for feedback ---
    // After the authority accepted a declaration: the operators and the
    // current operator are read again. 0, or -1 with the reason.
    virtual int32_t RefreshOperators() = 0;
    virtual int32_t RefreshCurrentOperator() = 0;
};

}  // namespace taxdecl
