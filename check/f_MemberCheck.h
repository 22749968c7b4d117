// The check of one business file of a declaration archive: well-formed XML,
// the document type its name calls for, and for the withholding report the
// totals against the sums of its rows.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "check/f_Amount.h"
#include "check/f_CategoryReportCheck.h"
#include "check/f_ElementPath.h"
#include "check/f_XmlScanner.h"

namespace taxdecl::check {

// The document type (the root taxML element's xsi:type) a business file of
// this name must have; empty for a name the authority does not know (such
// a file is only checked to be well-formed).
std::string ExpectedDocumentType(const std::string& fileName);

// True for the two forms of the withholding report, whose totals are
// checked against their rows.
bool IsWithholdingReport(const std::string& fileName);

class TMemberChecker final : public TXmlHandler {
public:
    // lines: reasons name the line they were found at. tee, when given,
    // receives every element and text as well, from the same pass.
    explicit TMemberChecker(std::string fileName, bool lines = false, TXmlHandler* tee = nullptr);

    // Feeds the member's bytes; Finish ends the pass. Reasons() holds what
    // is wrong with the member (empty: it passed).
    bool Feed(const char* data, size_t size) { return scanner_.Feed(data, size); }
    void Finish();
    // Instead of Feed and Finish: the whole member, asked of read as the
    // parser goes (TXmlScanner::ParseAll).
    void ParseAll(const TXmlScanner::TReader& read);
    const std::vector<std::string>& Reasons() const { return reasons_; }
    // After Finish: the member was read to its end, well-formed, and no
    // check stopped the pass.
    bool Parsed() const { return parsed_; }
    // After Finish: the report's tax to pay (hjYbtse of the withholding and
    // specific-industry reports, kjsehj of the restricted-share report) as
    // TAmount text, and the report head's skssqq; empty when the member has
    // none.
    const std::string& TaxTotal() const { return taxTotal_; }
    const std::string& PeriodStart() const { return periodStart_; }
    // After Finish: the tax of the payment certificate's rows (TAmount
    // text); empty for another member or a faulty certificate.
    const std::string& CertificateTax() const { return certificateTax_; }

    // Parts of a large member (f_MemberParts.h). A part is parsed by a
    // checker of its own, watched for rows named rowName at listDepth;
    // ParsePart does not finish it. PartPassed: it parsed, found nothing,
    // holds no element half read, saw a row, and (unless it is the last
    // part) left the elements around the rows only by its closing end tags.
    bool CanParseParts() const { return !category_ && taxElement_.empty(); }
    void WatchPart(int listDepth, std::string rowName);
    void ParsePart(const TXmlScanner::TReader& read) {
        parsed_ = scanner_.ParseAll(read);
        scanner_.Release();  // a part is merged, never asked for a line
    }
    bool PartPassed(bool last) const;
    // The whole member from its parts, in order, as one pass over it would
    // have left it; then as Finish.
    void FinishFromParts(const std::vector<const TMemberChecker*>& parts);

    void OnStart(TXmlScanner& scanner, std::string_view name, std::string_view xsiType, int depth) override;
    void OnEnd(TXmlScanner& scanner, std::string_view name, int depth) override;
    void OnText(TXmlScanner& scanner, std::string_view text, int depth) override;

    static constexpr size_t kAmountCount = 18;

private:
    std::string fileName_;
    std::string expectedType_;
    bool report_;
    TXmlScanner scanner_;
    std::vector<std::string> reasons_;

    // Element names of the open elements (the report's structure is told
    // from parent names; only direct children of a row or of the totals
    // count, not those of their extension blocks).
    TElementPath path_;
    enum class TArea { None, Row, Totals } area_ = TArea::None;
    int areaDepth_ = -1;
    int field_ = -1;  // index of the amount being read, -1 none
    std::string fieldText_;
    long rowCount_ = 0;
    bool sawTotals_ = false;
    std::array<TAmount, kAmountCount> rowSums_{};
    std::array<TAmount, kAmountCount> totals_{};
    std::array<bool, kAmountCount> sawTotal_{};
    bool lines_;
    TXmlHandler* tee_;
    bool parsed_ = false;
    long totalsLine_ = 0;
    std::array<long, kAmountCount> totalLines_{};
    // "业务报文[F]：", or with lines "业务报文[F]第N行：".
    std::string where(long line) const;
    void finish(bool parsed);

    // Single values read on the way: the tax total of the other report
    // kinds and the period start.
    std::string taxParent_, taxElement_;
    enum class TCapture { None, Tax, Period } capture_ = TCapture::None;
    int captureDepth_ = -1;
    std::string captureText_;
    std::string taxTotal_, periodStart_;

    // The restricted-share and specific-industry reports and the
    // certificate (f_CategoryReportCheck.h).
    std::unique_ptr<TCategoryReportCheck> category_;
    std::string certificateTax_;

    // A part's shape: events above the rows once the first row started.
    int listDepth_ = -1;
    std::string rowName_;
    bool sawRow_ = false;
    long startsAbove_ = 0, endsAbove_ = 0;
};

}  // namespace taxdecl::check
