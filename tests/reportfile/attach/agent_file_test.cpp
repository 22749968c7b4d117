// The withholding-agent information file: GBK, attributes in their order,
// trimmed values, the identification number of ROW as stored, and the
// agent's indicator that switches it off.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "tests/reportfile/attach/attach_fixture.h"
#include "frame/f_Gbk.h"

namespace taxdecl::test {
namespace {

// Runs GenerateRptKJYWRXX against a prepared agent row and checks the result twice, as raw bytes
// against a fixture and then as parsed XML. DescribeAgent has to run before the generator, because
// the expected values come from that row. The file name carries the identification number and the
// clock's time down to the millisecond, here 2026-12-10 09:30:00.000, so the tests depend on the
// host's fixed clock. The second test varies the indicator column, then moves that clock to obtain
// a second file.
constexpr const char* kFileName = "SB_0601__91330100MA00000001__20261210093000000.XML";

// The blanks around the values and the ampersand in the name are deliberate: they show which
// attributes are trimmed and that the name is escaped in the XML.
void DescribeAgent(AttachHost& h) {
    h.Exec("UPDATE KJYWRXX SET NSRSBH = ' 91330100MA00000001 ', KJYWRMC = '  测试&扣缴单位', "
           "SWDJZH = '330100MA00000001 ', DZ = '杭州市西湖区文三路1号', YZBM = '310012', DH = '0571-88888888', "
           "EMAIL = ' tax@example.com', CWFZR = '周九', SWJGDM = '13301000000', GSGBZE = 1000000.5, SFSS = 1 "
           "WHERE KJYWRID = " + std::to_string(h.Kjywrid()));
}

std::vector<std::string> AttributeNames(xmlNode* node) {
    std::vector<std::string> names;
    for (xmlAttr* a = node->properties; a; a = a->next) names.emplace_back(reinterpret_cast<const char*>(a->name));
    return names;
}

// A missing attribute comes back as an empty string, just like an empty one. xmlGetProp returns an
// allocated copy, so the text is copied before xmlFree releases it.
std::string Attribute(xmlNode* node, const char* name) {
    xmlChar* v = xmlGetProp(node, BAD_CAST name);
    std::string out = v ? reinterpret_cast<const char*>(v) : "";
    xmlFree(v);
    return out;
}

TEST(AgentFile, GbkBytesAndAttributeOrder) {
    AttachHost h;
    DescribeAgent(h);
    auto gen = h.Generator();
    ASSERT_EQ(gen->GenerateRptKJYWRXX(nullptr), 0) << gen->ErrorMsg();
    const std::string path = h.WorkDir() + kFileName;
    EXPECT_EQ(gen->FileList(), std::vector<std::string>{path});
    const std::string bytes = ReadFile(path);
    // The fixture is kept as UTF-8 and converted here, so the comparison covers the encoded bytes.
    auto expected = Utf8ToGbk(AttachFixture("agent_information.xml"));
    ASSERT_TRUE(expected);
    EXPECT_EQ(bytes, *expected);

    // A reader takes it as GBK and finds the attributes in their order.
    xmlDoc* doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "agent.xml", nullptr, XML_PARSE_NONET);
    ASSERT_NE(doc, nullptr);
    // No encoding was passed to the parser, so this value comes from the file's own XML
    // declaration.
    EXPECT_STREQ(reinterpret_cast<const char*>(doc->encoding), "GBK");
    xmlNode* root = xmlDocGetRootElement(doc);
    ASSERT_STREQ(reinterpret_cast<const char*>(root->name), "DZSBB");
    xmlNode* group = xmlFirstElementChild(root);
    ASSERT_STREQ(reinterpret_cast<const char*>(group->name), "SB_KJYWRJBXX");
    xmlNode* head = xmlFirstElementChild(group);
    xmlNode* row = xmlNextElementSibling(head);
    ASSERT_STREQ(reinterpret_cast<const char*>(head->name), "BTXX");
    ASSERT_STREQ(reinterpret_cast<const char*>(row->name), "ROW");
    EXPECT_EQ(AttributeNames(head),
              (std::vector<std::string>{"KJYWRBM", "KJYWRMC", "SWDJZH", "FFYF", "SBRQ", "WJLX", "FILEVERSION"}));
    EXPECT_EQ(AttributeNames(row),
              (std::vector<std::string>{"KJYWRBM", "KJYWRMC", "KJYWRDZ", "YZBM", "LXDH", "DZXX", "CWFZR", "FRXM",
                                        "ZGSWJG", "SWDJZH", "HY", "JJLX", "GSGBZE", "SFSS"}));
    EXPECT_EQ(Attribute(head, "KJYWRMC"), "测试&扣缴单位");
    EXPECT_EQ(Attribute(row, "KJYWRMC"), "测试&扣缴单位");
    // Both attributes come from NSRSBH, stored with a blank on each side: BTXX gets it trimmed,
    // ROW keeps both blanks.
    EXPECT_EQ(Attribute(head, "KJYWRBM"), "91330100MA00000001");
    EXPECT_EQ(Attribute(row, "KJYWRBM"), " 91330100MA00000001 ");
    EXPECT_EQ(Attribute(row, "DZXX"), "tax@example.com");
    xmlFreeDoc(doc);
}

// Indicator 0 switches the file off; any other value writes it. Two runs
// in different milliseconds keep both files.
TEST(AgentFile, IndicatorAndRepeatedRuns) {
    // The text is pasted into the SQL unquoted, so "NULL" stores a real null, which still writes
    // the file.
    const std::pair<const char*, size_t> cases[] = {{"0", 0}, {"1", 1}, {"2", 1}, {"NULL", 1}};
    for (const auto& [indicator, files] : cases) {
        SCOPED_TRACE(indicator);
        AttachHost h;
        h.Exec(std::string("UPDATE KJYWRXX SET KJYWRXXBZ = ") + indicator);
        auto gen = h.Generator();
        EXPECT_EQ(gen->GenerateRptKJYWRXX(nullptr), 0) << gen->ErrorMsg();
        EXPECT_EQ(gen->FileList().size(), files);
    }
    AttachHost h;
    auto gen = h.Generator();
    ASSERT_EQ(gen->GenerateRptKJYWRXX(nullptr), 0);
    // One millisecond later the name ends in 001 instead of 000, so the second run does not
    // overwrite the first file.
    clock::SetFixedNow(TDateTime::FromParts(2026, 12, 10, 9, 30, 0, 1));
    ASSERT_EQ(gen->GenerateRptKJYWRXX(nullptr), 0);
    ASSERT_EQ(gen->FileList().size(), 2u);
    EXPECT_NE(gen->FileList()[0], gen->FileList()[1]);
    for (const auto& p : gen->FileList()) EXPECT_TRUE(std::filesystem::exists(p)) << p;
}

}  // namespace
}  // namespace taxdecl::test
