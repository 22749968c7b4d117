// The annual business file, the per-taxpayer document and the batch
// envelope, read back the way the authority reads them.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "annual/f_12WGenerateReportFile.h"
#include "annual/f_12WSupport.h"
#include "reportfile/f_Base64.h"
#include "tests/annual/annual_fixture.h"

namespace taxdecl::test {
namespace {

using annual::TGenerateReportFile;

// The text content of a parsed document's first element named name.
struct TParsed {
    xmlDocPtr doc = nullptr;
    explicit TParsed(const std::string& text) {
        // No recovery option is given, so malformed text yields a null doc instead of a partial
        // tree; the other flags forbid network access and silence parser messages.
        doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "t.xml", nullptr,
                            XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    }
    // The tree is released here, so nodes returned by Find are valid only while this object lives.
    ~TParsed() {
        if (doc) xmlFreeDoc(doc);
    }
    bool Ok() const { return doc != nullptr; }
    // Searches depth first in document order: a node, then its children, then its next sibling.
    // When a name occurs at several levels, the one whose start tag comes first wins.
    static xmlNodePtr Find(xmlNodePtr n, const std::string& name) {
        for (; n; n = n->next) {
            if (n->type == XML_ELEMENT_NODE && name == reinterpret_cast<const char*>(n->name)) return n;
            if (auto found = Find(n->children, name)) return found;
        }
        return nullptr;
    }
    std::string Text(const std::string& name) const {
        xmlNodePtr n = Find(xmlDocGetRootElement(doc), name);
        // A visible marker rather than an empty string, so a comparison tells an absent element
        // from an empty one. A document that failed to parse ends here too, as its root is null.
        if (!n) return "<missing " + name + ">";
        // The returned text is a fresh copy with entities and CDATA resolved, which the caller
        // must release with xmlFree.
        xmlChar* c = xmlNodeGetContent(n);
        std::string out = c ? reinterpret_cast<const char*>(c) : "";
        xmlFree(c);
        return out;
    }
    // The element names under name, in order.
    std::vector<std::string> Children(const std::string& name) const {
        std::vector<std::string> out;
        xmlNodePtr n = Find(xmlDocGetRootElement(doc), name);
        // Looks at direct children only and skips the whitespace text nodes between them, so the
        // sizes checked below count elements.
        for (xmlNodePtr c = n ? n->children : nullptr; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE) out.emplace_back(reinterpret_cast<const char*>(c->name));
        return out;
    }
};

// Per-taxpayer documents of an envelope body, split at the top-level
// "</service>".
std::vector<std::string> SplitDocuments(const std::string& body) {
    std::vector<std::string> out;
    size_t from = 0, pos;
    while ((pos = body.find("</service>", from)) != std::string::npos) {
        // The 10 is the length of "</service>", kept as part of each document; text after the last
        // closing tag is dropped.
        out.push_back(body.substr(from, pos + 10 - from));
        from = pos + 10;
    }
    return out;
}

// Turns fixture reports into documents and parses them back one layer at a time, so that escaping
// is checked at every level of nesting.
class GeneratorTest : public AnnualTest {};

TEST_F(GeneratorTest, BusinessFileMatchesItsGoldenFile) {
    auto r = Report(7, 150000);
    r->zw = "3";
    // The markup characters in these fields must be escaped in the file and come back unchanged
    // when it is parsed.
    r->jydwNsrmc = "A&B<公司>";
    r->lxdh = "138<0>";
    r->zzhm = "1101&01";
    // Only two amounts of item 08 are set: v[2] comes back as cczlsdSdehj, where 1234.5 is written
    // 1234.50, and v[9] as cczlsdYtse, which keeps its minus sign.
    auto lease = MakeCom<TMemIncome>();
    lease->v[2] = *Currency::Parse("1234.5");
    lease->v[9] = *Currency::Parse("-12.34");
    lease->bz = "租金<押金>&";
    r->items["08"] = lease;
    r->totals->bz = "合计&";
    std::string stem;
    std::string doc = annual::BusinessDocument(r.get(), manager_.get(), "20270301090000000", stem);
    // The document number 1101&01 loses its ampersand in the stem and becomes 110101.
    EXPECT_EQ(stem, "TaxMLBd_BDA0610009_201_110101_20270301090000000");
    // Compares every byte, so a change in layout, order or spacing also requires a new golden
    // file.
    EXPECT_EQ(doc, ReadAll(std::string(TAXDECL_SOURCE_DIR) + "/tests/fixtures/annual/business.xml"));
    TParsed parsed(doc);
    ASSERT_TRUE(parsed.Ok());
    EXPECT_EQ(parsed.Children("head").size(), 34u);
    // 13 times 11 plus 11 makes 154 elements, which catches an added or dropped field that the
    // text checks below don't name.
    EXPECT_EQ(parsed.Children("body").size(), 13u * 11 + 11);
    // The report's zw of 3 is not copied as it stands: the file carries code 9 and its name.
    EXPECT_EQ(parsed.Text("zw1Dm"), "9");
    EXPECT_EQ(parsed.Text("zw1Mc"), "普通");
    EXPECT_EQ(parsed.Text("jydwNsrmc"), "A&B<公司>");
    EXPECT_EQ(parsed.Text("cczlsdSdehj"), "1234.50");
    EXPECT_EQ(parsed.Text("cczlsdYtse"), "-12.34");
    // An item that was given no amount is still written, as 0.00.
    EXPECT_EQ(parsed.Text("qtsdSdehj"), "0.00");
    EXPECT_EQ(parsed.Text("cczlsdBz"), "租金<押金>&");
    EXPECT_EQ(parsed.Text("jbrxm"), "李&四");
    EXPECT_EQ(parsed.Text("slswjgMc"), "西湖区税务局<一分局>");
}

TEST_F(GeneratorTest, FileStemKeepsOnlyNameCharacters) {
    // ASCII letters, digits, hyphen and underscore survive; dots, slashes, spaces and Chinese
    // characters are dropped, so ../../etc/passwd cannot name another directory.
    const std::pair<const char*, const char*> cases[] = {
        {"../../etc/passwd", "etcpasswd"}, {"A-1_b", "A-1_b"}, {"a b\\c/d", "abcd"}, {"证件123", "123"}};
    for (auto [in, out] : cases) EXPECT_EQ(annual::StemComponent(in), out) << in;
}

TEST_F(GeneratorTest, EnvelopeCarriesEveryDocumentWellFormed) {
    auto a = Report(1, 130000), b = Report(2, 200000);
    // The sequence ]]> would end a CDATA section early if it were copied into the body as it is.
    b->jydwNsrmc = "甲&乙]]>公司";
    auto list = ListOf({a, b});
    TGenerateReportFile generator;
    std::string path;
    ASSERT_EQ(generator.DoGenerateReportFile("BATCH01", 0, list.get(), path, nullptr), 0)
        << generator.GetErrorInfo()->GetErrorMsg();
    EXPECT_EQ(path.rfind(AnnualDir() + "Proxy_Dec_technic_file_", 0), 0u) << path;
    TParsed envelope(ReadAll(path));
    ASSERT_TRUE(envelope.Ok());
    EXPECT_EQ(envelope.Text("tran_seq"), "BATCH01");
    EXPECT_NE(ReadAll(path).find("<name>jywysbhs</name>  <value>" + a->wysbh + "," + b->wysbh + "</value>"),
              std::string::npos);
    // Reading the body removes the outer CDATA. Each document then holds a request in its own
    // body, and that request's ywbw is a Base64 zip with the business file inside.
    auto docs = SplitDocuments(envelope.Text("body"));
    ASSERT_EQ(docs.size(), 2u);
    for (size_t i = 0; i < docs.size(); ++i) {
        // An XML declaration is legal only at the very start of a document, so not even a space
        // may precede it.
        EXPECT_EQ(docs[i].rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>", 0), 0u);
        TParsed doc(docs[i]);
        ASSERT_TRUE(doc.Ok()) << docs[i];
        TParsed request(doc.Text("body"));
        ASSERT_TRUE(request.Ok()) << doc.Text("body");
        EXPECT_EQ(request.Text("jywysbh"), list->items[i]->GetWYSBH());
        EXPECT_EQ(request.Text("yzpzzlDm"), "BDA0610009");
        auto zip = Base64Decode(request.Text("ywbw"));
        ASSERT_TRUE(zip);
        std::string zipPath = host_.Dir() + "member" + std::to_string(i) + ".zip", extracted;
        std::ofstream(zipPath, std::ios::binary) << *zip;
        std::string into = host_.Dir() + "x" + std::to_string(i) + "/";
        std::filesystem::create_directories(into);
        ASSERT_TRUE(HostBaseFuncs()->ExtractZip(zipPath, into, extracted));
        // ExtractZip reports its files separated by line ends, and the first one is taken. Without
        // a carriage return, find gives npos and substr keeps the whole string.
        std::string member = extracted.substr(0, extracted.find('\r'));
        EXPECT_EQ(std::filesystem::path(member).filename().string().rfind("TaxMLBd_BDA0610009_201_", 0), 0u);
        TParsed business(ReadAll(member));
        ASSERT_TRUE(business.Ok());
        // For the second report this shows that 甲&乙]]>公司 passed through every layer intact.
        EXPECT_EQ(business.Text("jydwNsrmc"), list->items[i]->GetJYDWNSRMC());
        EXPECT_EQ(doc.Text("head").find("dlfw") != std::string::npos, true);
    }
}

TEST_F(GeneratorTest, EmptyListGivesAnEmptyBody) {
    auto list = MakeCom<TMemList>();
    TGenerateReportFile generator;
    std::string path;
    // An empty list is no error for the generator; it still writes an envelope, with an empty body
    // and an empty number list.
    ASSERT_EQ(generator.DoGenerateReportFile("B", 0, list.get(), path, nullptr), 0);
    std::string text = ReadAll(path);
    EXPECT_NE(text.find("<body><![CDATA[]]></body>"), std::string::npos);
    EXPECT_NE(text.find("<name>jywysbhs</name>  <value></value>"), std::string::npos);
}

TEST_F(GeneratorTest, AFailingTaxpayerLeavesNoEnvelope) {
    auto a = Report(1, 130000);
    auto list = ListOf({a});
    // Removes one dictionary entry the business file depends on, so generation fails while working
    // on the taxpayer.
    Exec("DELETE FROM DM_TDDM WHERE ZD = 'NDSDXM' AND JS = 'qtsd'");
    TGenerateReportFile generator;
    std::string path;
    EXPECT_EQ(generator.DoGenerateReportFile("B", 0, list.get(), path, nullptr), -1);
    EXPECT_EQ(generator.GetErrorInfo()->GetErrorCode(), ErrCodeException);
    EXPECT_EQ(generator.GetErrorInfo()->GetErrorMsg(),
              "[TGenerateReportFile.GenBusReportFile]编码字典中没有年所得项目[qtsd]。");
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
}

}  // namespace
}  // namespace taxdecl::test
