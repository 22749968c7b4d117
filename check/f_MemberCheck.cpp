/*
 * Judges one business file in a single streaming pass and collects what is wrong as reasons. The
 * scanner calls OnStart, OnText and OnEnd as bytes arrive; these check the root, track the open
 * elements, add row amounts into sums, store the totals, and hand the same events to the tee and
 * the category check where there is one. At the end finish turns what was gathered into reasons
 * and tax figures. A large file can instead be read by several checkers, whose counts
 * FinishFromParts merges before running the same finish.
 */
#include "check/f_MemberCheck.h"

#include <map>

namespace taxdecl::check {

namespace {

constexpr const char* kReportType = "kjgrsdsbgbYwbw";

const std::map<std::string, std::string>& documentTypes() {
    static const std::map<std::string, std::string> types = {
        {"TaxMLBd_BDA0610135.xml", kReportType},
        {"TaxMLBd_BDA0619908.xml", kReportType},
        {"TaxMLBd_zrrxxdjbkjcj_v1.0.xml", "zrrxxdjbkjFjxxcjYwbw"},
        {"TaxMLBd_kjbgbfjxxcj_v1.0.xml", "kjgrsdsbgbFjxxcjYwbw"},
        {"TaxMLBd_BDA0610416.xml", "zrrxxdjbkjYwbw"},
        {"TaxML_I_DKDJ_ZRRXX_Request.xml", "zrrxxrequest"},
        {"TaxMLBd_BDA0610752.xml", "grsdsjmssxbgbYwbw"},
        {"TaxML_I_GS_SB_010_Request.xml", "sbbyzxxbcrequest"},
        {"I_SHGS_SB_099.xml", "cshgzRequest"},
        {"TaxMLBd_BDA0610800.xml", "syjkbxYwbw"},
        {"TaxMLBd_I_DKDJ_BSYXX_Request_v1.0.xml", "bsyxxYwbw"},
        {"TaxMLBd_BDA0610137.xml", "xsgzrsdkjgrsdsbgbYwbw"},
        {"TaxMLBd_BDA0610355.xml", "tdhyndsdssbbYwbw"},
        {"TaxMLBd_tdhyndsbfjxxcj_v1.0.xml", "tdhyndsbFjxxcjYwbw"},
    };
    return types;
}

// Row element and the total that must equal the sum of it over all rows.
struct TAmountPair {
    std::string_view row;
    std::string_view total;
};
// The position here is also the index into rowSums_, totals_ and totalLines_, and finish takes the
// tax to pay from the last entry, so ybtse has to stay last.
constexpr TAmountPair kAmounts[TMemberChecker::kAmountCount] = {
    {"sre", "hjSre"},         {"mssdje", "hjMssdje"},         {"ylbxje", "hjYlbxje"},
    {"yilbxje", "hjYilbxje"}, {"sybxje", "hjSybxje"},         {"zfgjjje", "hjZfgjjje"},
    {"ccyzje", "hjCcyzje"},   {"yxkcdfye", "hjYxkcdfye"},     {"sqkcxmqtje", "hjSqkcxmqtje"},
    {"sqkcxmjehj", "hjSqkcxmjehj"}, {"jcfye", "hjJcfye"},     {"zykcdjze", "hjZykcdjze"},
    {"ynssde", "hjYnssde"},   {"ynse", "hjYnse"},             {"jmse", "hjJmse"},
    {"yingkjse", "hjYingkjse"}, {"ykjse", "hjYkjse"},         {"ybtse", "hjYbtse"},
};

// Searches only the column that totals selects, and -1 means no checked amount: ybtse gives 17 in
// a row but -1 among the totals, where hjYbtse gives 17.
int amountIndex(std::string_view name, bool totals) {
    for (size_t i = 0; i < TMemberChecker::kAmountCount; ++i)
        if (name == (totals ? kAmounts[i].total : kAmounts[i].row)) return static_cast<int>(i);
    return -1;
}

// A file may choose its own prefix, so ns:zrrxxrequest and zrrxxrequest count as the same type.
std::string_view localType(std::string_view type) {
    size_t colon = type.find(':');
    return colon == std::string_view::npos ? type : type.substr(colon + 1);
}

std::string trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

std::string ExpectedDocumentType(const std::string& fileName) {
    auto it = documentTypes().find(fileName);
    return it == documentTypes().end() ? std::string() : it->second;
}

bool IsWithholdingReport(const std::string& fileName) {
    return fileName == "TaxMLBd_BDA0610135.xml" || fileName == "TaxMLBd_BDA0619908.xml";
}

TMemberChecker::TMemberChecker(std::string fileName, bool lines, TXmlHandler* tee)
    : fileName_(std::move(fileName)),
      expectedType_(ExpectedDocumentType(fileName_)),
      report_(IsWithholdingReport(fileName_)),
      scanner_(*this),
      lines_(lines),
      tee_(tee),
      category_(TCategoryReportCheck::ForFile(fileName_)) {
    // Names the element OnStart captures as tax and the parent it must stand in. A non-empty
    // taxElement_ also makes CanParseParts false.
    if (fileName_ == "TaxMLBd_BDA0610137.xml") {
        taxParent_ = "xsgzrsdkjgrsdsbgbHj";
        taxElement_ = "kjsehj";
    } else if (fileName_ == "TaxMLBd_BDA0610355.xml") {
        taxParent_ = "tdhyndsdssbbHj";
        taxElement_ = "hjYbtse";
    }
}

void TMemberChecker::OnStart(TXmlScanner& scanner, std::string_view name, std::string_view xsiType, int depth) {
    if (tee_) tee_->OnStart(scanner, name, xsiType, depth);
    // Only a watched part has listDepth_ set. Counting waits for its first row, so the start tags
    // wrapped around the part are left out; with rows at depth 4, a later start at depth 3 counts.
    if (listDepth_ >= 0) {
        if (depth == listDepth_ && name == rowName_)
            sawRow_ = true;
        else if (sawRow_ && depth < listDepth_)
            ++startsAbove_;
    }
    if (depth == 0 && !expectedType_.empty()) {
        if (name != "taxML") {
            scanner.Fail("根元素为" + std::string(name) + "，应为taxML");
            return;
        }
        if (localType(xsiType) != expectedType_) {
            scanner.Fail("文档类型为[" + std::string(xsiType) + "]，应为[" + expectedType_ + "]");
            return;
        }
    }
    // Undone by the Pop in OnEnd. It has to run before the early returns below, or later elements
    // would be given the wrong parent.
    const std::string_view parent = path_.Push(name);
    if (category_) category_->OnStart(scanner, name, parent, depth);
    // One capture runs at a time, and only while its value is still empty, so the first usable
    // value stays. A blank period or an unreadable tax leaves the way open for a later element.
    if (capture_ == TCapture::None) {
        if (!taxElement_.empty() && taxTotal_.empty() && name == taxElement_ && parent == taxParent_)
            capture_ = TCapture::Tax;
        else if (periodStart_.empty() && name == "skssqq" && (parent == "head" || parent == "xsgzrsdkjgrsdsbgbHead"))
            capture_ = TCapture::Period;
        if (capture_ != TCapture::None) {
            captureDepth_ = depth;
            captureText_.clear();
        }
    }
    if (!report_) return;
    if (area_ == TArea::None) {
        if (name == "kjgrsdsbgbMx" && parent == "kjgrsdsbgbs") {
            area_ = TArea::Row;
            areaDepth_ = depth;
            ++rowCount_;
        } else if (name == "kjgrsdsbgbHj" && parent == "body") {
            area_ = TArea::Totals;
            areaDepth_ = depth;
            sawTotals_ = true;
            totalsLine_ = scanner.Line();
        }
    } else if (depth == areaDepth_ + 1) {
        // Only direct children are looked up: with a row at depth 4, those at depth 5. A child
        // that is no amount sets -1, which makes OnText and OnEnd pass over it.
        field_ = amountIndex(name, area_ == TArea::Totals);
        fieldText_.clear();
        if (field_ >= 0 && area_ == TArea::Totals) totalLines_[field_] = scanner.Line();
    }
}

void TMemberChecker::OnEnd(TXmlScanner& scanner, std::string_view name, int depth) {
    if (tee_) tee_->OnEnd(scanner, name, depth);
    // With rows at depth 4, closing the elements around them gives ends at depths 3, 2, 1 and 0,
    // the count of 4 that PartPassed expects.
    if (sawRow_ && depth < listDepth_) ++endsAbove_;
    path_.Pop();
    if (category_) category_->OnEnd(scanner, name, depth);
    if (capture_ != TCapture::None && depth == captureDepth_) {
        TAmount value;
        if (capture_ == TCapture::Period) periodStart_ = trimmed(captureText_);
        else if (TAmount::Parse(captureText_, value)) taxTotal_ = value.Text();
        capture_ = TCapture::None;
    }
    if (!report_ || area_ == TArea::None) return;
    if (depth == areaDepth_) {
        area_ = TArea::None;
        return;
    }
    if (depth != areaDepth_ + 1 || field_ < 0) return;
    TAmount value;
    if (!TAmount::Parse(fieldText_, value)) {
        if (area_ == TArea::Row)
            scanner.Fail("第" + std::to_string(rowCount_) + "条明细的" + std::string(name) + "不是金额：" + fieldText_);
        else
            scanner.Fail("合计" + std::string(name) + "不是金额：" + fieldText_);
        return;
    }
    if (area_ == TArea::Row) {
        rowSums_[field_] += value;
    } else {
        totals_[field_] = value;
        sawTotal_[field_] = true;
    }
    field_ = -1;
}

void TMemberChecker::OnText(TXmlScanner& scanner, std::string_view text, int depth) {
    if (tee_) tee_->OnText(scanner, text, depth);
    if (category_) category_->OnText(scanner, text, depth);
    if (capture_ != TCapture::None && depth == captureDepth_ && captureText_.size() + text.size() <= 64)
        captureText_.append(text);
    if (field_ < 0 || area_ == TArea::None || depth != areaDepth_ + 1) return;
    // Text may arrive in several pieces, so the joined length is tested: 64 bytes are accepted, a
    // 65th stops the pass.
    if (fieldText_.size() + text.size() > 64) {
        scanner.Fail("金额文本过长");
        return;
    }
    fieldText_.append(text);
}

std::string TMemberChecker::where(long line) const {
    if (!lines_ || line <= 0) return "业务报文[" + fileName_ + "]：";
    return "业务报文[" + fileName_ + "]第" + std::to_string(line) + "行：";
}

void TMemberChecker::Finish() { finish(scanner_.Finish()); }

// Has to precede ParsePart, since nothing is counted while listDepth_ is -1. OnStart compares
// names without a prefix, so ns:kjgrsdsbgbMx is kept as kjgrsdsbgbMx.
void TMemberChecker::WatchPart(int listDepth, std::string rowName) {
    listDepth_ = listDepth;
    size_t colon = rowName.find(':');
    rowName_ = colon == std::string::npos ? std::move(rowName) : rowName.substr(colon + 1);
}

// A part ending inside an amount or a capture would lose that value in the merge, hence idle.
// Before the last part, the only tags allowed above the rows are the listDepth_ end tags of its
// wrapping; the last part holds the file's own tail, where the totals may start, so it is excused.
bool TMemberChecker::PartPassed(bool last) const {
    const bool idle = area_ == TArea::None && field_ < 0 && capture_ == TCapture::None;
    return parsed_ && reasons_.empty() && !scanner_.Failed() && idle && sawRow_ &&
           (last || (startsAbove_ == 0 && endsAbove_ == listDepth_));
}

void TMemberChecker::FinishFromParts(const std::vector<const TMemberChecker*>& parts) {
    // Each part began between two rows, where a pass holds nothing open but
    // its counts: sums and counts add up, a later total replaces an earlier
    // one, the first value read stays.
    for (const TMemberChecker* p : parts) {
        rowCount_ += p->rowCount_;
        for (size_t i = 0; i < kAmountCount; ++i) {
            rowSums_[i] += p->rowSums_[i];
            if (p->sawTotal_[i]) {
                totals_[i] = p->totals_[i];
                sawTotal_[i] = true;
                totalLines_[i] = p->totalLines_[i];
            }
        }
        if (p->sawTotals_) {
            sawTotals_ = true;
            totalsLine_ = p->totalsLine_;
        }
        if (periodStart_.empty()) periodStart_ = p->periodStart_;
        if (taxTotal_.empty()) taxTotal_ = p->taxTotal_;
    }
    // With true, finish never asks scanner_ for an error or a line, so this checker need not have
    // read any bytes itself.
    finish(true);
}

void TMemberChecker::ParseAll(const TXmlScanner::TReader& read) { finish(scanner_.ParseAll(read)); }

// Findings come in stages: a failed parse is the only reason given, then the category check
// reports, then a withholding report's totals are compared.
void TMemberChecker::finish(bool parsed) {
    parsed_ = parsed;
    if (!parsed_) {
        // The parser's own findings carry their line already.
        long line = scanner_.FailedInParser() ? 0 : scanner_.Line();
        reasons_.push_back(where(line) + scanner_.Error());
        return;
    }
    if (category_) {
        std::string tax;
        category_->Finish("业务报文[" + fileName_ + "]：", reasons_, tax);
        if (ExpectedDocumentType(fileName_) == "sbbyzxxbcrequest") certificateTax_ = tax;
        else if (reasons_.empty()) taxTotal_ = tax;
    }
    if (!report_) return;
    if (!sawTotals_) {
        reasons_.push_back(where(0) + "缺少合计kjgrsdsbgbHj");
        return;
    }
    // Does not stop at the first fault, so each missing or differing total is named. Rows with
    // ynse 100 and 50 against hjYnse 140 give a reason holding both 140 and 150.
    for (size_t i = 0; i < kAmountCount; ++i) {
        if (!sawTotal_[i]) {
            reasons_.push_back(where(totalsLine_) + "缺少合计" + std::string(kAmounts[i].total));
        } else if (!totals_[i].Matches(rowSums_[i])) {
            reasons_.push_back(where(totalLines_[i]) + "合计" + std::string(kAmounts[i].total) + "为" +
                               totals_[i].Text() + "，明细" + std::string(kAmounts[i].row) + "之和为" +
                               rowSums_[i].Text());
        }
    }
    constexpr size_t kTaxToPay = kAmountCount - 1;  // hjYbtse
    // A total that disagrees with its rows is not passed on as the tax to pay.
    if (reasons_.empty()) taxTotal_ = totals_[kTaxToPay].Text();
}

}  // namespace taxdecl::check
