// What taxauthd checks in restricted-share and specific-industry
// declarations: root types, totals against rows, kjrs, every row's person
// and rate, the request's document code and version, the archive's report
// and certificate, and the certificate's tax against the report's.
#include <gtest/gtest.h>

#include <functional>

#include "tests/authority/authd_support.h"
#include "tests/authority/feedback_support.h"

namespace {

using namespace taxdecl::test::authd;

using TRow = std::vector<std::pair<std::string, std::string>>;

// TRow is a list of pairs and not a map, so elements appear in the order given. Values are not
// escaped, and an empty value still writes its element.
std::string elements(const TRow& values) {
    std::string out;
    for (const auto& [name, value] : values) out += "<" + name + ">" + value + "</" + name + ">";
    return out;
}

// A restricted-share report of these rows and totals (xj, ynssde, kjse).
std::string xsgReport(const std::vector<TRow>& rows, const TRow& totals, const std::string& kjrs) {
    // kjrs is passed in and not counted from the rows, so that a test can make the two disagree.
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<taxML xsi:type=\"xsgzrsdkjgrsdsbgbYwbw\" xmlns=\"" +
                    kTaxNs + "\" xmlns:xsi=\"" + kXsiNs + "\"> <xsgzrsdkjgrsdsbgbBzds><xsgzrsdkjgrsdsbgbHead>" +
                    elements({{"kjrs", kjrs}, {"skssqq", "2026-11-01"}}) +
                    "</xsgzrsdkjgrsdsbgbHead><xsgzrsdkjgrsdsbgbBody><xsgzrsdkjgrsdsbgb>";
    for (const auto& r : rows) x += "<xsgzrsdkjgrsdsbgbMx>" + elements(r) + "</xsgzrsdkjgrsdsbgbMx>";
    x += "</xsgzrsdkjgrsdsbgb><xsgzrsdkjgrsdsbgbHj>" + elements(totals) +
         "</xsgzrsdkjgrsdsbgbHj></xsgzrsdkjgrsdsbgbBody></xsgzrsdkjgrsdsbgbBzds></taxML>";
    return x;
}

// In both rows kjse is ynssde times sl1: 1000.00 * 0.2 = 200.00 and 500.10 * 0.2 = 100.02. A
// change to one of these amounts also needs a change in kXsgTotals and in the certificate of
// xsgPackage.
const std::vector<TRow> kXsgRows = {{{"nsrxm", "张三"},
                                     {"sfzjlxDm", "201"},
                                     {"sfzjhm", "110101"},
                                     {"xj", "10.50"},
                                     {"ynssde", "1000.00"},
                                     {"sl1", "0.2"},
                                     {"kjse", "200.00"}},
                                    {{"nsrxm", "李四"},
                                     {"sfzjlxDm", "201"},
                                     {"sfzjhm", "110102"},
                                     {"xj", "0.25"},
                                     {"ynssde", "500.10"},
                                     {"sl1", "0.2"},
                                     {"kjse", "100.02"}}};
// The sums of kXsgRows, for example 200.00 + 100.02 = 300.02. Here "hj" follows the name of the
// amount, while in the other reports it stands in front.
const TRow kXsgTotals = {{"xjhj", "10.75"}, {"ynssdehj", "1500.10"}, {"kjsehj", "300.02"}};

// Row amounts with the names of their totals. They are spelled out because totalName can't derive
// them all: qnyingkjse belongs to hjQnYingkjse, with a capital Y. The position counts as well,
// since tdhyMonth uses it for the cents of the amounts and for the place of the two empty totals.
const char* const kTdhyPairs[14][2] = {{"qnsre", "hjQnsre"},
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
                                       {"ybtse", "hjYbtse"}};

// A specific-industry report of two rows; every amount of row i is
// (i + 1) * 10 plus the pair's number in cents, the totals their sums
// (as the database writes a sum: "30.0" for whole ones).
struct TTdhy {
    // The three parts are kept apart so that a test can spoil one of them and leave the others
    // consistent.
    std::vector<TRow> rows;
    TRow totals;
    std::string kjrs = "2";
};

// Builds a consistent report that tests copy and then damage in one place. The two rows differ in
// name, document type and document number.
TTdhy tdhyMonth() {
    TTdhy t;
    for (int i = 0; i < 2; ++i) {
        TRow r = {{"xh", std::to_string(i + 1)},
                  {"nsrxm", i ? "John Smith" : "王五"},
                  {"zzlxdm", i ? "208" : "201"},
                  {"zzhm", i ? "E1" : "110103"}};
        // Different cents for each pair make a mix-up of two columns show. Pair 13, ybtse, gets
        // 10.13 in the first row and 20.13 in the second, the same taxes tdhyPackage puts on its
        // certificate by default.
        for (int k = 0; k < 14; ++k)
            r.push_back(
                {kTdhyPairs[k][0], std::to_string((i + 1) * 10) + "." + (k < 10 ? "0" : "") + std::to_string(k)});
        r.push_back({"sl1", "0.03"});
        r.push_back({"ypjynse", "1.00"});
        t.rows.push_back(r);
    }
    for (int k = 0; k < 14; ++k) {
        // 10 + 20 gives the 30, and the cents are twice the pair's number: pair 4 gives 30.08 and
        // pair 13 gives 30.26. The largest value is 26, so nothing carries over. Below pair 5 the
        // cents have one digit and need the leading zero.
        t.totals.push_back({kTdhyPairs[k][1], "30." + std::string(k < 5 ? "0" : "") + std::to_string(k * 2)});
        // These two totals follow hjZykcdjze and stay empty although the rows hold a ypjynse of
        // 1.00. A check that summed all columns alike would therefore refuse a good report.
        if (k == 9) {
            t.totals.push_back({"hjYpjynssde", ""});
            t.totals.push_back({"hjYpjynse", ""});
        }
    }
    return t;
}

std::string tdhyReport(const TTdhy& t) {
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<taxML xsi:type=\"tdhyndsdssbbYwbw\" xmlns=\"" +
                    kTaxNs + "\" xmlns:xsi=\"" + kXsiNs + "\"> <tdhyndsdssbbBzds><head>" +
                    elements({{"skssqq", "2026-01-01"}, {"kjrs", t.kjrs}}) + "</head><body><tdhyndsdssbb>";
    for (const auto& r : t.rows) x += "<tdhyndsdssbbMx>" + elements(r) + "</tdhyndsdssbbMx>";
    x += "</tdhyndsdssbb><tdhyndsdssbbHj>" + elements(t.totals) + "</tdhyndsdssbbHj></body></tdhyndsdssbbBzds></taxML>";
    return x;
}

// The category goes into the declaration number and the head, the code and version into the
// request document. The report's member name is set separately in members, so a test can change
// the code without renaming the report.
struct TPackage {
    std::string category, yzpzzlDm, version = "v1.0";
    TMembers members;
};

TPackage xsgPackage(const std::vector<TRow>& rows = kXsgRows, const TRow& totals = kXsgTotals,
                    const std::string& kjrs = "2") {
    // The certificate stays at 300.02 whatever rows and totals are passed. Tests rely on the
    // member order: the report is first and the certificate last.
    return {"SB0636",
            "BDA0610137",
            "v1.0",
            {{"TaxMLBd_BDA0610137.xml", xsgReport(rows, totals, kjrs)},
             {"TaxML_I_GS_SB_010_Request.xml", certificate({"300.02"})}}};
}

// The default taxes are the ybtse amounts of the two rows, so the certificate agrees with the
// report's total of 30.26.
TPackage tdhyPackage(const TTdhy& t = tdhyMonth(), const std::vector<std::string>& tax = {"10.13", "20.13"}) {
    return {"SB0611",
            "BDA0610355",
            "v1.0",
            {{"TaxMLBd_BDA0610355.xml", tdhyReport(t)},
             {"TaxML_I_GS_SB_010_Request.xml", certificate(tax)},
             {"TaxMLBd_tdhyndsbfjxxcj_v1.0.xml", taxml("tdhyndsbFjxxcjYwbw")}}};
}

// Posts a package under the number made from n and returns the stored verdict. Calls on the same
// authd use different n, so their verdicts lie in different directories.
nlohmann::json declareOf(TAuthd& authd, int n, const TPackage& p) {
    const std::string w = numberOf(n, p.category);
    nlohmann::json head = headOf(w);
    // Replaces the params of headOf, which name the category SB0603.
    head["params"] = "QSRQ=20261101;ZZRQ=20261130;BBLB=" + p.category;
    // Code 0 is expected for packages that end up refused too: the reply confirms receipt, and the
    // judgement is in verdict.json. The file is read without waiting, so the verdict has to be on
    // disk before the reply is sent.
    EXPECT_EQ(post(authd.Port(), "6012", head, {{w + ".xml", envelopeOf(w, p.members, p.yzpzzlDm, p.version)}}).code,
              0);
    return verdictOf(authd, w);
}

// dump() leaves Chinese text as UTF-8 without escapes, so a test can search the result for a piece
// of a message.
std::string reasons(const nlohmann::json& v) { return v.contains("reasons") ? v["reasons"].dump() : ""; }

TEST(CategoryCheck, AcceptsGoodPackagesOfBothCategories) {
    TAuthd authd;
    nlohmann::json xsg = declareOf(authd, 1, xsgPackage());
    EXPECT_EQ(xsg["verdict"], "accepted") << reasons(xsg);
    // The sum of kjse over the rows, 200.00 + 100.02.
    EXPECT_EQ(xsg["tax_due"], "300.02");
    nlohmann::json tdhy = declareOf(authd, 2, tdhyPackage());
    EXPECT_EQ(tdhy["verdict"], "accepted") << reasons(tdhy);
    // The sum of ybtse over the rows, 10.13 + 20.13.
    EXPECT_EQ(tdhy["tax_due"], "30.26");
}

TEST(CategoryCheck, RefusesWhatIsWrong) {
    // Works on a copy and changes the second row, which is why the expected messages speak of row
    // 2.
    auto withXsgRow = [](std::function<void(TRow&)> change) {
        std::vector<TRow> rows = kXsgRows;
        change(rows[1]);
        return rows;
    };
    // A name that doesn't occur changes nothing and gives no error, so a misspelled name would
    // leave the package good and its case would fail on the verdict.
    auto set = [](TRow& r, const std::string& name, const std::string& value) {
        for (auto& [n, v] : r)
            if (n == name) v = value;
    };
    // The rows add up to 10.12 + 20.12 = 30.24 for this total.
    TTdhy badTdhyTotal = tdhyMonth();
    set(badTdhyTotal.totals, "hjQnyujse", "30.11");
    // 2.00 is the true sum of the rows' ypjynse, so a refusal can't come from a wrong sum but from
    // the rule that this total stays empty.
    TTdhy filledEmpty = tdhyMonth();
    set(filledEmpty.totals, "hjYpjynse", "2.00");
    TTdhy tdhyKjrs = tdhyMonth();
    tdhyKjrs.kjrs = "3";
    TTdhy tdhyRate = tdhyMonth();
    set(tdhyRate.rows[0], "sl1", "1.00");
    // The archive still holds the report named for BDA0610137; the request document alone names
    // another code.
    TPackage wrongCode = xsgPackage();
    wrongCode.yzpzzlDm = "BDA0610135";
    TPackage wrongVersion = tdhyPackage();
    wrongVersion.version = "v1.1";
    // The certificate is the last member of xsgPackage, so pop_back removes exactly that.
    TPackage noCertificate = xsgPackage();
    noCertificate.members.pop_back();
    // The member keeps its expected name and gets a root type that belongs to another category's
    // report.
    TPackage wrongType = xsgPackage();
    wrongType.members[0].second = taxml("kjgrsdsbgbYwbw");
    // The report is the first member of tdhyPackage; the certificate and the attachment document
    // stay.
    TPackage noReport = tdhyPackage();
    noReport.members.erase(noReport.members.begin());

    // Each case is a package with one defect and a piece of the reason expected for it. Matching a
    // piece leaves room for further reasons in the same verdict. In the last case the taxes add up
    // to 30.13 against the report's 30.26.
    struct TCase {
        const char* what;
        TPackage package;
        const char* reason;
    } cases[] = {
        {"restricted shares: a total disagrees with its rows",
         xsgPackage(kXsgRows, {{"xjhj", "10.75"}, {"ynssdehj", "1500.10"}, {"kjsehj", "300.00"}}),
         "合计kjsehj为300.00"},
        {"specific industry: a total disagrees with its rows", tdhyPackage(badTdhyTotal), "合计hjQnyujse为30.11"},
        {"specific industry: a total that stays empty holds a value", tdhyPackage(filledEmpty), "hjYpjynse应为空"},
        {"restricted shares: kjrs is not the number of rows", xsgPackage(kXsgRows, kXsgTotals, "3"), "kjrs为3"},
        {"specific industry: kjrs is not the number of rows", tdhyPackage(tdhyKjrs), "kjrs为3"},
        {"a row without a name", xsgPackage(withXsgRow([&](TRow& r) { set(r, "nsrxm", " "); })), "第2条明细缺少姓名"},
        {"a row without a document number", xsgPackage(withXsgRow([&](TRow& r) { set(r, "sfzjhm", ""); })),
         "第2条明细缺少证件号码"},
        {"a rate of 1", tdhyPackage(tdhyRate), "第1条明细的税率1.00不小于1"},
        {"another report's document code", wrongCode, "yzpzzlDm为[BDA0610135]"},
        {"another version", wrongVersion, "version为[v1.1]"},
        {"no certificate", noCertificate, "没有TaxML_I_GS_SB_010_Request.xml"},
        {"no report", noReport, "没有TaxMLBd_BDA0610355.xml"},
        {"a report of another type", wrongType, "应为[xsgzrsdkjgrsdsbgbYwbw]"},
        {"the certificate's tax is not the report's", tdhyPackage(tdhyMonth(), {"10.13", "20.00"}), "完税凭证的税额"},
    };
    // One process serves all the cases. The counter is raised before use, so they run under the
    // numbers 11 to 24 and no two share a verdict.
    TAuthd authd;
    int n = 10;
    for (const auto& c : cases) {
        nlohmann::json v = declareOf(authd, ++n, c.package);
        // EXPECT and not ASSERT, so a failing case doesn't hide the ones after it; the text in
        // what tells which case failed.
        EXPECT_EQ(v["verdict"], "refused") << c.what;
        EXPECT_NE(reasons(v).find(c.reason), std::string::npos) << c.what << ": " << reasons(v);
    }
}

}  // namespace
