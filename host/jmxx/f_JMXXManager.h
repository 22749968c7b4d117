// The tax-reduction manager: a month's reductions by reduction item
// (JMSXMXB) and under tax treaties (SSXDMXB), read by LoadMonth with the
// taxpayers' names and documents, and the summaries built from them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "frame/f_GlobalIntf.h"
#include "frame/f_ManagerIntf.h"
#include "frame/f_Types.h"

namespace taxdecl::host {

// One reduction row: its values by field name (see IJMXXEntry).
class TJMXXEntry final : public TInterfaced<IJMXXEntry> {
public:
    TJMXXEntry(std::vector<std::pair<std::string, std::string>> fields, Currency jmse)
        : fields_(std::move(fields)), jmse_(jmse) {}
    std::string GetValue(const std::string& field) override;
    Currency GetJMSE() override { return jmse_; }

private:
    std::vector<std::pair<std::string, std::string>> fields_;
    Currency jmse_;
};

class TJMXXEntryList final : public TInterfaced<IJMXXEntryList> {
public:
    int32_t Count() override { return static_cast<int32_t>(items_.size()); }
    ComPtr<IJMXXEntry> Item(int32_t index) override;  // empty when out of range
    void Clear() { items_.clear(); }
    void Add(ComPtr<IJMXXEntry> entry) { items_.push_back(std::move(entry)); }

private:
    std::vector<ComPtr<IJMXXEntry>> items_;
};

class TJMXXManager final : public TInterfaced<IJMXXManager> {
public:
    explicit TJMXXManager(ComPtr<IGlobalAccess> global);

    ComPtr<IErrorInfo> GetErrorInfo() override { return error_; }
    // Reads the month's rows of the current agent, or of every agent with
    // "AllCompany=1" in params. 0, or 1 with the reason recorded.
    int32_t LoadMonth(const std::string& sdyf, const std::string& params) override;
    ComPtr<IJMXXEntryList> NewEntryList() override;
    // Lists of the loaded month: the list must come from NewEntryList and
    // sdyf must be the loaded month, else -1 with the reason.
    int32_t GetJMMXList(const std::string& bblb, const std::string& sdyf, IJMXXEntryList* list) override;
    int32_t GetSSXDMXList(const std::string& bblb, const std::string& sdyf, IJMXXEntryList* list) override;
    // Summaries in the order of their first row: "JMSXDM=..;JMXZDM=..;
    // JMRS=persons;JMSE=amount"; old treaty form "SDLXDM;XDGJDQDM;
    // SSXDMCJTK;JMRS;JMSE", new form "SDLXDM;SSXDDM;SSXDTK;JMSXDM;JMXZDM;
    // JMRS;JMSE" (each name=value). Persons count distinct taxpayers.
    int32_t GetJMHZList(const std::string& bblb, const std::string& sdyf, IStringList* list) override;
    int32_t GetSSXDHZList(const std::string& bblb, const std::string& sdyf, IStringList* list) override;
    int32_t GetSSXDHZListNew(const std::string& bblb, const std::string& sdyf, IStringList* list) override;
    // Every reduction's taxpayer exists and, for the withholding report
    // ("SB0603" or empty bblb), has rows of the month in KJSDSBGB whose
    // tax (YNSE) adds up to no less than that taxpayer's reductions (both
    // kinds): a reduction cannot exceed the tax. False with the reason in
    // the error record.
    bool CheckMonth(const std::string& sdyf, const std::string& bblb) override;

private:
    struct TRow {
        int32_t KJYWRID = 0;
        int64_t NSRID = 0;
        std::string BBLB;
        bool known = false;  // the taxpayer row exists
        ComPtr<IJMXXEntry> entry;
    };
    bool ready(const std::string& sdyf);
    int32_t fillList(const std::vector<TRow>& rows, const std::string& bblb, const std::string& sdyf,
                     IJMXXEntryList* list);
    int32_t summarise(const std::vector<TRow>& rows, const std::string& bblb, const std::string& sdyf,
                      const std::vector<const char*>& keys, IStringList* list);
    bool read(const std::string& sql, const std::vector<const char*>& fields, bool allAgents, int32_t kjywrid,
              const std::string& sdyf, std::vector<TRow>& rows);

    ComPtr<IGlobalAccess> global_;
    ComPtr<IErrorInfo> error_;
    bool loaded_ = false;
    bool allAgents_ = false;
    int32_t kjywrid_ = 0;
    std::string sdyf_;
    std::vector<TRow> reductions_, treaties_;
};

}  // namespace taxdecl::host
