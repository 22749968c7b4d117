// The host's annual reports of the yearly self-declaration above 120,000
// yuan: one report object per taxpayer and year with its amounts per
// annual income item, the list the user selects from, the data store and
// the annual report manager that hands them out.
#pragma once

#include <cstdint>
#include <string>

#include "frame/f_BusinessIntf.h"
#include "frame/f_Interface.h"
#include "frame/f_Types.h"

namespace taxdecl {

// The amounts of one taxpayer for one annual income item, or his totals.
struct I12WIncome : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{BB5BB10E-F60A-4257-A4F0-34BD8A2AAE55}");
    virtual Currency GetJnsde() = 0;   // income from within China
    virtual Currency GetJwsde() = 0;   // income from outside China
    virtual Currency GetSdehj() = 0;   // income total
    virtual Currency GetYnssde() = 0;  // taxable income
    virtual Currency GetYnse() = 0;    // tax payable
    virtual Currency GetYkjse() = 0;   // tax already withheld
    virtual Currency GetDkse() = 0;    // tax credit
    virtual Currency GetJmse() = 0;    // tax reduction
    virtual Currency GetYbse() = 0;    // tax still to pay
    virtual Currency GetYtse() = 0;    // tax to refund
    virtual std::string GetBz() = 0;   // remark
    virtual void SetJnsde(Currency v) = 0;
    virtual void SetJwsde(Currency v) = 0;
    virtual void SetSdehj(Currency v) = 0;
    virtual void SetYnssde(Currency v) = 0;
    virtual void SetYnse(Currency v) = 0;
    virtual void SetYkjse(Currency v) = 0;
    virtual void SetDkse(Currency v) = 0;
    virtual void SetJmse(Currency v) = 0;
    virtual void SetYbse(Currency v) = 0;
    virtual void SetYtse(Currency v) = 0;
    virtual void SetBz(const std::string& v) = 0;
};

// One taxpayer's annual report of one year. Codes are the host's internal
// ones (the dictionaries turn them into the authority's).
struct I12WReport : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{97F997EA-6BE0-4E15-BA9B-2070CA392613}");
    virtual int32_t GetKJYWRID() = 0;
    virtual int32_t GetNSRID() = 0;
    virtual std::string GetSDNF() = 0;        // income year "yyyy"
    virtual std::string GetNSRXM() = 0;       // name
    virtual std::string GetZZLX() = 0;        // identity document type
    virtual std::string GetZZHM() = 0;        // identity document number
    virtual std::string GetNSRSBH() = 0;      // taxpayer identification number
    virtual std::string GetGJ() = 0;          // nationality code
    virtual std::string GetZW() = 0;          // position code
    virtual std::string GetZY() = 0;          // occupation code
    virtual std::string GetLXDH() = 0;        // telephone
    virtual std::string GetJYDWNSRSBH() = 0;  // employer's taxpayer number
    virtual std::string GetJYDWNSRMC() = 0;   // employer's name
    virtual int32_t GetZHTS() = 0;            // days in China
    virtual std::string GetJNYXLXDZ() = 0;    // address in China
    virtual std::string GetJNJZDYZBM() = 0;   // postcode in China
    // The totals; the object keeps them (the caller may read them after
    // the object changed).
    virtual ComPtr<I12WIncome> GetHJSD() = 0;
    // Declaration state: 0 not declared, 1 sent, 2 accepted, 3 refused.
    virtual int32_t GetSBZT() = 0;
    virtual void SetSBZT(int32_t v) = 0;
    // Declaration type: 0 normal, 1 amended.
    virtual int32_t GetSBLX() = 0;
    virtual void SetSBLX(int32_t v) = 0;
    virtual int32_t GetSBCS() = 0;  // declaration count, from 1
    virtual void SetSBCS(int32_t v) = 0;
    virtual std::string GetWYSBH() = 0;  // unique declaration number
    virtual void SetWYSBH(const std::string& v) = 0;
    // 1 after a refusal the feedback reported, else 0.
    virtual int32_t GetFKBZ() = 0;
    virtual void SetFKBZ(int32_t v) = 0;
    // 0 when the stored values are the ones last sent, 1 when they changed
    // since (or were never sent).
    virtual int32_t GetFSBZ() = 0;
    virtual void SetFSBZ(int32_t v) = 0;
    // The authority's last feedback text.
    virtual std::string GetSBFKXX() = 0;
    virtual void SetSBFKXX(const std::string& v) = 0;
};

struct I12WReportList : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{0C40DC15-26C0-4B9D-81B5-542ABBB78371}");
    virtual int32_t Count() = 0;
    virtual ComPtr<I12WReport> Item(int32_t index) = 0;  // empty when out of range
    virtual void Add(I12WReport* report) = 0;
    // The index of the report whose WYSBH equals wysbh exactly; -1 when none.
    virtual int32_t IndexOfWYSBH(const std::string& wysbh) = 0;
};

// Stores annual report objects.
struct I12WReportDBManager : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{EA9883D1-6FC2-4A1E-94C8-70198010A44B}");
    virtual ComPtr<IErrorInfo> GetErrorInfo() = 0;
    // Writes the report's head, totals, state, type, count, number, flags
    // and feedback text (and its items when withItems). 0, or -1 with the
    // reason in the error record; nothing is written then.
    virtual int32_t StoreReport(I12WReport* report, bool withItems) = 0;
};

// The annual report manager.
struct I12WReportManager : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{F3D97333-B5FD-4B69-8B73-81A1237C4B70}");
    virtual ComPtr<IErrorInfo> GetErrorInfo() = 0;
    // The report's amounts of an annual income item (a code of the "NDSDXM"
    // dictionary); all zero for an item the taxpayer has no income of.
    // Empty only for an unknown report.
    virtual ComPtr<I12WIncome> GetIncome(I12WReport* report, const std::string& itemCode) = 0;
    virtual ComPtr<I12WReportList> NewReportList() = 0;
    virtual ComPtr<I12WReportDBManager> GetReportDBManager() = 0;
};

// The manager of the reports declared by proxy (the agent's).
struct I12WDLReportManager : I12WReportManager {
    static constexpr TGUID IID = TGUID::Literal("{C799C73A-E0CA-44C2-818E-2D034ED97BD5}");
    // Whether the tables and their backups exist.
    virtual bool IsReady() = 0;
    // Creates the backup tables when missing. 0 / -1 (reason recorded).
    virtual int32_t Prepare() = 0;
    virtual std::string GetReportTableName() = 0;
    virtual std::string GetItemTableName() = 0;
    // A new unique declaration number of the current agent for the
    // category (bblb), type and count.
    virtual std::string NewWYSBH(int32_t sblx, int32_t sbcs, const std::string& bblb) = 0;
    // The current agent's reports of a year, ordered by taxpayer.
    virtual ComPtr<I12WReportList> GetReports(const std::string& sdnf) = 0;
    // Reads every report of the list again from the store, updating the
    // objects in place. 0 / -1 (reason recorded).
    virtual int32_t ReloadReports(I12WReportList* list) = 0;
};

}  // namespace taxdecl
