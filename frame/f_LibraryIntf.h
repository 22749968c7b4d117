// The services the library registers, as the host asks for them, and the
// signatures of its five exports.
#pragma once

#include <cstdint>

#include "frame/f_BusinessIntf.h"
#include "frame/f_DeclareInfoIntf.h"
#include "frame/f_ReportIntf.h"
#include "frame/f_TaxNsrIntf.h"
#include "frame/f_UIIntf.h"
#include "frame/f_Interface.h"
#include "frame/f_ServiceIntf.h"

namespace taxdecl {

// Generation of a month's declaration data.
struct IGenerateReportData : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{A6578545-ABA7-4737-9386-A16578ABFE43}");
    virtual ComPtr<IErrorInfo> GetErrorInfo() = 0;
    virtual int32_t Init() = 0;
    // Checks that the record may be generated. The two lists are created
    // when the caller passes empty ones: taxpayers without income, and
    // income records that do not match the taxpayer information. 0 / -1.
    virtual int32_t VerifyReportData(IDeclareInfo* info, IProgressView* view, ComPtr<ITaxNsrList>& noIncome,
                                     ComPtr<IItemList>& faulty) = 0;
    // Rebuilds the month's report rows and summary in one transaction;
    // only after a successful verification. 0 / -1.
    virtual int32_t GenerateReportData(IDeclareInfo* info, IProgressView* view) = 0;
    // Recomputes the record's totals alone. 0 / -1.
    virtual int32_t ChangeHZInfo(IDeclareInfo* info, IProgressView* view) = 0;
};

// Amendment and void of declarations (operations arrive with that flow).
struct IAmendDeclare : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{9CC4E318-10DB-4BFB-92D9-596727D0DED0}");
    virtual ComPtr<IErrorInfo> GetErrorInfo() = 0;
};

// The caller's choices for one declaration or feedback operation. The
// operations of the business-object base come first.
struct IDecFBCondition : IBusinessObject {
    static constexpr TGUID IID = TGUID::Literal("{A246661C-6CBF-4278-B1AA-A392BA17A620}");
    // 0 = network, any other value = media (and the generator's
    // declaration kind, where 1 adds the bureau initialisation file).
    virtual int32_t GetSBQD() = 0;
    // 0 = network feedback, any other value = media.
    virtual int32_t GetFKQD() = 0;
    // The path of a media feedback package.
    virtual std::string GetFKPath() = 0;
    virtual void SetSBQD(int32_t v) = 0;
    virtual void SetFKQD(int32_t v) = 0;
    virtual void SetFKPath(const std::string& v) = 0;
};

// Declaration and feedback. Results 0 / -1 with the reason in the error
// record; a success with a text for the user records code 2 and the path
// of a temporary file (GBK) that holds the text. view may be null.
struct IDeclareFeedback : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{CFDD4E07-0EEC-45A9-A1FC-8D08109AB53E}");
    virtual ComPtr<IErrorInfo> GetErrorInfo() = 0;
    virtual ComPtr<IDecFBCondition> CreateCondition() = 0;
    virtual int32_t Declare(IDecFBCondition* condition, IDeclareInfoList* list, IProgressView* view) = 0;
    virtual int32_t Feedback(IDecFBCondition* condition, IDeclareInfoList* list, IProgressView* view) = 0;
    virtual int32_t DeclareCancel(IDeclareInfoList* list, IProgressView* view) = 0;
    // Feedback for every record awaiting it; -1 when none waits.
    virtual int32_t FeedBack(IProgressView* view) = 0;
    virtual int32_t Declare_CZTF(IDecFBCondition* condition, IDeclareInfoList* list, IProgressView* view) = 0;
    // Media packages exported into directory.
    virtual int32_t MediaDeclare_DSF(IDeclareInfoList* list, IDecFBCondition* condition, IProgressView* view,
                                     const std::string& directory) = 0;
};

// The declaration manager (monthly declarations).
struct IDeclareManager : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{99F0D130-E561-4C1E-914F-3E796CAB6E79}");
    // The three services, created on first use and kept; the first two
    // throw their failure text when their initialisation fails.
    virtual ComPtr<IGenerateReportData> GetGenerateReportData() = 0;
    virtual ComPtr<IAmendDeclare> GetAmendDeclare() = 0;
    virtual ComPtr<IDeclareFeedback> GetDeclareFeedback() = 0;
    virtual ComPtr<IErrorInfo> GetErrorInfo() = 0;
    virtual int32_t Init() = 0;
    virtual void Final() = 0;
    // Verifies and generates one record; on failure the record's SCXX
    // holds the result text for the user. view may be null.
    virtual bool GenerateDeclareData(IDeclareInfo* info, IProgressView* view) = 0;
    virtual std::string GetSuccessText() = 0;
    // Record lists 2, 1, 3, 4, 5, in this order.
    virtual ComPtr<IDeclareInfoList> GetDeclareInfoList2() = 0;
    virtual ComPtr<IDeclareInfoList> GetDeclareInfoList1() = 0;
    virtual ComPtr<IDeclareInfoList> GetDeclareInfoList3() = 0;
    virtual ComPtr<IDeclareInfoList> GetDeclareInfoList4() = 0;
    virtual ComPtr<IDeclareInfoList> GetDeclareInfoList5() = 0;
    virtual bool HasDeclare(const std::string& sdyf, const std::string& bblb) = 0;
    // --- appended for printing ---
    // Prints the records, one row each, through the host's report printer.
    // 0 printed; -1 with the reason in the error record: 1 no record,
    // 2002020 no data set, 2002024 the printer's own text. view may be null.
    virtual int32_t PrintDeclareInfos(IDeclareInfoList* list, IProgressView* view) = 0;
};

// The annual declaration manager (yearly self-declaration by proxy).
struct I12WDeclareFeedMgr : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{9AFED254-64CB-40F3-853B-64B0324380FC}");
    virtual ComPtr<IErrorInfo> GetErrorInfo() = 0;
};

}  // namespace taxdecl

// The exports, as the host resolves them with dlsym.
extern "C" {
using TSetAppHandleFunc = void (*)(uint32_t handle);
using TSetServiceFactoryFunc = void (*)(taxdecl::IServiceFactory* factory);
// params: ";"-separated KEY=value pairs, NUL-terminated UTF-16.
using TServicesInitFunc = void (*)(const char16_t* params);
using TServicesFinalFunc = void (*)();
// name: the GUID text, NUL-terminated UTF-16. errorText: a buffer of
// errorCapacity UTF-16 units that receives the error text (empty on
// success), always NUL-terminated, cut to fit. Returns the class
// reference or null.
using TGetServiceClassFunc = const taxdecl::TServiceClass* (*)(const char16_t* name, char16_t* errorText,
                                                               int32_t errorCapacity);
}

#define TAXDECL_EXPORT_SUFFIX "_50F165E61988"
