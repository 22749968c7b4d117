/*
 * Checks one report or certificate as its elements stream by, driven by a layout that says which
 * element names matter. ForFile picks the layout; OnStart enters a head, row or totals area and
 * then opens its direct children as the current field; OnText gathers the field's text; OnEnd
 * files it by area, as kjrs, as part of a sum or as a total. Finish must come last: sums and row
 * count are complete only after the last row, wherever the totals stand in the file.
 */
#include "check/f_CategoryReportCheck.h"

#include <charconv>

namespace taxdecl::check {

// The row field and the total that must match its sum: rows with xj 100.00 and 50.00 need an xjhj
// of 150.00.
struct TAmountPair {
    const char* row;
    const char* total;
};

// In a layout without certificateTax, tax must also be the total of one of the pairs: Finish looks
// for it while comparing them, and otherwise reports no tax for the file.
struct TCategoryLayout {
    const char* file;
    const char* head;       // parent of kjrs; "" for none
    const char* rowParent;  // parent of the rows
    const char* row;
    const char* totals;  // the totals element (direct children are totals)
    std::vector<TAmountPair> pairs;
    std::vector<const char*> emptyTotals;  // totals that stay empty
    const char* person[3];                 // name, document type, document number; "" none
    const char* rate;                      // "" none
    const char* tax;                       // the total that is the file's tax; "" certificate
    // Certificate: the elements whose sum over the rows is its tax.
    std::vector<const char*> certificateTax;
};

namespace {

const TCategoryLayout kRestrictedShares{"TaxMLBd_BDA0610137.xml",
                                        "xsgzrsdkjgrsdsbgbHead",
                                        "xsgzrsdkjgrsdsbgb",
                                        "xsgzrsdkjgrsdsbgbMx",
                                        "xsgzrsdkjgrsdsbgbHj",
                                        {{"xj", "xjhj"}, {"ynssde", "ynssdehj"}, {"kjse", "kjsehj"}},
                                        {},
                                        {"nsrxm", "sfzjlxDm", "sfzjhm"},
                                        "sl1",
                                        "kjsehj",
                                        {}};

const TCategoryLayout kSpecificIndustries{"TaxMLBd_BDA0610355.xml",
                                          "head",
                                          "tdhyndsdssbb",
                                          "tdhyndsdssbbMx",
                                          "tdhyndsdssbbHj",
                                          {{"qnsre", "hjQnsre"},
                                           {"qnmssdje", "hjQnmssdje"},
                                           {"qnylbxje", "hjQnylbxje"},
                                           {"qnyilbxje", "hjQnyilbxje"},
                                           {"qnsybxje", "hjQnsybxje"},
                                           {"qnzfgjjje", "hjQnzfgjjje"},
                                           {"qnsqkcxmqtje", "hjQnsqkcxmqtje"},
                                           {"qnsqkcxmjehj", "hjQnsqkcxmjehj"},
                                           {"qnjcfye", "hjQnjcfye"},
                                           {"zykcdjze", "hjZykcdjze"},
                                           {"qnyingkjse", "hjQnYingkjse"},
                                           {"jmse", "hjJmse"},
                                           {"qnyujse", "hjQnyujse"},
                                           {"ybtse", "hjYbtse"}},
                                          {"hjYpjynssde", "hjYpjynse"},
                                          {"nsrxm", "zzlxdm", "zzhm"},
                                          "sl1",
                                          "hjYbtse",
                                          {}};

// The certificate's rows: the tax withheld is what is still to pay plus
// what was paid centrally.
const TCategoryLayout kCertificate{
    "TaxML_I_GS_SB_010_Request.xml", "", "", "sbbyzxx", "", {}, {}, {"", "", ""}, "", "", {"ybtse", "yjse"}};

std::string trimmed(std::string_view text) {
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return std::string();
    return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

bool allDigits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

// The name must match exactly, case included. The layouts are constants of this file, so the
// reference the check keeps stays valid. The constructor is private, which is why make_unique is
// not used.
std::unique_ptr<TCategoryReportCheck> TCategoryReportCheck::ForFile(const std::string& fileName) {
    for (const TCategoryLayout* layout : {&kRestrictedShares, &kSpecificIndustries, &kCertificate}) {
        if (fileName != layout->file) continue;
        std::unique_ptr<TCategoryReportCheck> check(new TCategoryReportCheck(*layout));
        // Pairs and certificate elements share one index range, pairs first. The restricted-share
        // report gets three slots, the certificate two.
        const size_t pairs = layout->pairs.size() + layout->certificateTax.size();
        check->rowSums_.resize(pairs);
        check->totals_.resize(pairs);
        check->sawTotal_.resize(pairs);
        check->emptyTotalsText_.resize(layout->emptyTotals.size());
        check->sawEmptyTotal_.resize(layout->emptyTotals.size());
        return check;
    }
    return nullptr;
}

void TCategoryReportCheck::OnStart(TXmlScanner&, std::string_view name, std::string_view parent, int depth) {
    if (area_ == TArea::None) {
        if (*layout_.head && name == layout_.head)
            area_ = TArea::Head;
        else if (name == layout_.row && (!*layout_.rowParent || parent == layout_.rowParent))
            area_ = TArea::Row;
        else if (*layout_.totals && name == layout_.totals)
            area_ = TArea::Totals;
        if (area_ == TArea::None) return;
        areaDepth_ = depth;
        // A row that lacks a field must not inherit the value of the row before it, or endRow
        // would miss the gap.
        if (area_ == TArea::Row) {
            ++rows_;
            for (auto& p : person_) p.clear();
            rate_.clear();
        }
        if (area_ == TArea::Totals) sawTotals_ = true;
        return;
    }
    // Only direct children of the area become fields. A deeper element leaves field_ as it is, and
    // OnText passes over its text by the depth.
    if (depth == areaDepth_ + 1) {
        field_ = std::string(name);
        fieldDepth_ = depth;
        text_.clear();
    }
}

void TCategoryReportCheck::OnText(TXmlScanner& scanner, std::string_view text, int depth) {
    if (area_ == TArea::None || depth != fieldDepth_ || field_.empty()) return;
    // The text may come in pieces, so the limit is on their sum: with 500 bytes held, 12 more fit
    // and 13 fail.
    if (text_.size() + text.size() > 512) {
        scanner.Fail("元素" + field_ + "的文本过长");
        return;
    }
    text_.append(text);
}

void TCategoryReportCheck::OnEnd(TXmlScanner& scanner, std::string_view, int depth) {
    if (area_ == TArea::None) return;
    // The end of the area itself. A row is judged here, once its fields are in, and leaving the
    // area lets OnStart recognise the next one.
    if (depth == areaDepth_) {
        if (area_ == TArea::Row) endRow(scanner);
        area_ = TArea::None;
        return;
    }
    if (depth != fieldDepth_ || field_.empty()) return;
    // A moved-from string has unspecified content, hence the clear. With the name empty and the
    // depth at -1, blanks between two fields are not gathered.
    const std::string field = std::move(field_);
    field_.clear();
    fieldDepth_ = -1;
    if (area_ == TArea::Head) {
        if (field == "kjrs") {
            kjrs_ = trimmed(text_);
            sawKjrs_ = true;
        }
        return;
    }
    // An unreadable amount fails the scan instead of joining rowProblems_, since the sum it
    // belongs to could no longer be compared.
    auto amountOf = [&](const char* where, TAmount& value) {
        if (TAmount::Parse(text_, value)) return true;
        scanner.Fail(std::string(where) + field + "不是金额：" + text_);
        return false;
    };
    if (area_ == TArea::Row) {
        for (size_t k = 0; k < 3; ++k)
            if (*layout_.person[k] && field == layout_.person[k]) person_[k] = trimmed(text_);
        if (*layout_.rate && field == layout_.rate) rate_ = trimmed(text_);
        const size_t n = layout_.pairs.size();
        // For i below n the name comes from the pairs, above it from certificateTax. The
        // certificate has no pairs, so its ybtse adds to slot 0 and its yjse to slot 1.
        for (size_t i = 0; i < n + layout_.certificateTax.size(); ++i) {
            const char* row = i < n ? layout_.pairs[i].row : layout_.certificateTax[i - n];
            TAmount value;
            if (field == row && amountOf(("第" + std::to_string(rows_) + "条明细的").c_str(), value))
                rowSums_[i] += value;
        }
        return;
    }
    for (size_t i = 0; i < layout_.pairs.size(); ++i) {
        TAmount value;
        if (field == layout_.pairs[i].total && amountOf("合计", value)) {
            totals_[i] = value;
            sawTotal_[i] = true;
        }
    }
    for (size_t i = 0; i < layout_.emptyTotals.size(); ++i) {
        if (field != layout_.emptyTotals[i]) continue;
        emptyTotalsText_[i] = trimmed(text_);
        sawEmptyTotal_[i] = true;
    }
}

// Problems are kept with the row's number and not reported yet, because the file's prefix is known
// only in Finish.
void TCategoryReportCheck::endRow(TXmlScanner&) {
    static const char* const what[3] = {"姓名", "证件类型", "证件号码"};
    const std::string row = "第" + std::to_string(rows_) + "条明细";
    for (size_t k = 0; k < 3; ++k)
        if (*layout_.person[k] && person_[k].empty()) rowProblems_.push_back(row + "缺少" + what[k]);
    if (*layout_.rate) {
        double rate = 0;
        auto [end, ec] = std::from_chars(rate_.data(), rate_.data() + rate_.size(), rate);
        // The number must use up the whole text: 0.2 passes, while 20% stops at the percent sign
        // and is refused. The negated comparison below also catches a NaN, which from_chars
        // accepts.
        if (rate_.empty() || ec != std::errc() || end != rate_.data() + rate_.size())
            rowProblems_.push_back(row + "的税率不是数：" + rate_);
        else if (!(rate < 1))
            rowProblems_.push_back(row + "的税率" + rate_ + "不小于1");
    }
}

void TCategoryReportCheck::Finish(const std::string& prefix, std::vector<std::string>& reasons, std::string& taxTotal) {
    const size_t before = reasons.size();
    // Many faulty rows are named by the first few.
    for (size_t i = 0; i < rowProblems_.size() && i < 20; ++i) reasons.push_back(prefix + rowProblems_[i]);
    // With 23 problems, 20 are listed and this line counts the other 3.
    if (rowProblems_.size() > 20)
        reasons.push_back(prefix + "另有" + std::to_string(rowProblems_.size() - 20) + "处明细错误");
    // The certificate has no kjrs or totals to compare, so it ends here. Sums of 100.00 for ybtse
    // and 20.00 for yjse give a tax of 120.00.
    if (!layout_.certificateTax.empty()) {
        TAmount tax;
        for (const auto& sum : rowSums_) tax += sum;
        if (reasons.size() == before) taxTotal = tax.Text();
        return;
    }
    // Compared as text: for three rows kjrs must read 3, and 03 is refused.
    if (!sawKjrs_)
        reasons.push_back(prefix + "缺少kjrs");
    else if (!allDigits(kjrs_) || kjrs_ != std::to_string(rows_))
        reasons.push_back(prefix + "kjrs为" + kjrs_ + "，明细为" + std::to_string(rows_) + "条");
    if (!sawTotals_) {
        reasons.push_back(prefix + "缺少合计" + layout_.totals);
        return;
    }
    for (size_t i = 0; i < layout_.pairs.size(); ++i) {
        const auto& pair = layout_.pairs[i];
        if (!sawTotal_[i])
            reasons.push_back(prefix + "缺少合计" + pair.total);
        else if (!totals_[i].Matches(rowSums_[i]))
            reasons.push_back(prefix + "合计" + pair.total + "为" + totals_[i].Text() + "，明细" + pair.row + "之和为" +
                              rowSums_[i].Text());
        // The tax is taken while nothing has been found so far. A later pair or a total that
        // should be empty may still add a reason, so the last line of the method takes it back.
        if (pair.total == std::string_view(layout_.tax) && sawTotal_[i] && reasons.size() == before)
            taxTotal = totals_[i].Text();
    }
    for (size_t i = 0; i < layout_.emptyTotals.size(); ++i) {
        if (!sawEmptyTotal_[i])
            reasons.push_back(prefix + "缺少合计" + layout_.emptyTotals[i]);
        else if (!emptyTotalsText_[i].empty())
            reasons.push_back(prefix + "合计" + layout_.emptyTotals[i] + "应为空：" + emptyTotalsText_[i]);
    }
    if (reasons.size() != before) taxTotal.clear();
}

}  // namespace taxdecl::check
