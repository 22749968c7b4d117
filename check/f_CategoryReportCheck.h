// The checks of the restricted-share and specific-industry reports and of
// the payment certificate, fed element by element from the member check:
// totals against the sums of the rows, kjrs against the number of rows,
// every row's person and its rate, and the tax the certificate shows.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "check/f_Amount.h"
#include "check/f_XmlScanner.h"

namespace taxdecl::check {

struct TCategoryLayout;

class TCategoryReportCheck {
public:
    // Empty for a file that is neither of the two reports nor the
    // certificate.
    static std::unique_ptr<TCategoryReportCheck> ForFile(const std::string& fileName);

    void OnStart(TXmlScanner& scanner, std::string_view name, std::string_view parent, int depth);
    void OnEnd(TXmlScanner& scanner, std::string_view name, int depth);
    void OnText(TXmlScanner& scanner, std::string_view text, int depth);
    // What is wrong with the file, each prefixed; the file's tax total
    // (report: its tax-to-pay total; certificate: the tax of its rows)
    // when nothing is.
    void Finish(const std::string& prefix, std::vector<std::string>& reasons, std::string& taxTotal);

private:
    explicit TCategoryReportCheck(const TCategoryLayout& layout) : layout_(layout) {}
    void endRow(TXmlScanner& scanner);

    const TCategoryLayout& layout_;
    enum class TArea { None, Head, Row, Totals } area_ = TArea::None;
    int areaDepth_ = -1;
    int fieldDepth_ = -1;
    std::string field_, text_;
    long rows_ = 0;
    std::string kjrs_;
    bool sawKjrs_ = false, sawTotals_ = false;
    std::vector<TAmount> rowSums_, totals_;
    std::vector<bool> sawTotal_;
    std::vector<std::string> emptyTotalsText_;
    std::vector<bool> sawEmptyTotal_;
    // The current row's values of interest: name, type, number, rate.
    std::string person_[3], rate_;
    std::vector<std::string> rowProblems_;
};

}  // namespace taxdecl::check
