// One detail row of the extended report form (a row of ZCGZXJMXB, QNYCXSR
// or NTBCB) with its taxpayer, and a list of such rows. A row keeps every
// column as text, packed into one string, so a month of many rows stays
// small; amounts are read from that text exactly.
//
// Columns besides the table's own, for the extension elements of the
// report (a table column of the same name wins, except for JSRE):
//   JSRE   net income: SRE - MSSD
//   GJ     the taxpayer's nationality code (the tables keep none)
//   GJMC   the nationality dictionary's name of GJ
// The tax-bearing method is the table's SKFDFS. Values the tables do not
// keep (income sub-item SDZM, employer-borne ratio GZFDBL and tax GZFDSK,
// the foreign-salary values JNSFYGDJZCS, BYZHGZTS, YCLJZCTS, SREJNQYZF,
// SREJWQYZF, HSSREJNQYZF, HSSREJWQYZF, YGYNSE) read as empty text and 0.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "frame/f_ReportIntf.h"

namespace taxdecl::host {

// The columns of one table's rows, shared by all rows of a load.
struct TTaxItemColumns {
    std::vector<std::string> Names;  // upper case, in table order
    std::unordered_map<std::string, uint32_t> Index;
};

class TTaxItem final : public TInterfaced<ITaxItem> {
public:
    // values: one text per column of columns, in its order.
    TTaxItem(std::shared_ptr<const TTaxItemColumns> columns, const std::vector<std::string>& values,
             ComPtr<ITaxNsr> taxNsr, std::string gjmc);

    ComPtr<ITaxNsr> GetTaxNsr() override { return taxNsr_; }
    std::string GetNSRID() override { return column("NSRID"); }
    // Column names ignore case; an unknown column gives empty text.
    std::string GetText(const std::string& column) override;
    // The text read as an exact amount; 0 when it is empty or no number.
    Currency GetAmount(const std::string& column) override;
    // The row is of the foreign persons' normal wages (SDXM "0108").
    bool IsForeignSalary() override { return column("SDXM") == ForeignSalarySDXM; }

    static constexpr const char* ForeignSalarySDXM = "0108";

private:
    std::string column(const std::string& upperName) const;

    std::shared_ptr<const TTaxItemColumns> columns_;
    std::string packed_;
    std::vector<uint32_t> ends_;  // where the text of column i ends in packed_
    ComPtr<ITaxNsr> taxNsr_;
    std::string gjmc_;
};

class TTaxItemList final : public TInterfaced<ITaxItemList> {
public:
    int32_t Count() override { return static_cast<int32_t>(items_.size()); }
    ComPtr<ITaxItem> Item(int32_t index) override;  // empty when out of range
    void Add(ComPtr<ITaxItem> item) { items_.push_back(std::move(item)); }

private:
    std::vector<ComPtr<ITaxItem>> items_;
};

}  // namespace taxdecl::host
