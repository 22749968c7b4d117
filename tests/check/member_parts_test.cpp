// A large member is parsed in parts on several threads; the verdict, every
// reason (file, line and words) and what feedback takes from the package are
// those of one pass over the whole member, wherever a fault lies against the
// parts' boundaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "check/f_ArchiveCheck.h"
#include "check/f_EnvelopeCheck.h"
#include "host/base/f_Zip.h"
#include "tests/support/test_host.h"

namespace taxdecl::check {
namespace {

// Builds members as text, puts one fault or trap into them and checks that reading in parts
// changes nothing in the outcome. report and attachment give a TDocument, a test alters its
// pieces, and Text joins them for Zip. ExpectSame then runs Check on the same zip in one pass and
// with several part sizes, comparing reasons and facts. PartCounts tells whether a member was
// judged from its parts or judged again, so a test can't pass merely because the parts were not
// used. The checker reads rows and totals by member name, so the names here matter.
constexpr const char* kReport = "TaxMLBd_BDA0610135.xml";
constexpr const char* kAttachment = "TaxMLBd_kjbgbfjxxcj_v1.0.xml";

// Each row of a report has one element for each of these, and the tail one total for each, named
// by hj.
const char* const kAmounts[] = {"sre",    "mssdje",   "ylbxje",     "yilbxje",    "sybxje", "zfgjjje",
                                "ccyzje", "yxkcdfye", "sqkcxmqtje", "sqkcxmjehj", "jcfye",  "zykcdjze",
                                "ynssde", "ynse",     "jmse",       "yingkjse",   "ykjse",  "ybtse"};

// A member as the host writes it: rows between a head and a tail, each row
// on a line of its own.
struct TDocument {
    std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    // The list's start tag is kept apart from the head so that a fault can change it alone, as the
    // one that declares a namespace prefix there does.
    std::string head, listTag;
    std::vector<std::string> rows;
    std::string tail;

    std::string Text() const {
        std::string text = declaration + head + listTag;
        // One line break after each row ties row numbers to line numbers. In a report, four lines
        // come before the rows, so row n stands on line n + 4; the reasons expected below count on
        // that.
        for (const auto& r : rows) text += r + "\r\n";
        return text + tail;
    }
};

std::string hj(const char* amount) {
    std::string name = amount;
    // Turns ybtse into hjYbtse. The arithmetic needs a lower-case ASCII first letter, which each
    // entry of kAmounts has.
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return "hj" + name;
}

// Makes a report that passes as it stands: the totals in the tail are worked out from the same
// formula as the rows. With unified set, the head's two flags are 1 and the rows carry the serials
// 200, 201 and 202 in turn; otherwise the serials are empty.
TDocument report(int rows, bool unified = false) {
    TDocument d;
    d.head =
        "<taxML xsi:type=\"kjgrsdsbgbYwbw\" bbh=\"v1.1\" xmlns=\"http://www.taxauthority.example/dataspec/\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"> <kjgrsdsbgbBzds>\r\n  "
        "<head><kjywrdjxh>1011</kjywrdjxh>"
        "<skssqq>2026-11-01</skssqq><cztfbz>" +
        std::string(unified ? "1" : "0") + "</cztfbz><sftfdwsb>" + (unified ? "1" : "0") + "</sftfdwsb><tfdwdjxh>" +
        (unified ? "1011" : "") + "</tfdwdjxh></head>\r\n  <body>\r\n   ";
    d.listTag = "<kjgrsdsbgbs>";
    for (int i = 0; i < rows; ++i) {
        std::string r = "<kjgrsdsbgbMx><xh>" + std::to_string(i + 1) + "</xh><nsrxm>韩刚</nsrxm><btfdwdjxh>" +
                        (unified ? "20" + std::to_string(i % 3) : "") + "</btfdwdjxh><bz></bz>";
        // All amounts of a row are equal, from 0.25 to 6.25 in a cycle of seven rows, so one sum
        // serves for every total.
        for (const char* a : kAmounts) r += std::string("<") + a + ">" + std::to_string(i % 7) + ".25</" + a + ">";
        d.rows.push_back(r + "</kjgrsdsbgbMx>");
    }
    long sum = 0;
    // Summed in whole hundredths, so no rounding creeps in. Twelve rows give 31 * 100 + 12 * 25 =
    // 3400, written as 34.00; without the padding zero below it would come out as 34.0.
    for (int i = 0; i < rows; ++i) sum += (i % 7) * 100 + 25;
    std::string totals = std::to_string(sum / 100) + "." + (sum % 100 < 10 ? "0" : "") + std::to_string(sum % 100);
    d.tail = "   </kjgrsdsbgbs>\r\n   <kjgrsdsbgbHj>";
    for (const char* a : kAmounts) d.tail += "<" + hj(a) + ">" + totals + "</" + hj(a) + ">";
    d.tail += "</kjgrsdsbgbHj>\r\n  </body>\r\n </kjgrsdsbgbBzds></taxML>";
    return d;
}

// The second layout: no amounts or totals, shorter rows, and a line break after the list's start
// tag. Its rows hold the same xh and empty bz elements as a report's, which the shared faults
// replace.
TDocument attachment(int rows) {
    TDocument d;
    d.head =
        "<taxML xsi:type=\"kjgrsdsbgbFjxxcjYwbw\" xmlns=\"http://www.taxauthority.example/dataspec/\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">  <kjgrsdsbgbFjxx>    <head/>    <body>      ";
    d.listTag = "<kjgrsdsbgbFjxxLb>\r\n";
    for (int i = 0; i < rows; ++i)
        d.rows.push_back("<kjgrsdsbgbFjxxMx>  <xh>" + std::to_string(i + 1) +
                         "</xh>  <sygs></sygs>  <grgpqqxqsr>    <qqxqlxDm></qqxqlxDm>    <gpsl></gpsl></grgpqqxqsr>  "
                         "<bz></bz></kjgrsdsbgbFjxxMx>");
    d.tail = "      </kjgrsdsbgbFjxxLb>    </body>  </kjgrsdsbgbFjxx></taxML>";
    return d;
}

// Replaces the first what in text (which must hold it).
void replace(std::string& text, const std::string& what, const std::string& with) {
    size_t at = text.find(what);
    // A failed ASSERT leaves only this helper, not the test calling it. The test is marked failed
    // and goes on with the text unchanged.
    ASSERT_NE(at, std::string::npos) << what;
    text.replace(at, what.size(), with);
}

class MemberPartsTest : public ::testing::Test {
protected:
    std::string Zip(const std::vector<std::pair<std::string, std::string>>& members) {
        std::vector<std::string> paths;
        for (const auto& [name, text] : members) {
            paths.push_back(dir_.Path() + name);
            std::ofstream(paths.back(), std::ios::binary) << text;
        }
        std::string error, zip = dir_.Path() + "archive.zip";
        // EXPECT rather than ASSERT, because a function that returns a value can't use ASSERT.
        EXPECT_TRUE(host::ZipFiles(paths, zip, host::TZipForm::Business, error)) << error;
        std::ifstream in(zip, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    struct TVerdict {
        std::vector<std::string> reasons;
        TDeclarationFacts facts;
    };
    static TVerdict Check(const std::string& zip, bool inParts, size_t partBytes, bool lines) {
        TArchiveLimits limits;
        limits.memberLines = lines;
        // With 0 a member of any size is read in parts; no member reaches UINT64_MAX, so that
        // value forces the single pass used as the yardstick.
        limits.splitFrom = inParts ? 0 : UINT64_MAX;
        limits.partBytes = partBytes;
        TVerdict v;
        CheckBusinessArchive(zip, limits, v.reasons, &v.facts);
        return v;
    }
    // The member checked in parts of each size and in one pass: the same
    // reasons and facts. Gives the one-pass reasons.
    std::vector<std::string> ExpectSame(const std::string& what, const std::string& name, const std::string& text,
                                        const std::vector<size_t>& partSizes) {
        const std::string zip = Zip({{name, text}});
        std::vector<std::string> first;
        // Both settings of memberLines are compared, but only the one-pass reasons with it on are
        // returned, since callers match line numbers in them. Each part size thus causes two runs
        // in parts.
        for (bool lines : {true, false}) {
            const TVerdict whole = Check(zip, false, 0, lines);
            if (lines) first = whole.reasons;
            for (size_t partBytes : partSizes) {
                const TVerdict parts = Check(zip, true, partBytes, lines);
                EXPECT_EQ(parts.reasons, whole.reasons) << what << ", parts of " << partBytes;
                EXPECT_EQ(parts.facts.taxDue, whole.facts.taxDue) << what;
                EXPECT_EQ(parts.facts.periodStart, whole.facts.periodStart) << what;
                EXPECT_EQ(parts.facts.members, whole.facts.members) << what;
                EXPECT_EQ(parts.facts.unifiedPayer, whole.facts.unifiedPayer) << what;
                EXPECT_EQ(parts.facts.unifiedRows, whole.facts.unifiedRows) << what;
                EXPECT_EQ(parts.facts.unifiedTax, whole.facts.unifiedTax) << what;
            }
        }
        return first;
    }

    test::TTempDir dir_;
};

struct TFault {
    // The row given to apply counts from 0. A fault that concerns the document as a whole ignores
    // it. The accepted flag is the verdict of one pass, not a promise that the parts alone could
    // settle it.
    const char* what;
    bool accepted;  // the whole member passes
    std::function<void(TDocument&, size_t row)> apply;
};

// Faults and traps put into row k (or around it), for both layouts.
std::vector<TFault> faults(const std::string& rowName, const std::string& listName) {
    // The table's functions run after this call has returned, when the parameters and these
    // strings are gone, so they capture copies.
    const std::string rowEnd = "</" + rowName + ">", rowStart = "<" + rowName + ">";
    // Works once for each row, as the empty bz element is used up by the replacement.
    auto inRow = [](TDocument& d, size_t k, const std::string& text) { replace(d.rows[k], "<bz></bz>", text); };
    return {
        {"no fault", true, [](TDocument&, size_t) {}},
        {"unclosed element", false, [](TDocument& d, size_t k) { replace(d.rows[k], "</xh>", ""); }},
        {"row end and start in a comment", true,
         [=](TDocument& d, size_t k) { inRow(d, k, "<!-- " + rowEnd + " " + rowStart + " -->"); }},
        {"row end and start in CDATA", true,
         [=](TDocument& d, size_t k) { inRow(d, k, "<bz><![CDATA[" + rowEnd + "\r\n" + rowStart + "]]></bz>"); }},
        {"row end and start in an instruction", true,
         [=](TDocument& d, size_t k) { inRow(d, k, "<?note " + rowEnd + " " + rowStart + " ?>"); }},
        {"row end and start in an attribute value", false,
         [=](TDocument& d, size_t k) { inRow(d, k, "<bz a=\"" + rowEnd + " " + rowStart + "\"/>"); }},
        {"a '>' in an attribute value", true, [=](TDocument& d, size_t k) { inRow(d, k, "<bz a=\"x>y\"/>"); }},
        {"a row again in a comment after it", true,
         [=](TDocument& d, size_t k) { d.rows[k] += "\r\n<!--" + d.rows[k] + "\r\n" + d.rows[k] + "-->"; }},
        {"an unterminated comment", false, [=](TDocument& d, size_t k) { d.rows[k] += "<!--"; }},
        {"a row inside a row", true, [=](TDocument& d, size_t k) { inRow(d, k, rowStart + "<xh>0</xh>" + rowEnd); }},
        {"row list closed and opened again", true,
         [=](TDocument& d, size_t k) { d.rows[k] += "</" + listName + "><" + listName + ">"; }},
        {"row list opened again without its namespace", false,
         [=](TDocument& d, size_t k) {
             // The row after next: a part may begin with it, framed by the
             // first list's start tag.
             const size_t j = std::min(k, d.rows.size() - 3);
             // The prefix p is declared on the first list only. Row 0 may use it; the list opened
             // again after row j does not declare it, so its use in row j + 2 must be refused.
             // With 12 rows j is at most 9, which keeps row j + 2 inside the document and apart
             // from row 0.
             replace(d.listTag, "<" + listName, "<" + listName + " xmlns:p=\"urn:p\"");
             inRow(d, 0, "<p:bz/>");
             d.rows[j] += "</" + listName + "><" + listName + ">";
             inRow(d, j + 2, "<p:bz/>");
         }},
        {"an undeclared prefix", false, [=](TDocument& d, size_t k) { inRow(d, k, "<q:bz/>"); }},
        {"an end tag with a blank", true,
         [=](TDocument& d, size_t k) { replace(d.rows[k], rowEnd, "</" + rowName + " >"); }},
        {"a control character", false, [=](TDocument& d, size_t k) { inRow(d, k, "<bz>a\x01</bz>"); }},
        {"an undefined entity", false, [=](TDocument& d, size_t k) { inRow(d, k, "<bz>&nbsp;</bz>"); }},
        {"a CDATA end in text", false, [=](TDocument& d, size_t k) { inRow(d, k, "<bz>]]></bz>"); }},
        {"too many attributes", false,
         [=](TDocument& d, size_t k) {
             std::string tag = "<bz";
             // The names a0 to a299 differ, so the tag breaks no rule on repeated attributes and
             // is refused for their number alone.
             for (int i = 0; i < 300; ++i) tag += " a" + std::to_string(i) + "=\"\"";
             inRow(d, k, tag + "/>");
         }},
        {"too deep", false,
         [=](TDocument& d, size_t k) {
             std::string open, close;
             // Each element opened is closed again, which leaves the depth as the only thing to
             // refuse.
             for (int i = 0; i < 260; ++i) {
                 open += "<d>";
                 close += "</d>";
             }
             inRow(d, k, open + close);
         }},
        {"a document type", false, [](TDocument& d, size_t) { d.declaration += "<!DOCTYPE taxML>"; }},
        {"content after the root", false, [](TDocument& d, size_t) { d.tail += "<x/>"; }},
        {"another encoding", true, [](TDocument& d, size_t) { replace(d.declaration, "UTF-8", "ISO-8859-1"); }},
        {"no declaration", true, [](TDocument& d, size_t) { d.declaration.clear(); }},
        {"rows cut short by the end", false, [](TDocument& d, size_t) { d.tail.clear(); }},
    };
}

TEST_F(MemberPartsTest, FaultsAtAndNearPartBoundariesReadAsInOnePass) {
    // Rows of about 600 (report) and 150 (attachment) bytes; parts of a few
    // rows put boundaries before, on and after each fault.
    const int rows = 12;
    for (const bool isReport : {true, false}) {
        const std::string name = isReport ? kReport : kAttachment;
        const auto table =
            isReport ? faults("kjgrsdsbgbMx", "kjgrsdsbgbs") : faults("kjgrsdsbgbFjxxMx", "kjgrsdsbgbFjxxLb");
        for (const auto& fault : table) {
            // The first two rows, one in the middle and the last two, so that faults also lie next
            // to the list's start and end tags.
            for (size_t k : {size_t{0}, size_t{1}, size_t{5}, size_t{10}, size_t{11}}) {
                TDocument d = isReport ? report(rows) : attachment(rows);
                fault.apply(d, k);
                const std::string what = name + ": " + fault.what + " in row " + std::to_string(k + 1);
                // The counters run on through the whole process, so only differences from here on
                // mean anything.
                const auto before = PartCounts();
                // Part sizes run from 1 byte, less than any row, to 100000, more than the whole
                // document. Five sizes with two settings of memberLines make the 10 runs counted
                // below.
                auto reasons = ExpectSame(what, name, d.Text(), {1, 200, 700, 1500, 100000});
                EXPECT_EQ(reasons.empty(), fault.accepted) << what << ": " << (reasons.empty() ? "" : reasons[0]);
                // Every run in parts was one (10 of them): judged from the
                // parts when it passed, judged again otherwise.
                const auto after = PartCounts();
                EXPECT_EQ(after.fromParts + after.again - before.fromParts - before.again, 10u) << what;
                if (std::string(fault.what) == "no fault") {
                    // The sum above would also hold if each run fell back to a second judging. A
                    // document without a fault must be settled by its parts in all 10 runs.
                    EXPECT_EQ(after.fromParts - before.fromParts, 10u) << what;
                }
            }
        }
    }
}

TEST_F(MemberPartsTest, FindingsOfTheRowsAndTotalsReadAsInOnePass) {
    struct TCase {
        const char* what;
        std::function<void(TDocument&)> apply;
        const char* reason;  // the start of the first reason
    } cases[] = {
        {"an amount in row 7", [](TDocument& d) { replace(d.rows[6], "<sre>6.25</sre>", "<sre>6.2x</sre>"); },
         "业务报文[TaxMLBd_BDA0610135.xml]第11行：第7条明细的sre不是金额：6.2x"},
        {"a total", [](TDocument& d) { replace(d.tail, "<hjYbtse>", "<hjYbtse>1"); },
         "业务报文[TaxMLBd_BDA0610135.xml]第18行：合计hjYbtse为"},
        {"a missing total",
         [](TDocument& d) {
             replace(d.tail, "<hjSre>", "<hjSre2>");
             // The end tag is renamed along with the start tag, so the document stays well-formed
             // and the finding is the missing total, not a parse error.
             replace(d.tail, "</hjSre>", "</hjSre2>");
         },
         "业务报文[TaxMLBd_BDA0610135.xml]第18行：缺少合计hjSre"},
        {"a row dropped", [](TDocument& d) { d.rows.erase(d.rows.begin() + 3); },
         "业务报文[TaxMLBd_BDA0610135.xml]第17行：合计hjSre为"},
        {"an agent serial in a normal package",
         [](TDocument& d) { replace(d.rows[9], "<btfdwdjxh>", "<btfdwdjxh>77"); },
         "业务报文[TaxMLBd_BDA0610135.xml]：非财政统发申报的明细第10行有btfdwdjxh[77]"},
    };
    for (const auto& c : cases) {
        TDocument d = report(12);
        c.apply(d);
        auto reasons = ExpectSame(c.what, kReport, d.Text(), {1, 300, 900, 2000});
        ASSERT_FALSE(reasons.empty()) << c.what;
        EXPECT_EQ(reasons[0].rfind(c.reason, 0), 0u) << c.what << ": " << reasons[0];
    }
    // A unified package: the rows and tax per agent come out the same.
    TDocument unified = report(12, true);
    ExpectSame("unified", kReport, unified.Text(), {1, 300, 900});
    // Parts of 300 bytes are smaller than a row, so the counts for each serial must be gathered
    // across parts. Twelve rows over three serials make four each; 200 is in rows 1, 4, 7 and 10.
    const auto v = Check(Zip({{kReport, unified.Text()}}), true, 300, true);
    EXPECT_EQ(v.facts.unifiedRows.size(), 3u);
    EXPECT_EQ(v.facts.unifiedRows.at("200"), 4);
}

TEST_F(MemberPartsTest, ALargeMemberIsJudgedFromItsParts) {
    // Past the default size from which a member is read in parts.
    TDocument d = report(36000);
    const std::string good = d.Text();
    ASSERT_GT(good.size(), size_t{16} << 20);
    replace(d.rows[15321], "<ynse>5.25</ynse>", "<ynse>5.25.</ynse>");
    const std::string bad = d.Text();
    const std::string zip = Zip({{kReport, good}, {"other.xml", "<a/>"}});
    const std::string badZip = Zip({{kReport, bad}, {"other.xml", "<a/>"}});
    TArchiveLimits limits, oneByOne;
    limits.memberLines = oneByOne.memberLines = true;
    // The only difference between the two limits; the first keeps the default size for splitting,
    // which the other tests override.
    oneByOne.splitFrom = UINT64_MAX;

    auto before = PartCounts();
    std::vector<std::string> reasons, expected;
    TDeclarationFacts facts, expectedFacts;
    CheckBusinessArchive(zip, limits, reasons, &facts);
    EXPECT_TRUE(reasons.empty()) << reasons[0];
    // One more, not two: other.xml is far too small to be read in parts.
    EXPECT_EQ(PartCounts().fromParts, before.fromParts + 1);
    CheckBusinessArchive(zip, oneByOne, expected, &expectedFacts);
    EXPECT_EQ(facts.taxDue, expectedFacts.taxDue);
    // Two empty values would be equal as well, so the comparison above needs this.
    EXPECT_FALSE(facts.taxDue.empty());
    EXPECT_EQ(facts.periodStart, "2026-11-01");

    before = PartCounts();
    reasons.clear();
    expected.clear();
    CheckBusinessArchive(badZip, limits, reasons);
    // A fault found in a part leads to the member being judged again, and the reasons must then be
    // those of the single pass.
    EXPECT_EQ(PartCounts().again, before.again + 1);
    CheckBusinessArchive(badZip, oneByOne, expected);
    EXPECT_EQ(reasons, expected);
    ASSERT_EQ(reasons.size(), 1u);
    EXPECT_EQ(reasons[0], "业务报文[TaxMLBd_BDA0610135.xml]第15326行：第15322条明细的ynse不是金额：5.25.");
}

}  // namespace
}  // namespace taxdecl::check
