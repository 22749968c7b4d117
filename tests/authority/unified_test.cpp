// The unified-payment form of a withholding package as the authority
// judges it.
#include <gtest/gtest.h>

#include <regex>

#include "tests/authority/authd_support.h"

namespace taxdecl::test::authd {
namespace {

// Builds unified-payment packages from a TForm and checks the daemon's verdict on them.
// unifiedReport() works the form's values into the text of the standard report, unifiedPackage()
// adds the certificate and the attachment, and the result is sent in an ordinary envelope. The
// default form is acceptable, so each refusal test changes only what breaks one rule and looks for
// the reason that names it.
constexpr const char* kPayer = "10113301000012345678";
constexpr const char* kPaidA = "10113301000000000002";
constexpr const char* kPaidB = "10113301000000000003";

struct TForm {
    std::string cztfbz = "1", sftfdwsb = "1", tfdwdjxh = kPayer;
    // Serials go to the rows in order; with fewer serials than rows, the later rows stay without
    // one.
    std::vector<std::string> rowSerials = {kPaidA, kPaidB};
    bool onePieceAttachment = true;
    // Together 100.00 + 190.00 = 290.00, which matches the report.
    std::string yjse = "100.00", ybtse = "190.00";  // the rows' tax to pay is 290.00
    std::string reductionSerial;                     // named by the tax-reduction file
};

// kRows with the head values and row serials of form.
std::string unifiedReport(const TForm& form) {
    std::string x = report(kRows);
    x = std::regex_replace(x, std::regex("</head>"),
                           "<kjywrdjxh>" + std::string(kPayer) + "</kjywrdjxh><cztfbz>" + form.cztfbz +
                               "</cztfbz><sftfdwsb>" + form.sftfdwsb + "</sftfdwsb><tfdwdjxh>" + form.tfdwdjxh +
                               "</tfdwdjxh></head>",
                           std::regex_constants::format_first_only);
    size_t at = 0;
    for (const auto& serial : form.rowSerials) {
        // The search resumes behind the last insertion, so each serial lands in the next row;
        // surplus serials are dropped when no row is left.
        at = x.find("<sfmxsb>1</sfmxsb>", at);
        if (at == std::string::npos) break;
        at += std::string("<sfmxsb>1</sfmxsb>").size();
        const std::string element = "<btfdwdjxh>" + serial + "</btfdwdjxh>";
        x.insert(at, element);
        at += element.size();
    }
    return x;
}

// The attachment has the same elements in both forms and differs only in white space, which is
// what the format check has to notice.
TMembers unifiedPackage(const TForm& form) {
    const std::string list = "  <kjgrsdsbgbFjxx>    <head/>    <body>      <kjgrsdsbgbFjxxLb>";
    const std::string row = "<kjgrsdsbgbFjxxMx><xh>1</xh><gh></gh></kjgrsdsbgbFjxxMx>";
    const std::string end = "      </kjgrsdsbgbFjxxLb>    </body>  </kjgrsdsbgbFjxx>";
    // The block form puts a line break after the start and after each row.
    const std::string attachment = form.onePieceAttachment ? list + "        " + row + "\r\n" + end
                                                           : list + "\r\n" + row + "\r\n" + end;
    TMembers m = {
        {"TaxMLBd_BDA0610135.xml", unifiedReport(form)},
        {"TaxML_I_GS_SB_010_Request.xml",
         taxml("sbbyzxxbcrequest", "<sbbyzxx><yjse>" + form.yjse + "</yjse><ybtse>" + form.ybtse +
                                       "</ybtse></sbbyzxx>")},
        {"TaxMLBd_kjbgbfjxxcj_v1.0.xml", taxml("kjgrsdsbgbFjxxcjYwbw", attachment) +
                                             (form.onePieceAttachment ? "" : "\r\n")},
    };
    // The tax-reduction file is added only on request, to name an agent that need not occur in the
    // report.
    if (!form.reductionSerial.empty())
        m.emplace_back("TaxMLBd_BDA0610752.xml",
                       taxml("grsdsjmssxbgbYwbw", "<jmsx><btfdwdjxh>" + form.reductionSerial + "</btfdwdjxh></jmsx>"));
    return m;
}

TEST(TaxAuthdUnified, AUnifiedPackageIsAcceptedWithItsPayingUnitAndRowsPerAgent) {
    TAuthd authd;
    TForm full;
    full.ybtse = "290.00";
    full.yjse = "45.00";  // the whole month paid centrally: ybtse alone is the report's
    // In the second case the two amounts would add up to 335.00, yet it is accepted because ybtse
    // alone equals the report's 290.00.
    struct TCase {
        const char* what;
        TForm form;
    } cases[] = {{"apportioned within the tax due", TForm()}, {"paid in full", full}};
    int n = 0;
    for (const auto& c : cases) {
        const std::string wysbh = "U" + std::to_string(++n);
        ASSERT_EQ(declare(authd, wysbh, envelope(wysbh, unifiedPackage(c.form))).code, 0) << c.what;
        nlohmann::json v = verdictOf(authd, wysbh);
        EXPECT_EQ(v["verdict"], "accepted") << c.what << ": " << v.dump();
        EXPECT_EQ(v["unified"]["paying_unit"], kPayer) << c.what;
        EXPECT_EQ(v["unified"]["agents"][kPaidA]["rows"], 1) << c.what;
        // The first agent's row carries the whole tax and the second agent's none, which shows
        // that amounts are kept per agent and not split.
        EXPECT_EQ(v["unified"]["agents"][kPaidA]["tax_due"], "290.00") << c.what;
        EXPECT_EQ(v["unified"]["agents"][kPaidB]["tax_due"], "0.00") << c.what;
    }
    // A normal package says nothing of unified payment.
    ASSERT_EQ(declare(authd, "N1", envelope("N1", standardPackage())).code, 0);
    // contains() is used because operator[] on a non-const object would create the missing key.
    EXPECT_FALSE(verdictOf(authd, "N1").contains("unified"));
}

TEST(TaxAuthdUnified, AFormThatBreaksTheRulesIsRefusedAndSaysWhy) {
    struct TCase {
        const char* what;
        TForm form;
        const char* reason;
    };
    std::vector<TCase> cases;
    // Starts each case from a fresh default form, so no change carries over to the next; auto lets
    // every lambda be passed with its own type.
    auto add = [&](const char* what, auto change, const char* reason) {
        TForm f;
        change(f);
        cases.push_back({what, f, reason});
    };
    add("sftfdwsb not 1", [](TForm& f) { f.sftfdwsb = "0"; }, "sftfdwsb应为1");
    add("no paying unit", [](TForm& f) { f.tfdwdjxh = ""; }, "缺少统发单位登记序号tfdwdjxh");
    // The serial is one of a paid agent and differs from the kjywrdjxh in the head, which is
    // always kPayer.
    add("another paying unit", [](TForm& f) { f.tfdwdjxh = kPaidA; }, "不是统发单位的登记序号");
    // Only the first row gets a serial, so the reason must point to row 2 as the first without
    // one.
    add("a row without its agent", [](TForm& f) { f.rowSerials = {kPaidA}; }, "没有被统发单位登记序号btfdwdjxh（第2行起）");
    add("an agent of the package without rows", [](TForm& f) { f.reductionSerial = "10113301000000000009"; },
        "被统发单位[10113301000000000009]在扣缴报告表中没有明细行");
    add("the attachment in blocks", [](TForm& f) { f.onePieceAttachment = false; }, "不是财政统发申报的整体格式");
    // 100.01 + 190.00 = 290.01, one hundredth above the report, and ybtse alone does not match it
    // either.
    add("a certificate that does not add up", [](TForm& f) { f.yjse = "100.01"; }, "不符合扣缴报告表的应补退税额");
    // All three head values are reset together, so that only the serials in the rows are out of
    // place; the next case does the reverse and keeps only the paying unit.
    add("a normal head with row serials", [](TForm& f) { f.cztfbz = "0"; f.sftfdwsb = "0"; f.tfdwdjxh = ""; },
        "非财政统发申报的明细第1行有btfdwdjxh");
    add("a normal head with a paying unit", [](TForm& f) { f.cztfbz = "0"; f.sftfdwsb = "0"; f.rowSerials = {}; },
        "非财政统发申报的tfdwdjxh应为空");

    TAuthd authd;
    int n = 0;
    for (const auto& c : cases) {
        const std::string wysbh = "R" + std::to_string(++n);
        ASSERT_EQ(declare(authd, wysbh, envelope(wysbh, unifiedPackage(c.form))).code, 0) << c.what;
        nlohmann::json v = verdictOf(authd, wysbh);
        EXPECT_EQ(v["verdict"], "refused") << c.what;
        EXPECT_NE(v["reasons"].dump().find(c.reason), std::string::npos) << c.what << ": " << v["reasons"].dump();
    }
}

}  // namespace
}  // namespace taxdecl::test::authd
