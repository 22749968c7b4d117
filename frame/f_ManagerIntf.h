// Host managers reached from the root factory by GUID, and the services
// the global-access service hands out besides the core ones. Each starts
// with its error record; operations are appended as flows need them.
#pragma once

#include <string>

#include "frame/f_BusinessIntf.h"
#include "frame/f_Interface.h"
#include "frame/f_ServiceIntf.h"
#include "frame/f_ReportIntf.h"
#include "frame/f_SideFileIntf.h"
#include "frame/f_TaxNsrIntf.h"

namespace taxdecl {

// One entry of a tax-reduction list: values by field name, as texts.
// Reduction details: "XM" name, "ZZLX" document-type code, "ZZHM"
// document number, "NSRSBH", "KJYWRID" the row's agent, "JMXZDM"
// reduction nature, "JMSXDM" reduction item. Treaty details besides:
// "SDLXDM" income type, "XDGJDQDM" treaty country or region,
// "SSXDMCJTK" treaty name and article (old form), "SSXDDM" treaty code,
// "SSXDTK" article text. Unknown fields read as empty text.
struct IJMXXEntry : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{4D2C8E1A-6B3F-4A57-9C0D-1E2F3A4B5C6D}");
    virtual std::string GetValue(const std::string& field) = 0;
    virtual Currency GetJMSE() = 0;  // the reduction amount
};

struct IJMXXEntryList : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{5E3D9F2B-7C40-4B68-8D1E-2F3A4B5C6D7E}");
    virtual int32_t Count() = 0;
    virtual ComPtr<IJMXXEntry> Item(int32_t index) = 0;
};

// Tax reduction information of a month.
struct IJMXXManager : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{B7E141A8-EFD5-4E26-BC7F-95422C6F76D4}");
    virtual ComPtr<IErrorInfo> GetErrorInfo() = 0;
    // Loads the month (yyyymm) of the current agent; params may hold
    // "AllCompany=1;" (every agent). 0, or a failure code with the reason.
    virtual int32_t LoadMonth(const std::string& sdyf, const std::string& params) = 0;
    virtual ComPtr<IJMXXEntryList> NewEntryList() = 0;
    // The loaded month's lists for a report category. 0 / -1 (reason in
    // the error record). Summaries are texts of ";"-separated name=value
    // fields: reductions 4 (item, nature, persons, amount); treaties old
    // form 5 (income type, country, name and article, persons, amount);
    // new form 7 (income type, treaty, article, item, nature, persons,
    // amount).
    virtual int32_t GetJMMXList(const std::string& bblb, const std::string& sdyf, IJMXXEntryList* list) = 0;
    virtual int32_t GetSSXDMXList(const std::string& bblb, const std::string& sdyf, IJMXXEntryList* list) = 0;
    virtual int32_t GetJMHZList(const std::string& bblb, const std::string& sdyf, IStringList* list) = 0;
    virtual int32_t GetSSXDHZList(const std::string& bblb, const std::string& sdyf, IStringList* list) = 0;
    virtual int32_t GetSSXDHZListNew(const std::string& bblb, const std::string& sdyf, IStringList* list) = 0;
    // The check before declaring the loaded month (bblb may be empty:
    // every category). False with the reason in the error record.
    virtual bool CheckMonth(const std::string& sdyf, const std::string& bblb) = 0;
};

// --- the network manager (reached through the global-access service) ---

// The head of a request.
struct INetHead : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{6F4EA03C-8D51-4C79-9E2F-3A4B5C6D7E8F}");
    virtual std::string GetWYSBH() = 0;
    virtual void SetWYSBH(const std::string& v) = 0;
    virtual std::string GetFileName() = 0;
    virtual void SetFileName(const std::string& v) = 0;
    virtual std::string GetParams() = 0;  // ";"-separated name=value text
    virtual void SetParams(const std::string& v) = 0;
    // --- appended for feedback requests ---
    // Comma-separated, one entry per record of the request, in the order
    // of its unique declaration numbers: the records' feedback references
    // and their pending void requests.
    virtual std::string GetFeedbackRefs() = 0;
    virtual void SetFeedbackRefs(const std::string& v) = 0;
    virtual std::string GetVoidRequests() = 0;
    virtual void SetVoidRequests(const std::string& v) = 0;
    // --- appended for the annual batch ---
    virtual std::string GetSBPCH() = 0;  // batch number; empty outside a batch
    virtual void SetSBPCH(const std::string& v) = 0;
    virtual std::string GetSWJGDM() = 0;  // tax-office code; empty when not given
    virtual void SetSWJGDM(const std::string& v) = 0;
    // --- appended for the void request ---
    // The id of the void request a void transaction carries; empty on
    // every other request.
    virtual std::string GetRequestId() = 0;
    virtual void SetRequestId(const std::string& v) = 0;
};

// The files a request carries: a name on the wire and a local path.
struct INetFileList : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{7A5FB14D-9E62-4D8A-8F3A-4B5C6D7E8F90}");
    virtual int32_t Count() = 0;
    virtual std::string GetName(int32_t index) = 0;
    virtual std::string GetPath(int32_t index) = 0;
    virtual void Add(const std::string& name, const std::string& path) = 0;
};

struct INetRequest : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{8B60C25E-AF73-4E9B-9A4B-5C6D7E8F90A1}");
    virtual std::string GetTranId() = 0;
    virtual ComPtr<INetHead> GetHead() = 0;
    virtual ComPtr<INetFileList> GetFileList() = 0;
};

struct INetManager : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{F33E68F2-774C-4BC1-8E37-82C199EC1578}");
    virtual ComPtr<IErrorInfo> GetErrorInfo() = 0;
    virtual ComPtr<INetRequest> NewRequest(const std::string& tranId) = 0;
    // Sends the request to the authority and answers its code: 0 received;
    // -1 no connection (reason recorded); the authority's failure codes
    // (8001, 9001, 9002, 9999, ...) with its message recorded. Files of
    // the answer are saved in the work directory (ResponseFiles).
    virtual int32_t Send(INetRequest* request) = 0;
    // The full paths of the last answer's files, one per line (CR LF).
    virtual std::string GetResponseFiles() = 0;
};

// The media service (reached through the global-access service).
struct ICAManager : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{6C19B42E-FC61-4830-83A7-F84D390A9838}");
    virtual ComPtr<IErrorInfo> GetErrorInfo() = 0;
    // Saves the package files (full paths) to the medium. 0 = success;
    // message: the text for the user, or the reason of a failure.
    virtual int32_t SaveSBFileToMedia(IStringList* paths, std::string& message) = 0;
    // The declaration counter of a declaration run and a second integer
    // of the run (the host's).
    virtual int32_t GetDeclareCount() = 0;
    virtual void SetDeclareCount(int32_t v) = 0;
    virtual int32_t GetSecondCount() = 0;
    virtual void SetSecondCount(int32_t v) = 0;
};

// Code dictionaries. Dictionary names: "ZZLX" identity-document types,
// "SDXM" income items, "GJ" nationalities (tables DM_<name>).
struct ICodeDictionary : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{5E66734C-D7F6-412E-BB11-75A736E78733}");
    virtual ComPtr<IErrorInfo> GetErrorInfo() = 0;
    // The name of a code; empty when the code is unknown.
    virtual std::string GetName(const std::string& dictionary, const std::string& code) = 0;
    virtual std::string GetZZLXName(const std::string& code) = 0;
    // The authority's code of an internal code; empty when unknown.
    virtual std::string GetSWJGDM(const std::string& dictionary, const std::string& code) = 0;
    // Any column of a code's row (for income items "SMDM" is the tax-item
    // code); empty when the code or column is unknown.
    virtual std::string GetValue(const std::string& dictionary, const std::string& code,
                                 const std::string& column) = 0;
    // --- appended for the attachment and registration files ---
    // The code a dictionary designates for a role: "SDXM" roles "W"
    // (foreigners' normal wages), "D", "T", "R", "S" (stock options), "A1",
    // "A2" (annuities); "GPQQSRLB" roles "P1", "P2". Empty when none.
    // Further dictionaries for GetName/GetSWJGDM: "SKFDFS" tax-bearing
    // methods, "YXLZJZBL" deduction ratios, "GPQQSRLB" stock-option income
    // types, "JMSX" reduction items, "JMXZ" reduction natures, "SDLX"
    // income types of treaties, "SSXD" treaties.
    virtual std::string GetDesignatedCode(const std::string& dictionary, const std::string& role) = 0;
    // Document-type codes that need pre-registration, one per line (CR LF).
    virtual std::string GetPreRegisterZZLX() = 0;
    // --- appended for feedback ---
    // The internal code whose authority code is swjgdm; empty when none.
    virtual std::string GetLocalCode(const std::string& dictionary, const std::string& swjgdm) = 0;
};

// Report-filling mode.
struct IReportFillModeManager : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{5F10B84F-FC93-4507-808B-EE152B65CB87}");
    virtual ComPtr<IErrorInfo> GetErrorInfo() = 0;
    // 1 = only normal wages are declared in a normal declaration.
    virtual int32_t GetFillModeType() = 0;
    // The report-filling mode of the main report: "" standard form,
    // "4400" extended form, anything else: no main report.
    virtual std::string GetFillMode() = 0;
};

// Cloud synchronisation.
struct ISyncService : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{E147B94D-B676-479E-A795-2310DD9C20EF}");
    virtual ComPtr<IErrorInfo> GetErrorInfo() = 0;
    virtual std::string GetRegionCode() = 0;  // the agent's region (XZQHDM)
    virtual bool IsSyncOff() = 0;
    // Records that rows of a table changed: the table, the agent's
    // registration serial, the key value and column, the agent's tax
    // registration number and id. 0 or -1.
    virtual int32_t AppendChangeRecord(const std::string& table, const std::string& djxh,
                                       const std::string& keyValue, const std::string& keyColumn,
                                       const std::string& swdjzh, int32_t kjywrid) = 0;
};

// --- appended for exported media packages ---
// The host's check of media packages, offered by its media service
// (ICAManager, reached with As<IMediaPackageCheck>()): the check
// SaveSBFileToMedia runs before it saves, for packages that leave by
// another way, such as a copy into a folder the user chose.
struct IMediaPackageCheck : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{EC9E1085-8BA1-46E7-86F0-411BDE3E80E9}");
    // Checks the package files (full paths) as the authority would check
    // them, saving nothing. 0 = all would be accepted; -1 with the reasons
    // in message (the file, the line where known, and why).
    virtual int32_t CheckSBFiles(IStringList* paths, std::string& message) = 0;
};

}  // namespace taxdecl
