// The host's report management: one item manager per income category
// over its detail table, the income records (items) they load, and the
// managers the generation names by role.
#pragma once

#include <string>

#include "frame/f_BusinessIntf.h"
#include "frame/f_Interface.h"
#include "frame/f_TaxNsrIntf.h"
#include "frame/f_Types.h"
#include "frame/f_UIIntf.h"

namespace taxdecl {

// One income record of a detail table.
struct IItem : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{EAFF1A18-04A9-4547-97E9-A74068F0B544}");
    virtual ComPtr<ITaxNsr> GetTaxNsr() = 0;  // empty when the taxpayer is unknown
    virtual std::string GetNSRID() = 0;
    virtual Currency GetAmount() = 0;         // the income amount (SRE)
    virtual Currency GetJCFY() = 0;           // the standard deduction (FYKCBZ)
    // A column of the record as text; empty when the table has none.
    virtual std::string GetFieldText(const std::string& field) = 0;
    // Why the record was found faulty (code 1 and the reason), else empty.
    virtual ComPtr<IErrorInfo> GetErrorInfo() = 0;
    // --- appended for the report attachment ---
    virtual std::string GetSDXM() = 0;  // income-item code
    virtual std::string GetSDYF() = 0;  // income month yyyymm
    virtual std::string GetGH() = 0;    // the taxpayer's employee number
    // True when the record carries the field: its table has the column
    // and the row's value is neither NULL nor empty text.
    virtual bool HasField(const std::string& field) = 0;
};

struct IItemList : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{8192D286-BD6B-4D35-92D4-A75F2E7ECB45}");
    virtual int32_t Count() = 0;
    virtual ComPtr<IItem> Item(int32_t index) = 0;
    virtual void Add(IItem* item) = 0;
    virtual void Clear() = 0;
    // Sum over the items of the tax to withhold (YNSE - JMSE).
    virtual Currency GetTotalYKJSE() = 0;
};

// Which months an item load covers.
struct IItemCondition : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{D2498CF0-3F4B-4265-A810-6D1ADCC96D48}");
    virtual void SetStartMonth(const std::string& sdyf) = 0;
    virtual void SetEndMonth(const std::string& sdyf) = 0;
    virtual std::string GetStartMonth() = 0;
    virtual std::string GetEndMonth() = 0;
};

// One income category's detail data. Loads use the declaration-
// information service's current income month and partition value 0.
struct IItemManager : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{5421379A-3DA1-4E8B-983A-D6C2D4301DD2}");
    virtual ComPtr<IErrorInfo> GetErrorInfo() = 0;
    virtual std::string GetSDXM() = 0;       // income-item code, e.g. "0101"
    virtual std::string GetName() = 0;       // name for people
    virtual std::string GetTableName() = 0;  // the detail (or report) table
    virtual ComPtr<IItemList> NewItemList() = 0;
    virtual ComPtr<IItemCondition> NewCondition() = 0;
    // Fills target with the month's items; every item that does not match
    // the taxpayer information is appended to faulty (when given) with its
    // reason in its own error record. 0, or a failure code with the reason
    // in the manager's error record. checkTaxpayer: match against the
    // taxpayer information; arg1/arg2 are reserved and passed as 0.
    virtual int32_t LoadItems(IItemList* target, bool checkTaxpayer, IItemList* faulty, IProgressView* view,
                              int32_t arg1, int32_t arg2) = 0;
    // Taxpayers without income in month. first = true: appends to list
    // every employee of the agent (employed in that month) without a row
    // of the month in this manager's table; first = false: removes from
    // list those that have one here. So a taxpayer stays in the list only
    // when no manager asked has income for him. 0 or a failure code.
    virtual int32_t ListNoIncomeTaxNsr(ITaxNsrList* list, bool first, IProgressView* view,
                                       const std::string& month) = 0;
    // Saves the items; "SAVETYPE=DELETE;" deletes them. 0 or a failure code.
    virtual int32_t SaveItems(IItemList* items, const std::string& params, IProgressView* view) = 0;
    // The items of the condition's months. 0 or a failure code.
    virtual int32_t LoadItemsByCondition(IItemList* target, IItemCondition* condition, IProgressView* view) = 0;
};

// The unified-payment data: taxes already paid centrally.
struct ICZTFManager : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{9F9059E0-CDFA-4FB2-9C73-F52F0B6D29B8}");
    virtual ComPtr<IErrorInfo> GetErrorInfo() = 0;
    // The current month's tax payable of the unified payment.
    virtual Currency GetCurMonthYNSE(const std::string& sdyf, int32_t cbbz) = 0;
    // The second amount: the tax actually withheld by the unified payment.
    virtual Currency GetCurMonthYKJSE(const std::string& sdyf, int32_t cbbz) = 0;
};

// One detail row of the extended report form, with its taxpayer. Values
// by column name: texts as stored, amounts exact. Columns a row lacks
// read as empty text and 0.
struct ITaxItem : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{BF7A4B3C-6D9E-4F80-9B2C-5D4E6F708192}");
    virtual ComPtr<ITaxNsr> GetTaxNsr() = 0;
    virtual std::string GetNSRID() = 0;
    virtual std::string GetText(const std::string& column) = 0;
    virtual Currency GetAmount(const std::string& column) = 0;
    // True when the row is of the foreign-salary item and carries its
    // residence and day-count values.
    virtual bool IsForeignSalary() = 0;
};

struct ITaxItemList : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{C08B5C4D-7EAF-4091-8C3D-6E5F708192A3}");
    virtual int32_t Count() = 0;
    virtual ComPtr<ITaxItem> Item(int32_t index) = 0;
};

struct ITaxItemManager : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{D19C6D5E-8FB0-41A2-9D4E-7F608192A3B4}");
    virtual ComPtr<IErrorInfo> GetErrorInfo() = 0;
    virtual ComPtr<ITaxItemList> NewTaxItemList() = 0;
    // Appends the month's items to list. 0 or a failure code.
    virtual int32_t LoadTaxItems(ITaxItemList* list, const std::string& sdyf, IProgressView* view) = 0;
};

struct IReportManagement : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{C1810D96-E286-489C-8E01-EF12C6D8859E}");
    virtual ComPtr<IErrorInfo> GetErrorInfo() = 0;
    // Every item manager of the withholding report, in a fixed order.
    virtual int32_t GetItemManagerCount() = 0;
    virtual ComPtr<IItemManager> GetItemManager(int32_t index) = 0;
    virtual ComPtr<IItemManager> FindItemManager(const std::string& sdxm) = 0;  // empty when none
    virtual ComPtr<IItemManager> GetZCGZManager() = 0;   // normal wages "0101"
    virtual ComPtr<IItemManager> GetSecondManager() = 0; // the second income manager
    virtual ComPtr<IItemManager> GetQNYCManager() = 0;   // annual one-off bonus "0103"
    virtual ComPtr<IItemManager> GetXSGManager() = 0;    // restricted shares (SB0636)
    virtual ComPtr<IItemManager> GetTDHYManager() = 0;   // specific industries (SB0611)
    virtual ComPtr<IItemManager> GetKJBGManager() = 0;   // the withholding report KJSDSBGB
    virtual ComPtr<ICZTFManager> GetCZTFManager() = 0;   // unified payment
    // Drops cached state so the next loads read the database again.
    virtual void Reload() = 0;
    // The two tax-item managers of the extended report form (1 or 2).
    virtual ComPtr<ITaxItemManager> GetTaxItemManager(int32_t which) = 0;
    // --- appended for the report attachment ---
    // The item manager of an income category of the attachment, 1..20 in
    // this order: normal wages, foreigners' normal wages, annual one-time
    // bonus, foreign persons' bonus, internal-retirement compensation,
    // labour-contract compensation, stock options, early-retirement
    // allowance, annuity, services, author's remuneration, royalties,
    // interest/dividends, house rental, other lease, auctions, equity
    // transfers, other property transfers, incidental, other income.
    // Their LoadItems(target, false, null, view, 0, 0) appends the month's
    // items (current agent) to target. Empty for another number.
    virtual ComPtr<IItemManager> GetCategoryManager(int32_t category) = 0;
};

// One employee's deduction details of the specific-industry report's
// attachment.
struct ITaxTDHYItem : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{4BB0C390-FFEB-4B00-9C88-C4013CB8C9D0}");
    virtual std::string GetGH() = 0;      // employee number
    virtual int32_t GetQSYFQ() = 0;       // first month of the period, 1..12
    virtual int32_t GetQSYFZ() = 0;       // last month of the period
    virtual Currency GetQTFY() = 0;       // other fees
    virtual Currency GetSYJKBX() = 0;     // commercial health insurance
    virtual Currency GetTXF() = 0;        // tax-deferred pension insurance
    virtual int32_t GetFTYFS() = 0;       // apportionment months
};

// The specific-industry data of the current declaration, answered by the
// object of IReportManagement::GetTDHYManager().
struct ITaxTDHYManager : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{6E0B5A21-3C7D-4F19-A2B8-91D4C5E7F036}");
    virtual ComPtr<IErrorInfo> GetErrorInfo() = 0;
    // Loads the items of the current agent's declaration of income month
    // sdyf (yyyymm); 0 = loaded, else a failure code with the reason in the
    // error record.
    virtual int32_t LoadTDHYItems(const std::string& sdyf) = 0;
    virtual int32_t GetTDHYCount() = 0;
    // An item of the list; it may not support ITaxTDHYItem.
    virtual ComPtr<IInterface> GetTDHYItem(int32_t index) = 0;
};

}  // namespace taxdecl
