// The extended form of the withholding report ("TaxMLBd_BDA0619908.xml",
// filling mode "4400"): the month's tax items of the host's two tax-item
// managers, with the extension elements of each row and the totals of
// residents and non-residents.
//
// Values of a tax item (host ITaxItem) by column: the detail table's own
// columns, and these that the host derives for the extension elements:
//   JSRE    net income (SRE - MSSD)          GJ, GJMC  nationality code, name
//   SKFDFS  tax-bearing method (code)        SDZM      income sub-item
//   GZFDBL, GZFDSK  employer-borne ratio and tax
//   JNSFYGDJZCS (1 = resident), BYZHGZTS, YCLJZCTS, SREJNQYZF, SREJWQYZF,
//   HSSREJNQYZF, HSSREJWQYZF, YGYNSE: the foreign-salary values.
// A column the host does not keep reads as empty text and 0. The
// taxpayer's Chinese name, treaty flag and position code are its columns
// ZWXM, SSXDBZ and ZWDM.
#include <stdexcept>
#include <utility>

#include "frame/f_Convert.h"
#include "frame/f_ErrorCode.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"
#include "frame/f_SettingKeys.h"
#include "reportfile/f_BlockFile.h"
#include "reportfile/f_GenerateRptFileKJBGB.h"
#include "reportfile/f_TaxMLText.h"

namespace taxdecl {
namespace {

// Builds the extended withholding report of one month. Both tax-item managers load into one shared
// list, which is then walked once: each item becomes a detail row with a nested extension element
// and is added to running sums on the way. The sums are kept as one grand total and one pair split
// into residents and non-residents. Finished rows are flushed in portions, so the totals must be
// gathered during the walk and are formatted only after it. The order is therefore fixed: load,
// start the report, add the head with the item count, rows, totals, finish.
constexpr const char* kExtendedFile = "TaxMLBd_BDA0619908.xml";
constexpr const char* kMsgNoTaxItemManager = "获取扣缴报告表税目管理接口失败。";

// The detail amounts written as the item keeps their text, in element
// order.
constexpr const char* kTextColumns[8] = {"MSSD", "YLBX", "YLOBX", "SYBX", "ZFGJJ", "CCYZ", "YXKCSF", "SQKCXMHJ"};
// Paired by index with kTextColumns, so both arrays must change together. Positions 1 and 2 are
// easily swapped: YLBX goes out as ylbxje and YLOBX as yilbxje, one letter apart.
constexpr const char* kTextElements[8] = {"mssdje",  "ylbxje", "yilbxje",  "sybxje",
                                          "zfgjjje", "ccyzje", "yxkcdfye", "sqkcxmjehj"};

// Sums of one block of the extended totals.
struct TExtendedSums {
    Currency Sre, Mssd, Ylbx, Ylobx, Sybx, Zfgjj, Ccyz, Yxkcsf, Qt, Sqkcxmhj, Jcfy, Zykcjze, Ynssde, Ynse, Jmse,
        Yingkjse, Ykjse, Ybtse, Hssre;
};

// The 18 sums both blocks and the report's totals show, in element order:
// with suffix "Hj" as "sreHj", with prefix "hj" as "hjSre".
void AppendSums(std::string& out, const TExtendedSums& s, const char* prefix, const char* suffix) {
    // Hssre is left out here because the report's grand totals do not show it; FormatBlockSums
    // adds it for the two blocks.
    const std::pair<const char*, Currency> sums[] = {
        {"sre", s.Sre},           {"mssdje", s.Mssd},         {"ylbxje", s.Ylbx},       {"yilbxje", s.Ylobx},
        {"sybxje", s.Sybx},       {"zfgjjje", s.Zfgjj},       {"ccyzje", s.Ccyz},       {"yxkcdfye", s.Yxkcsf},
        {"sqkcxmqtje", s.Qt},     {"sqkcxmjehj", s.Sqkcxmhj}, {"jcfye", s.Jcfy},        {"zykcdjze", s.Zykcjze},
        {"ynssde", s.Ynssde},     {"ynse", s.Ynse},           {"jmse", s.Jmse},         {"yingkjse", s.Yingkjse},
        {"ykjse", s.Ykjse},       {"ybtse", s.Ybtse},
    };
    for (const auto& [name, value] : sums) {
        std::string element = prefix;
        if (*prefix) {
            // Upper-cases the first letter by ASCII arithmetic, so each name in the table must
            // begin with a lower-case letter. For "sre", 's' is 115 - 97 + 65 = 83, which is 'S';
            // name + 1 then supplies "re".
            element += static_cast<char>(name[0] - 'a' + 'A');
            element += name + 1;
        } else {
            element += name;
        }
        element += suffix;
        AppendElement(out, element, value.ToFixed(2));
    }
}

// A block of the totals: residents, or non-residents with their
// foreign-salary sums.
std::string FormatBlockSums(const TExtendedSums& s, bool foreign) {
    std::string out;
    AppendSums(out, s, "", "Hj");
    AppendElement(out, "hssreHj", s.Hssre.ToFixed(2));
    AppendElement(out, "gzfdskHj", "0.00");
    if (foreign)
        for (const char* name : {"srejnqyzfHj", "srejwqyzfHj", "hssrejnqyzfHj", "hssrejwqyzfHj", "kdjseHj", "ygynseHj"})
            AppendElement(out, name, "0.00");
    return out;
}

}  // namespace

// Returns 0 once the report is finished and -1 when a manager is absent or its load fails; in both
// of those cases FErrorInfo is filled before returning. The other failures here are thrown inside
// the function handed to RunMethod.
int32_t TGenerateRptFileKJBGB::GenerateRptKJBGB_GD(IProgressView* view) {
    return RunMethod(FErrorInfo.get(), "TGenerateRptFileKJBGB.GenerateRptKJBGB_GD", -1, [&]() -> int32_t {
        if (!FDeclareInfo) throw std::runtime_error("申报记录为空");
        auto dict = CodeDictionary();
        auto agent = HostKjywrInfo();
        const std::string sdyf = FDeclareInfo->GetSDYF();

        TBlockFile file = NewBlockFile(kExtendedFile);

        auto reports = ReportManagement();
        // Both managers are fetched and checked before anything is loaded, so an absent second one
        // stops the run before the first has done its work.
        ComPtr<ITaxItemManager> managers[2] = {reports->GetTaxItemManager(1), reports->GetTaxItemManager(2)};
        if (!managers[0] || !managers[1]) {
            LogError(kMsgNoTaxItemManager);
            SetError(FErrorInfo.get(), ErrCodeException, kMsgNoTaxItemManager);
            return -1;
        }
        // The list comes from the first manager but is handed to both, so one loop and one count
        // cover the items of the two.
        auto items = managers[0]->NewTaxItemList();
        if (!items) throw std::runtime_error(kMsgNoTaxItemManager);
        for (auto& manager : managers) {
            if (manager->LoadTaxItems(items.get(), sdyf, view) != 0) {
                // The manager records the reason in its own error object; it is copied so that the
                // caller finds it in this generator's FErrorInfo.
                CopyError(manager->GetErrorInfo().get(), FErrorInfo.get());
                return -1;
            }
        }

        int64_t threshold = HostSysConfig()->GetInteger(setting::FlushThreshold, 1000);
        // Besides ruling out zero, this keeps a negative setting from reaching the cast to size_t
        // in the loop: -5 would become a huge number there and no flush would happen during the
        // walk.
        if (threshold < 1) threshold = 1;
        // Taken only after both loads, because the head carries this number and is added before
        // the first row.
        const int32_t count = items->Count();
        StartReport(file, "TaxMLBd_BDA0619908_v1.0.xsd", false);
        AddHead(file, agent.get(), count, true);

        const std::vector<std::string> summaryIds = SummaryIds(agent.get());
        // Nothing sets these sums explicitly, so they rely on a default-constructed Currency being
        // zero.
        TExtendedSums all, inside, outside;
        // ProcessMessages stands in the loop's step, so it also runs after a continue.
        for (int32_t i = 0; i < count; ++i, ProcessMessages()) {
            auto item = items->Item(i);
            if (!item) continue;
            auto nsr = item->GetTaxNsr();
            // A summary row goes out with sfmxsb "0" and without name, document type and document
            // number. Its amounts are still written and still enter the totals.
            const bool summary = IsSummaryRow(summaryIds, item->GetNSRID());
            // An item without a taxpayer counts as resident. Since foreign is true only when nsr
            // exists, the foreign block further down may use nsr without testing it again.
            const bool foreign = nsr && nsr->IsForeign();
            const std::string sdxm = item->GetText("SDXM");
            const std::string zzlx = nsr ? nsr->GetZZLX() : std::string();

            // Detail amounts: SRE and the named text values as the item
            // keeps them; the rest as exact amounts.
            const Currency sre = item->GetAmount("SRE");
            std::string texts[8];
            // The texts are read once and used twice: written unchanged into the row, and
            // converted by AmountOrZero for the sums.
            for (int k = 0; k < 8; ++k) texts[k] = item->GetText(kTextColumns[k]);
            const Currency qt = AmountOrZero(item->GetText("QT"));
            const Currency jcfy = item->GetAmount("FYKCBZ"), zykcjze = item->GetAmount("ZYKCJZE"),
                           ynssde = item->GetAmount("YNSSDE"), sskcs = item->GetAmount("SSKCS"),
                           ynse = item->GetAmount("YNSE"), jmse = item->GetAmount("JMSE"),
                           ykjse = item->GetAmount("YSBSE"), ybtse = item->GetAmount("SJYNSE"),
                           sl = item->GetAmount("SL"), jsre = item->GetAmount("JSRE");

            // The count belongs to a single row: it is cleared before NameValue prepares the name,
            // and RestorePlaceholders takes the finished row before the next item clears it again.
            FPlaceholderCount = 0;
            std::string row;
            row.reserve(1536);
            row += "<kjgrsdsbgbMx>";
            AppendElement(row, "xh", std::to_string(i + 1));
            AppendElement(row, "sfmxsb", summary ? "0" : "1");
            AppendElement(row, "nsrxm", summary || !nsr ? "" : NameValue(nsr->GetXM()));
            AppendElement(row, "zzlxdm", summary ? "" : dict->GetSWJGDM("ZZLX", zzlx));
            AppendElement(row, "zzlxmc", summary ? "" : EscapeXmlText(dict->GetName("ZZLX", zzlx)));
            AppendElement(row, "zzhm", summary || !nsr ? "" : EscapeXmlText(nsr->GetZZHM()));
            AppendElement(row, "nsrsbh", nsr ? EscapeXmlText(nsr->GetNSRSBH()) : "");
            AppendElement(row, "djxh", "");
            AppendElement(row, "sdxmdm", dict->GetSWJGDM("SDXM", sdxm));
            AppendElement(row, "sdxmmc", EscapeXmlText(dict->GetName("SDXM", sdxm)));
            const std::string qsrq = DateText(item->GetText("QSRQ")), zzrq = DateText(item->GetText("ZZRQ"));
            AppendElement(row, "sdqjq", qsrq);
            AppendElement(row, "sdqjz", zzrq);
            AppendElement(row, "sre", sre.ToShort());
            // Stops at 7 because the last text, SQKCXMHJ, has to follow sqkcxmqtje, which is
            // written from QT in between.
            for (int k = 0; k < 7; ++k) AppendElement(row, kTextElements[k], texts[k]);
            AppendElement(row, "sqkcxmqtje", qt.ToShort());
            AppendElement(row, kTextElements[7], texts[7]);
            AppendElement(row, "jcfye", jcfy.ToShort());
            AppendElement(row, "zykcdjze", zykcjze.ToShort());
            AppendElement(row, "ynssde", ynssde.ToShort());
            AppendElement(row, "sl1", RateFractionText(sl));
            AppendElement(row, "sskcs", sskcs.ToShort());
            AppendElement(row, "zspmDm", dict->GetValue("SDXM", sdxm, "SMDM"));
            AppendElement(row, "ynse", ynse.ToShort());
            AppendElement(row, "jmse", jmse.ToShort());
            // The tax to withhold has no column of its own here and is derived: YNSE 1000 less
            // JMSE 200 gives 800.
            AppendElement(row, "yingkjse", (ynse - jmse).ToShort());
            AppendElement(row, "ykjse", ykjse.ToShort());
            AppendElement(row, "ybtse", ybtse.ToShort());
            AppendElement(row, "bz", "");
            const std::string gj = item->GetText("GJ");
            AppendElement(row, "gjhdqszdm", gj.empty() ? "" : dict->GetSWJGDM("GJ", gj));
            AppendElement(row, "gjhdqmc", EscapeTaxMLText(item->GetText("GJMC")));

            // Passing through an integer normalises the code: "01" becomes "1", and a column the
            // host does not keep gives "0" instead of empty text.
            const std::string skfdfs = std::to_string(IntegerOrZero(item->GetText("SKFDFS")));
            const std::string sdzm = EscapeTaxMLText(item->GetText("SDZM"));
            row += "<kjgrsdsbgbMxXpzd>";
            AppendElement(row, "sfgnry", foreign ? "N" : "Y");
            AppendElement(row, "srssqq", qsrq);
            AppendElement(row, "srssqz", zzrq);
            AppendElement(row, "sdzmDm", sdzm);
            AppendElement(row, "sdzmMc", sdzm);
            // Inside the extension, sre means net income, while hssre carries the gross amount
            // that the outer row calls sre. With SRE 10000 and MSSD 2000, the outer sre is 10000,
            // this one 8000 and hssre 10000.
            AppendElement(row, "sre", jsre.ToShort());
            AppendElement(row, "hssre", sre.ToShort());
            AppendElement(row, "skfdfsDm", skfdfs);
            AppendElement(row, "skfdfsMc", skfdfs);
            AppendElement(row, "gzfdbl", item->GetAmount("GZFDBL").ToShort());
            AppendElement(row, "gzfdsk", item->GetAmount("GZFDSK").ToShort());
            // Foreign persons' values; the foreign-salary ones only on
            // the foreign-salary item.
            std::string wjrzwmc, sfssxdghdq, zwDm, zwMc, jnsfygdjzcs;
            // For residents the five texts above stay empty, yet their elements are still appended
            // below.
            if (foreign) {
                const std::string zwdm = TrimText(nsr->GetValue("ZWDM"));
                wjrzwmc = EscapeTaxMLText(nsr->GetValue("ZWXM"));
                sfssxdghdq = IntegerOrZero(nsr->GetValue("SSXDBZ")) != 0 ? "Y" : "N";
                // An empty position code gives "0" here, while the name beside it stays empty
                // because the dictionary is not asked.
                zwDm = std::to_string(IntegerOrZero(zwdm));
                zwMc = zwdm.empty() ? "" : EscapeTaxMLText(dict->GetName("GW", zwdm));
            }
            const bool foreignSalary = foreign && item->IsForeignSalary();
            // Three outcomes: "Y" for exactly 1, "N" for another value or none, and empty when the
            // row is not a foreign-salary one.
            if (foreignSalary) jnsfygdjzcs = IntegerOrZero(item->GetText("JNSFYGDJZCS")) == 1 ? "Y" : "N";
            AppendElement(row, "wjrzwmc", wjrzwmc);
            AppendElement(row, "sfssxdghdq", sfssxdghdq);
            AppendElement(row, "jnsfygdjzcs", jnsfygdjzcs);
            AppendElement(row, "zwDm", zwDm);
            AppendElement(row, "zwMc", zwMc);
            AppendElement(row, "zhjzqkDm", "");
            AppendElement(row, "zhjzqkMc", "");
            // Gives empty text on other rows, so that a value that does not apply differs from an
            // amount of zero on a foreign-salary row.
            auto salary = [&](const char* column) {
                return foreignSalary ? item->GetAmount(column).ToShort() : std::string();
            };
            AppendElement(row, "byzhgzts", salary("BYZHGZTS"));
            AppendElement(row, "ycljzcts", salary("YCLJZCTS"));
            AppendElement(row, "srejnqyzf", salary("SREJNQYZF"));
            AppendElement(row, "srejwqyzf", salary("SREJWQYZF"));
            AppendElement(row, "hssrejnqyzf", salary("HSSREJNQYZF"));
            AppendElement(row, "hssrejwqyzf", salary("HSSREJWQYZF"));
            AppendElement(row, "kdjse", "");
            AppendElement(row, "ygynse", salary("YGYNSE"));
            AppendElement(row, "jsjg", "");
            row += "</kjgrsdsbgbMxXpzd></kjgrsdsbgbMx>";

            file.Add(RestorePlaceholders(row));

            // Each written item is added twice, to the grand total and to exactly one block, so
            // the two blocks add up to the grand total in every sum except Sre.
            for (TExtendedSums* s : {&all, foreign ? &outside : &inside}) {
                // The grand total takes gross income and the blocks take net income, matching the
                // sre of the outer row and of the extension. SRE 10000 with JSRE 8000 adds 10000
                // to all and 8000 to the block; the block's gross goes into Hssre.
                s->Sre += s == &all ? sre : jsre;
                s->Hssre += sre;
                s->Mssd += AmountOrZero(texts[0]);
                s->Ylbx += AmountOrZero(texts[1]);
                s->Ylobx += AmountOrZero(texts[2]);
                s->Sybx += AmountOrZero(texts[3]);
                s->Zfgjj += AmountOrZero(texts[4]);
                s->Ccyz += AmountOrZero(texts[5]);
                s->Yxkcsf += AmountOrZero(texts[6]);
                s->Qt += qt;
                s->Sqkcxmhj += AmountOrZero(texts[7]);
                s->Jcfy += jcfy;
                s->Zykcjze += zykcjze;
                s->Ynssde += ynssde;
                s->Ynse += ynse;
                s->Jmse += jmse;
                s->Yingkjse += ynse - jmse;
                s->Ykjse += ykjse;
                s->Ybtse += ybtse;
            }
            // Checked after the row is in the file and in the sums, so flushing loses nothing the
            // totals need. Entries below the threshold are still kept when the loop ends.
            if (file.Kept() >= static_cast<size_t>(threshold)) file.Flush();
        }

        std::string totalsText;
        AppendSums(totalsText, all, "hj", "");
        // Residents come first, then non-residents. Both blocks are written even when no item fell
        // into one of them; its sums are then zero.
        totalsText += "<kjgrsdsbgbHjXpzd>" + Element("kjgrsdsbgbHjXpzdGn", FormatBlockSums(inside, false)) +
                      Element("kjgrsdsbgbHjXpzdWj", FormatBlockSums(outside, true)) + "</kjgrsdsbgbHjXpzd>";

        FinishReport(file, totalsText);
        return 0;
    });
}

}  // namespace taxdecl
