#include "check/f_UnifiedCheck.h"

#include <optional>

#include "check/f_Amount.h"
#include "check/f_ElementPath.h"
#include "check/f_EnvelopeCheck.h"
#include "check/f_MemberCheck.h"
#include "check/f_XmlScanner.h"

namespace taxdecl::check {
namespace {

constexpr const char* kAttachmentFile = "TaxMLBd_kjbgbfjxxcj_v1.0.xml";
constexpr const char* kCertificateFile = "TaxML_I_GS_SB_010_Request.xml";
constexpr const char* kReductionFile = "TaxMLBd_BDA0610752.xml";
constexpr const char* kAttachmentList = "<kjgrsdsbgbFjxxLb>";
// What the attachment is judged by: its start and its last bytes.
constexpr size_t kAttachmentPrefix = 8192;

// Collects the text of chosen elements, told by their name and their
// parent's name.
class TValueReader : public TXmlHandler {
public:
    bool parsed = false;  // read to its end as a well-formed document
    int members = 0;      // archive members of its name

    void OnStart(TXmlScanner&, std::string_view name, std::string_view, int depth) override {
        const std::string_view parent = path_.Push(name);
        Started(name, parent);
        if (captureDepth_ < 0 && Wanted(name, parent)) {
            captureDepth_ = depth;
            text_.clear();
        }
    }
    void OnEnd(TXmlScanner&, std::string_view name, int depth) override {
        if (depth == captureDepth_) {
            captureDepth_ = -1;
            Value(name, path_.Parent(), text_);
        }
        path_.Pop();
    }
    void OnText(TXmlScanner&, std::string_view text, int depth) override {
        if (depth == captureDepth_ && text_.size() < 256) text_.append(text);
    }

protected:
    virtual void Started(std::string_view, std::string_view) {}
    virtual bool Wanted(std::string_view name, std::string_view parent) = 0;
    virtual void Value(std::string_view name, std::string_view parent, const std::string& text) = 0;

private:
    TElementPath path_;
    int captureDepth_ = -1;
    std::string text_;
};

std::string trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The withholding report: the head's unified-payment values, and per row
// its agent serial and the tax to pay, summed by agent as the rows go by
// (a month's rows are never held).
class TReportReader final : public TValueReader {
public:
    std::map<std::string, std::string> head;
    std::string taxToPay;
    bool sawTaxToPay = false;
    size_t rows = 0;
    // The first row naming an agent serial (1-based; 0: none) and its serial.
    size_t firstNamedRow = 0;
    std::string firstNamedSerial;
    std::map<std::string, long> rowsByAgent;
    std::map<std::string, TAmount> taxByAgent;
    long unnamed = 0;
    size_t firstUnnamed = 0;

    // The last row's values may still come until the next row starts.
    void CloseRow() {
        if (!open_) return;
        open_ = false;
        const size_t row = ++rows;
        if (serial_.empty()) {
            if (unnamed++ == 0) firstUnnamed = row;
            return;
        }
        if (firstNamedRow == 0) {
            firstNamedRow = row;
            firstNamedSerial = serial_;
        }
        ++rowsByAgent[serial_];
        // A row amount that is not a number is the member check's finding.
        TAmount tax;
        if (TAmount::Parse(tax_, tax)) taxByAgent[serial_] += tax;
    }

    // A later part's values, as one pass would have read them on (a part
    // starts with a row, so this reader's last row is complete).
    void Absorb(TReportReader& part) {
        CloseRow();
        part.CloseRow();
        for (const auto& [name, value] : part.head) head.emplace(name, value);
        if (firstNamedRow == 0 && part.firstNamedRow != 0) {
            firstNamedRow = rows + part.firstNamedRow;
            firstNamedSerial = part.firstNamedSerial;
        }
        for (const auto& [serial, count] : part.rowsByAgent) rowsByAgent[serial] += count;
        for (const auto& [serial, tax] : part.taxByAgent) taxByAgent[serial] += tax;
        if (part.unnamed > 0) {
            if (unnamed == 0) firstUnnamed = rows + part.firstUnnamed;
            unnamed += part.unnamed;
        }
        rows += part.rows;
        if (part.sawTaxToPay) {
            taxToPay = part.taxToPay;
            sawTaxToPay = true;
        }
    }

protected:
    void Started(std::string_view name, std::string_view parent) override {
        if (name == "kjgrsdsbgbMx" && parent == "kjgrsdsbgbs") {
            CloseRow();
            open_ = true;
            serial_.clear();
            tax_.clear();
        }
    }
    bool Wanted(std::string_view name, std::string_view parent) override {
        if (parent == "head")
            return name == "kjywrdjxh" || name == "cztfbz" || name == "sftfdwsb" || name == "tfdwdjxh";
        return ((name == "btfdwdjxh" || name == "ybtse") && parent == "kjgrsdsbgbMx") ||
               (name == "hjYbtse" && parent == "kjgrsdsbgbHj");
    }
    void Value(std::string_view name, std::string_view, const std::string& text) override {
        if (name == "btfdwdjxh") {
            if (open_) serial_ = trimmed(text);
        } else if (name == "ybtse") {
            if (open_) tax_ = trimmed(text);
        } else if (name == "hjYbtse") {
            taxToPay = trimmed(text);
            sawTaxToPay = true;
        } else {
            head.emplace(std::string(name), trimmed(text));
        }
    }

private:
    bool open_ = false;
    std::string serial_, tax_;
};

// The payment certificate: the sums of the centrally paid part and of the
// rest over its rows.
class TCertificateReader final : public TValueReader {
public:
    TAmount paid, rest;
    bool badAmount = false;
    long rows = 0;

protected:
    void Started(std::string_view name, std::string_view) override {
        if (name == "sbbyzxx") ++rows;
    }
    bool Wanted(std::string_view name, std::string_view parent) override {
        return parent == "sbbyzxx" && (name == "yjse" || name == "ybtse");
    }
    void Value(std::string_view name, std::string_view, const std::string& text) override {
        TAmount value;
        if (!TAmount::Parse(trimmed(text), value)) {
            badAmount = true;
            return;
        }
        (name == "yjse" ? paid : rest) += value;
    }
};

// The agent serials the tax-reduction file names.
class TSerialReader final : public TValueReader {
public:
    std::map<std::string, long> serials;

protected:
    bool Wanted(std::string_view name, std::string_view) override { return name == "btfdwdjxh"; }
    void Value(std::string_view, std::string_view, const std::string& text) override {
        if (std::string s = trimmed(text); !s.empty()) ++serials[s];
    }
};

}  // namespace

struct TUnifiedPaymentCheck::TState {
    std::string reportName;
    std::unique_ptr<TReportReader> report;
    std::unique_ptr<TCertificateReader> certificate;
    std::unique_ptr<TSerialReader> reductions;
    int attachments = 0;
    std::string attachmentStart, attachmentEnd;

    TValueReader* readerOf(const std::string& name) {
        if (IsWithholdingReport(name)) return report.get();
        if (name == kCertificateFile) return certificate.get();
        if (name == kReductionFile) return reductions.get();
        return nullptr;
    }
};

TUnifiedPaymentCheck::TUnifiedPaymentCheck() : state_(std::make_unique<TState>()) {}
TUnifiedPaymentCheck::~TUnifiedPaymentCheck() = default;

void TUnifiedPaymentCheck::Expect(const std::string& name) {
    TState& s = *state_;
    if (IsWithholdingReport(name)) {
        // The two forms share one reader: a package holds one of them.
        if (!s.report) {
            s.report = std::make_unique<TReportReader>();
            s.reportName = name;
        }
        ++s.report->members;
    } else if (name == kCertificateFile) {
        if (!s.certificate) s.certificate = std::make_unique<TCertificateReader>();
        ++s.certificate->members;
    } else if (name == kReductionFile) {
        if (!s.reductions) s.reductions = std::make_unique<TSerialReader>();
        ++s.reductions->members;
    } else if (name == kAttachmentFile) {
        ++s.attachments;
    }
}

TXmlHandler* TUnifiedPaymentCheck::ReaderFor(const std::string& name) {
    TValueReader* reader = state_->readerOf(name);
    return reader != nullptr && reader->members == 1 ? reader : nullptr;
}

bool TUnifiedPaymentCheck::CanReadInParts(const std::string& name) {
    return ReaderFor(name) == nullptr || state_->report.get() == ReaderFor(name);
}

std::unique_ptr<TXmlHandler> TUnifiedPaymentCheck::PartReaderFor(const std::string& name) {
    if (ReaderFor(name) == nullptr || ReaderFor(name) != state_->report.get()) return nullptr;
    return std::make_unique<TReportReader>();
}

void TUnifiedPaymentCheck::AbsorbPart(const std::string& name, TXmlHandler& part) {
    if (ReaderFor(name) == nullptr || ReaderFor(name) != state_->report.get()) return;
    state_->report->Absorb(static_cast<TReportReader&>(part));
}

void TUnifiedPaymentCheck::Raw(const std::string& name, const char* data, size_t size) {
    TState& s = *state_;
    if (name != kAttachmentFile || s.attachments != 1) return;
    if (s.attachmentStart.size() < kAttachmentPrefix)
        s.attachmentStart.append(data, std::min(size, kAttachmentPrefix - s.attachmentStart.size()));
    s.attachmentEnd.append(data, size);
    if (s.attachmentEnd.size() > 2) s.attachmentEnd.erase(0, s.attachmentEnd.size() - 2);
}

void TUnifiedPaymentCheck::Parsed(const std::string& name, bool parsed) {
    TValueReader* reader = state_->readerOf(name);
    if (reader != nullptr) reader->parsed = parsed && reader->members == 1;
}

void TUnifiedPaymentCheck::Finish(std::vector<std::string>& reasons, TDeclarationFacts* facts) {
    TState& s = *state_;
    // A broken report is the member check's finding; nothing to judge here.
    if (!s.report || !s.report->parsed) return;
    TReportReader& r = *s.report;
    r.CloseRow();
    auto headValue = [&](const char* name) -> std::optional<std::string> {
        auto it = r.head.find(name);
        return it == r.head.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    const std::string where = "业务报文[" + s.reportName + "]：";
    const auto cztfbz = headValue("cztfbz");
    const std::string sftfdwsb = headValue("sftfdwsb").value_or(""), tfdwdjxh = headValue("tfdwdjxh").value_or("");

    if (cztfbz.value_or("0") != "1") {
        // The extended form has no unified-payment head values; its rows
        // are judged only when the head says the package is a normal one.
        if (!cztfbz) return;
        if (sftfdwsb == "1") reasons.push_back(where + "sftfdwsb为1，但cztfbz不是1");
        if (!tfdwdjxh.empty()) reasons.push_back(where + "非财政统发申报的tfdwdjxh应为空，实为" + tfdwdjxh);
        if (r.firstNamedRow != 0)
            reasons.push_back(where + "非财政统发申报的明细第" + std::to_string(r.firstNamedRow) + "行有btfdwdjxh[" +
                              r.firstNamedSerial + "]");
        return;
    }

    if (sftfdwsb != "1") reasons.push_back(where + "财政统发申报的sftfdwsb应为1，实为[" + sftfdwsb + "]");
    const std::string payer = headValue("kjywrdjxh").value_or("");
    if (tfdwdjxh.empty())
        reasons.push_back(where + "财政统发申报缺少统发单位登记序号tfdwdjxh");
    else if (tfdwdjxh != payer)
        reasons.push_back(where + "tfdwdjxh[" + tfdwdjxh + "]不是统发单位的登记序号[" + payer + "]");

    if (r.unnamed > 0)
        reasons.push_back(where + "财政统发申报有" + std::to_string(r.unnamed) + "行明细没有被统发单位登记序号btfdwdjxh（第" +
                          std::to_string(r.firstUnnamed) + "行起）");
    if (s.reductions && s.reductions->parsed)
        for (const auto& [serial, count] : s.reductions->serials)
            if (!r.rowsByAgent.count(serial))
                reasons.push_back("业务报文[" + std::string(kReductionFile) + "]：被统发单位[" + serial +
                                  "]在扣缴报告表中没有明细行");

    if (s.attachments == 0) {
        reasons.push_back("财政统发申报缺少业务报文[" + std::string(kAttachmentFile) + "]");
    } else {
        // The unified form is one piece: its rows follow the list's start
        // tag after eight blanks, on the same line, and no line break ends it.
        const size_t at = s.attachmentStart.find(kAttachmentList);
        bool onePiece = at != std::string::npos;
        if (onePiece) {
            const size_t after = at + std::string_view(kAttachmentList).size();
            const size_t next = s.attachmentStart.find_first_not_of(' ', after);
            onePiece = next != std::string::npos && next - after >= 8 && s.attachmentStart[next] == '<';
        }
        if (onePiece && s.attachmentEnd == "\r\n") onePiece = false;
        if (!onePiece)
            reasons.push_back("业务报文[" + std::string(kAttachmentFile) + "]不是财政统发申报的整体格式");
    }

    TAmount reportTax;
    if (r.rows > 0 && TAmount::Parse(r.taxToPay, reportTax)) {
        if (!s.certificate || !s.certificate->parsed || s.certificate->rows == 0) {
            reasons.push_back("财政统发申报缺少缴款凭证[" + std::string(kCertificateFile) + "]");
        } else if (s.certificate->badAmount) {
            reasons.push_back("业务报文[" + std::string(kCertificateFile) + "]的yjse或ybtse不是金额");
        } else {
            const TCertificateReader& c = *s.certificate;
            TAmount whole = c.paid;
            whole += c.rest;
            // Apportioned within the tax due (yjse + ybtse), or on top of it
            // when the whole month was paid centrally (ybtse alone).
            if (c.paid.Sign() < 0 || (!whole.Matches(reportTax) && !c.rest.Matches(reportTax)))
                reasons.push_back("业务报文[" + std::string(kCertificateFile) + "]：统发分摊税额yjse之和" +
                                  c.paid.Text() + "与ybtse之和" + c.rest.Text() + "不符合扣缴报告表的应补退税额" +
                                  reportTax.Text());
        }
    }

    if (facts != nullptr) {
        facts->unifiedPayer = tfdwdjxh;
        facts->unifiedRows = r.rowsByAgent;
        for (const auto& [serial, tax] : r.taxByAgent) facts->unifiedTax[serial] = tax.Text();
    }
}

}  // namespace taxdecl::check
