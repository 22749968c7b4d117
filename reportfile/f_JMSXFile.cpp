// The tax-reduction report of a declaration: the month's reductions by
// item and nature and under tax treaties, as the host's tax-reduction
// manager lists and summarises them.
#include <charconv>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/f_Clock.h"
#include "frame/f_Convert.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"
#include "frame/f_Registry.h"
#include "reportfile/f_GenerateReportFile.h"
#include "reportfile/f_TaxMLText.h"

namespace taxdecl {
namespace {

// Composes the tax-reduction report from the lists of the host's manager and writes it as one
// file. GenerateRptJMSX and GenerateRptJMSX_SJ differ in the form they ask for; both go through
// WriteJMSX, which has a TJmsxWriter build the text and then restores the placeholders. The writer
// loads the month, renders the detail rows, then the summary rows, and adds up the totals on the
// way. Its answer 1, for a month without detail rows, passes up to the caller and no file is made.
constexpr const char* MsgNoDeclareInfo = "没有申报记录。";
constexpr const char* MsgNoStringList = "创建字符串列表失败。";
constexpr const char* MsgNoJMXXManager = "创建减免信息管理接口失败！";

// The values of a ";"-separated name=value text, by position.
std::vector<std::string> FieldValues(const std::string& text) {
    // Names are dropped, so callers depend on the order of the fields. "A=01;B=;C=3" gives "01",
    // "" and "3": an empty value keeps its place. A closing ";" adds no further value, and a value
    // cannot itself contain ";".
    std::vector<std::string> values;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(';', at);
        if (end == std::string::npos) end = text.size();
        std::string field = text.substr(at, end - at);
        size_t eq = field.find('=');
        // The text is split at the first "=", so "A=x=y" gives "x=y". A field without "=" is kept
        // whole.
        values.push_back(eq == std::string::npos ? field : field.substr(eq + 1));
        // After a last field without ";" this lies one past the length, which the loop condition
        // still handles.
        at = end + 1;
    }
    return values;
}

std::string FieldAt(const std::vector<std::string>& values, size_t index) {
    // A line with fewer fields than expected gives empty elements instead of a read past the end.
    return index < values.size() ? values[index] : std::string();
}

int64_t PersonsOf(const std::string& text) {
    std::string t = TrimText(text);
    int64_t n = 0;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    // The whole trimmed text has to be a number that fits: "12" counts 12, while "12x", "3.0", an
    // empty text and an overflowing number count 0.
    return ec == std::errc() && ptr == t.data() + t.size() && !t.empty() ? n : 0;
}

// A text that is not an amount adds zero to the total instead of stopping the report.
Currency AmountOf(const std::string& text) { return Currency::Parse(text).value_or(Currency()); }

// The report in its two forms; newForm is the withholding report's, the
// other the specific-industry report's. The parts are made in the order
// of the document (head, details, summary), which is also the order in
// which names take their placeholders.
class TJmsxWriter {
public:
    // Month and BBLB are copied, so info is not needed after construction. The owner and the error
    // object are merely referred to and have to outlive the writer.
    TJmsxWriter(TGenerateReportFile& owner, IDeclareInfo* info, bool newForm, IErrorInfo* error)
        : owner_(owner), newForm_(newForm), error_(error), sdyf_(info->GetSDYF()), bblb_(info->GetBBLB()),
          dictionary_(CodeDictionary()) {}

    // 0 with the document made, 1 nothing to report, -1 failure.
    int32_t Compose(std::string& text) {
        const std::string head = Head();
        manager_ = JMXXManager();
        if (!manager_) throw std::runtime_error(MsgNoJMXXManager);
        std::string params;
        // In the new form with FIsCZTF set, the load is asked for all companies. That form also
        // writes btfdwdjxh in each detail row, looked up from the row's own KJYWRID.
        if (newForm_ && owner_.FIsCZTF) HostBaseFuncs()->AppendNameValue(params, "AllCompany", "1");
        // The month is loaded before Details and Summary ask the same manager for their lists.
        if (manager_->LoadMonth(sdyf_, params) != 0) return -1;

        std::string reductions, treaties;
        int32_t entries = 0;
        if (!Details(reductions, treaties, entries)) return Refused();
        // Decided on the detail rows of both kinds together, before the summary lists are
        // requested. The caller's text is still untouched here.
        if (entries == 0) return 1;
        std::string reductionSums, treatySums;
        if (!Summary(reductionSums, treatySums)) return Refused();

        // The text is assembled after all parts have succeeded, so a refused list does not leave
        // half a document in it.
        text = XmlDeclaration;
        text += "<taxML xsi:type=\"grsdsjmssxbgbYwbw\" bbh=\"String\" xmlbh=\"String\" xmlmc=\"String\"" +
                SchemaAttributes(" ", "TaxMLBd_BDA0610752_v1.0.xsd") + ">";
        text += "<grsdsjmssxbgbBzds>" + head + "<body>";
        text += "<grsdsjmssxbgbMx>" + Element("jmssxMxlb", reductions) + Element("ssxdMxlb", treaties) +
                "</grsdsjmssxbgbMx>";
        text += "<grsdsjmssxbgbHz>" + Element("jmssxHzlb", reductionSums) + Element("ssxdHzlb", treatySums) +
                "</grsdsjmssxbgbHz>";
        // persons_ and amount_ are added up while Summary runs, so this element cannot be made
        // before that call.
        text += "<grsdsjmssxbgbHj>" + Element("jmrsHj", std::to_string(persons_)) +
                Element("jmseHj", amount_.ToFixed(2)) + "</grsdsjmssxbgbHj>";
        text += "</body><bodyAffix>text</bodyAffix></grsdsjmssxbgbBzds></taxML>";
        return 0;
    }

private:
    // Passes the manager's error on to the generator's error object, so the reason for the refused
    // list is not lost with the writer.
    int32_t Refused() {
        CopyError(manager_->GetErrorInfo().get(), error_);
        return -1;
    }

    std::string Head() const {
        auto agent = HostKjywrInfo();
        const std::string today = clock::Now().Format("yyyy-mm-dd");
        std::string head = "<head>";
        AppendElement(head, "nsrsbh", agent->GetNSRSBH());
        AppendElement(head, "nsrmc", EscapeXmlText(agent->GetKJYWRMC()));
        AppendElement(head, "djxh", agent->GetDJXH());
        // GetSSRQ is virtual, so the period is the one of the generator in charge; the
        // specific-industry generator, for example, answers with the dates found in its rows.
        AppendElement(head, "skssqq", owner_.GetSSRQ(true));
        AppendElement(head, "skssqz", owner_.GetSSRQ(false));
        AppendElement(head, "tbrq1", today);
        AppendElement(head, "sbrq", today);
        AppendElement(head, "slrxm", "99999999999");
        AppendElement(head, "slrDm", "99999999999");
        AppendElement(head, "slrq", today);
        AppendElement(head, "lrrq", today);
        AppendElement(head, "slswjgDm", agent->GetSWJGDM());
        AppendElement(head, "slswjgMc", EscapeXmlText(agent->GetValue("SWJGMC")));
        head += "</head>";
        return head;
    }

    // The person columns both kinds of detail rows begin with.
    std::string Person(IJMXXEntry* e, int32_t xh, const char* typeName) {
        const std::string zzlx = e->GetValue("ZZLX");
        std::string r = Element("xh", std::to_string(xh));
        // The name goes through the owner, which may put a placeholder in the row; WriteJMSX
        // restores it over the finished text.
        AppendElement(r, "nsrxm", owner_.GetXmlTextValue(EscapeTaxMLText(e->GetValue("XM"))));
        AppendElement(r, "sfzjlxDm", dictionary_->GetSWJGDM("ZZLX", zzlx));
        // The caller supplies the element name because the two kinds of rows differ in it: zzlxmc
        // for reductions and sfzjlxmc for treaties.
        AppendElement(r, typeName, EscapeTaxMLText(dictionary_->GetName("ZZLX", zzlx)));
        AppendElement(r, "sfzjhm", EscapeTaxMLText(e->GetValue("ZZHM")));
        AppendElement(r, "nsrsbh", EscapeTaxMLText(e->GetValue("NSRSBH")));
        return r;
    }

    std::string Name(const char* kind, const std::string& code) const { return dictionary_->GetName(kind, code); }

    // The reduction and the treaty rows; false when the manager refused
    // a list. entries: the rows of both.
    bool Details(std::string& reductions, std::string& treaties, int32_t& entries) {
        auto list = manager_->NewEntryList();
        if (manager_->GetJMMXList(bblb_, sdyf_, list.get()) != 0) return false;
        // Set here and increased for the second list: three reductions and two treaties give 5.
        // Either kind alone is enough for a report.
        entries = list->Count();
        for (int32_t i = 0; i < list->Count(); ++i) {
            auto e = list->Item(i);
            const std::string jmxz = e->GetValue("JMXZDM"), jmsx = e->GetValue("JMSXDM");
            // Numbers start at 1 in each kind, since both loops count from their own index.
            reductions += "<jmssxMx>" + Person(e.get(), i + 1, "zzlxmc");
            if (newForm_) AppendElement(reductions, "btfdwdjxh", owner_.GetDjxhByKjywrid(e->GetValue("KJYWRID")));
            AppendElement(reductions, "jmxzDm", jmxz);
            AppendElement(reductions, "jmxzmc", EscapeXmlText(Name("JMXZ", jmxz)));
            AppendElement(reductions, "jmsxDm", jmsx);
            AppendElement(reductions, "jmsxmc", EscapeXmlText(Name("JMSX", jmsx)));
            AppendElement(reductions, "jmse", e->GetJMSE().ToFixed(2));
            reductions += "</jmssxMx>";
        }

        // A fresh list, so the count and the loop below see the treaty entries without the
        // reductions read before.
        list = manager_->NewEntryList();
        if (manager_->GetSSXDMXList(bblb_, sdyf_, list.get()) != 0) return false;
        entries += list->Count();
        for (int32_t i = 0; i < list->Count(); ++i) {
            auto e = list->Item(i);
            const std::string sdlx = e->GetValue("SDLXDM");
            treaties += "<ssxdMx>" + Person(e.get(), i + 1, "sfzjlxmc");
            // The new form writes the treaty by code and name, its clause from SSXDTK, and the
            // reduction's item and nature. The other form writes the country or region and the
            // single text SSXDMCJTK.
            if (newForm_) {
                const std::string ssxd = e->GetValue("SSXDDM"), jmsx = e->GetValue("JMSXDM"),
                                  jmxz = e->GetValue("JMXZDM");
                AppendElement(treaties, "btfdwdjxh", owner_.GetDjxhByKjywrid(e->GetValue("KJYWRID")));
                AppendElement(treaties, "sdlxDm", sdlx);
                AppendElement(treaties, "sdlxmc", EscapeTaxMLText(Name("SDLX", sdlx)));
                AppendElement(treaties, "ssxdDm", ssxd);
                AppendElement(treaties, "ssxdmc", EscapeTaxMLText(Name("SSXD", ssxd)));
                AppendElement(treaties, "ssxdtk", EscapeXmlText(TrimText(e->GetValue("SSXDTK"))));
                AppendElement(treaties, "ssjmsxDm", jmsx);
                AppendElement(treaties, "ssjmsxmc", EscapeTaxMLText(Name("JMSX", jmsx)));
                AppendElement(treaties, "ssjmxzDm", jmxz);
                AppendElement(treaties, "ssjmxzmc", EscapeTaxMLText(Name("JMXZ", jmxz)));
            } else {
                const std::string gj = e->GetValue("XDGJDQDM");
                AppendElement(treaties, "sdlxDm", sdlx);
                AppendElement(treaties, "sdlxmc", EscapeTaxMLText(Name("SDLX", sdlx)));
                AppendElement(treaties, "xdgjhdqDm", gj);
                AppendElement(treaties, "xdgjhdqmc", EscapeTaxMLText(Name("GJ", gj)));
                AppendElement(treaties, "ssxdmcjtk", EscapeTaxMLText(e->GetValue("SSXDMCJTK")));
            }
            AppendElement(treaties, "jmse", e->GetJMSE().ToFixed(2));
            treaties += "</ssxdMx>";
        }
        return true;
    }

    // Counts and amounts of a summary row go into the totals.
    void AppendCount(std::string& out, const std::string& jmrs, const std::string& jmse) {
        // The texts are written as the manager gave them, while the totals use the parsed values.
        // Rows of "2" with "100.50" and "3" with "49.50" bring persons_ to 5 and amount_ to
        // 150.00.
        AppendElement(out, "jmrs", EscapeTaxMLText(jmrs));
        AppendElement(out, "jmsehz", EscapeTaxMLText(jmse));
        persons_ += PersonsOf(jmrs);
        amount_ += AmountOf(jmse);
    }

    // The summary rows of both kinds; false when the manager refused a
    // list.
    bool Summary(std::string& reductions, std::string& treaties) {
        auto root = RootFactory();
        auto lists = root ? root->GetListService() : ComPtr<IListService>();
        auto reductionList = lists ? lists->NewStringList() : ComPtr<IStringList>();
        auto treatyList = lists ? lists->NewStringList() : ComPtr<IStringList>();
        // Thrown rather than answered with false, because false leads to Refused, which would copy
        // an error from the manager although the manager had no part in this failure.
        if (!reductionList || !treatyList) throw std::runtime_error(MsgNoStringList);

        if (manager_->GetJMHZList(bblb_, sdyf_, reductionList.get()) != 0) return false;
        for (int32_t i = 0; i < reductionList->Count(); ++i) {
            const auto v = FieldValues(reductionList->Get(i));
            // A reduction line is read as item, nature, persons, amount, in positions 0 to 3.
            const std::string jmsx = FieldAt(v, 0), jmxz = FieldAt(v, 1);
            reductions += "<jmssxHz>" + Element("bh", std::to_string(i + 1));
            // These elements get no value from the summary line and are written empty, ahead of
            // the filled ones.
            for (const char* name : {"uuid", "tzrdjxh", "btzdwdjxh", "yhjmly", "zspmDm", "jmzlxDm", "jmfsDm", "jmlxDm",
                                     "jmqxq", "jmqxz", "jzfd", "jzsl", "jzed"})
                AppendElement(reductions, name, "");
            AppendElement(reductions, "jmsxDm", EscapeTaxMLText(jmsx));
            AppendElement(reductions, "jmsxmc", EscapeXmlText(Name("JMSX", jmsx)));
            AppendElement(reductions, "jmxzDm", EscapeTaxMLText(jmxz));
            AppendElement(reductions, "jmxzdlDm", "");
            AppendElement(reductions, "jmxzxlDm", "");
            AppendElement(reductions, "jmxzmc", EscapeXmlText(Name("JMXZ", jmxz)));
            AppendCount(reductions, FieldAt(v, 2), FieldAt(v, 3));
            reductions += "</jmssxHz>";
        }

        // The two calls return lines of different layout, so the choice here has to agree with the
        // branch that reads the positions below.
        const int32_t answer = newForm_ ? manager_->GetSSXDHZListNew(bblb_, sdyf_, treatyList.get())
                                        : manager_->GetSSXDHZList(bblb_, sdyf_, treatyList.get());
        if (answer != 0) return false;
        for (int32_t i = 0; i < treatyList->Count(); ++i) {
            const auto v = FieldValues(treatyList->Get(i));
            const std::string sdlx = FieldAt(v, 0);
            treaties += "<ssxdHz>" + Element("bh", std::to_string(i + 1));
            AppendElement(treaties, "sdlxDm", EscapeTaxMLText(sdlx));
            AppendElement(treaties, "sdlxmc", EscapeTaxMLText(Name("SDLX", sdlx)));
            if (newForm_) {
                // Positions in the new form: 0 SDLX code, 1 treaty, 2 clause, 3 item, 4 nature, 5
                // persons, 6 amount.
                const std::string ssxd = FieldAt(v, 1), jmsx = FieldAt(v, 3), jmxz = FieldAt(v, 4);
                AppendElement(treaties, "ssxdDm", EscapeTaxMLText(ssxd));
                AppendElement(treaties, "ssxdmc", EscapeTaxMLText(Name("SSXD", ssxd)));
                AppendElement(treaties, "ssxdtk", EscapeXmlText(TrimText(FieldAt(v, 2))));
                AppendElement(treaties, "ssjmsxDm", EscapeTaxMLText(jmsx));
                AppendElement(treaties, "ssjmsxmc", EscapeTaxMLText(Name("JMSX", jmsx)));
                AppendElement(treaties, "ssjmxzDm", EscapeTaxMLText(jmxz));
                AppendElement(treaties, "ssjmxzmc", EscapeTaxMLText(Name("JMXZ", jmxz)));
                AppendCount(treaties, FieldAt(v, 5), FieldAt(v, 6));
            } else {
                // Positions in the other form: 0 SDLX code, 1 country or region, 2 treaty text, 3
                // persons, 4 amount. Reading a new-form line here would take its item code for the
                // number of persons.
                const std::string gj = FieldAt(v, 1);
                AppendElement(treaties, "xdgjhdqDm", EscapeTaxMLText(gj));
                AppendElement(treaties, "xdgjhdqmc", EscapeTaxMLText(Name("GJ", gj)));
                AppendElement(treaties, "ssxdmcjtk", EscapeTaxMLText(FieldAt(v, 2)));
                AppendCount(treaties, FieldAt(v, 3), FieldAt(v, 4));
            }
            treaties += "</ssxdHz>";
        }
        return true;
    }

    TGenerateReportFile& owner_;
    const bool newForm_;
    IErrorInfo* const error_;
    const std::string sdyf_, bblb_;
    ComPtr<ICodeDictionary> dictionary_;
    // Empty until Compose fetches it; Details, Summary and Refused rely on it being set.
    ComPtr<IJMXXManager> manager_;
    // Both totals run over reductions and treaties together and are not reset, so one writer
    // serves for one document. WriteJMSX creates a new one for each call.
    int64_t persons_ = 0;
    Currency amount_;
};

}  // namespace

int32_t TGenerateReportFile::WriteJMSX(bool newForm) {
    // Has to come before the writer is made, as its constructor reads the month and BBLB through
    // this pointer.
    if (!FDeclareInfo) throw std::runtime_error(MsgNoDeclareInfo);
    // The count starts afresh for this document and has to be reset before the writer handles the
    // first name.
    FPlaceholderCount = 0;
    std::string text;
    const int32_t composed = TJmsxWriter(*this, FDeclareInfo.get(), newForm, FErrorInfo.get()).Compose(text);
    // Both 1, nothing to report, and -1, failure, leave here before a file is written.
    if (composed != 0) return composed;
    // Any non-zero answer of the write becomes -1, so that 1 keeps its single meaning for the
    // callers.
    return WriteBusinessFile(GetJMSXFileName(), RestorePlaceholders(text)) == 0 ? 0 : -1;
}

int32_t TGenerateReportFile::GenerateRptJMSX_SJ(IProgressView*) {
    // Asks for the new form; the answer 1 passes through, so callers must not take every non-zero
    // value as a failure.
    return RunMethod(FErrorInfo.get(), "TGenerateReportFile.GenerateRptJMSX_SJ", -1, [&] { return WriteJMSX(true); });
}

int32_t TGenerateReportFile::GenerateRptJMSX(IProgressView*) {
    // The form used by the specific-industry run, which goes on after 0 or 1 and stops at -1.
    return RunMethod(FErrorInfo.get(), "TGenerateReportFile.GenerateRptJMSX", -1, [&] { return WriteJMSX(false); });
}

}  // namespace taxdecl
