// The GenReportDataConfig binding over the XML tree.
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "config/f_GenReportDataConfig.h"
#include "tests/support/test_host.h"

namespace taxdecl::test {
namespace {

// Checks the GenReportDatas binding from both sides: reading entries and their fields from XML,
// and building the same structure through setters. Root, entry and field nodes all work on one
// document, so order, index limits and lifetime are tested across the three levels. The file
// loader is tested last, with the documents it has to turn down. In this sample the second entry
// lacks attributes on purpose and foreign elements stand between the real ones.
constexpr const char* kTwoEntries = R"(<?xml version="1.0" encoding="UTF-8"?>
<GenReportDatas>
  <!-- comments and other elements are not entries -->
  <GenReportData TABLE="ZCGZXJMXB" DISPLAY="正常工资薪金所得明细表" SBTABLE="KJSDSBGB">
    <GenReportDataField NAME="KJYWRID" TOFIELD="KJYWRID"/>
    <Other NAME="X" TOFIELD="Y"/>
    <GenReportDataField NAME="SRE * 2" TOFIELD="SRE"/>
  </GenReportData>
  <Note/>
  <GenReportData TABLE="NTBCB">
    <GenReportDataField NAME="&lt;a&amp;b&gt;"/>
  </GenReportData>
</GenReportDatas>)";

TEST(GenReportDataConfigTest, ReadsEntriesAndFieldsInDocumentOrder) {
    auto root = ParseGenReportDatas(kTwoEntries);
    ASSERT_EQ(root->Count(), 2);
    auto first = root->GetGenReportData(0);
    EXPECT_EQ(first->GetTABLE(), "ZCGZXJMXB");
    EXPECT_EQ(first->GetDISPLAY(), "正常工资薪金所得明细表");
    EXPECT_EQ(first->GetSBTABLE(), "KJSDSBGB");
    // Other carries NAME and TOFIELD like a real field, so the element name must decide and not
    // the attributes.
    ASSERT_EQ(first->Count(), 2);
    EXPECT_EQ(first->GetGenReportDataField(0)->GetNAME(), "KJYWRID");
    // NAME may hold an expression; the binding hands it over as plain text, blanks included.
    EXPECT_EQ(first->GetGenReportDataField(1)->GetNAME(), "SRE * 2");
    EXPECT_EQ(first->GetGenReportDataField(1)->GetTOFIELD(), "SRE");

    // Missing attributes read as empty text; character references decoded.
    auto second = root->GetGenReportData(1);
    EXPECT_EQ(second->GetDISPLAY(), "");
    EXPECT_EQ(second->GetSBTABLE(), "");
    EXPECT_EQ(second->GetGenReportDataField(0)->GetNAME(), "<a&b>");
    EXPECT_EQ(second->GetGenReportDataField(0)->GetTOFIELD(), "");
}

TEST(GenReportDataConfigTest, IndexOutsideTheItemsThrows) {
    auto root = ParseGenReportDatas(kTwoEntries);
    EXPECT_THROW(root->GetGenReportData(2), std::out_of_range);
    // A negative index has to be caught as well, not just one past the end.
    EXPECT_THROW(root->GetGenReportData(-1), std::out_of_range);
    EXPECT_THROW(root->GetGenReportData(0)->GetGenReportDataField(2), std::out_of_range);
    // With two entries the highest insert position is 2, which appends.
    EXPECT_THROW(root->Insert(3), std::out_of_range);
}

TEST(GenReportDataConfigTest, WritersAddAndInsertKeepOrder) {
    auto root = NewGenReportDatas();
    EXPECT_EQ(root->Count(), 0);
    auto b = root->Add();
    b->SetTABLE("B");
    // Moves B from index 0 to 1. The variable b must go on meaning the same entry, which the
    // writes through it further down rely on.
    auto a = root->Insert(0);
    a->SetTABLE("A");
    auto c = root->Insert(2);  // at the end
    c->SetTABLE("C");
    ASSERT_EQ(root->Count(), 3);
    EXPECT_EQ(root->GetGenReportData(0)->GetTABLE(), "A");
    EXPECT_EQ(root->GetGenReportData(1)->GetTABLE(), "B");
    EXPECT_EQ(root->GetGenReportData(2)->GetTABLE(), "C");

    b->SetDISPLAY("显示");
    b->SetSBTABLE("KJSDSBGB");
    // N2 is added first and N1 then inserted before it, so the order read back differs from the
    // order of creation.
    auto f2 = b->Add();
    f2->SetNAME("N2");
    auto f1 = b->Insert(0);
    f1->SetNAME("N1");
    f1->SetTOFIELD("T1");
    // Read through a new node at index 1: this shows both that the setters reached the tree and
    // that b still pointed to the moved entry.
    auto again = root->GetGenReportData(1);
    EXPECT_EQ(again->GetDISPLAY(), "显示");
    EXPECT_EQ(again->GetSBTABLE(), "KJSDSBGB");
    ASSERT_EQ(again->Count(), 2);
    EXPECT_EQ(again->GetGenReportDataField(0)->GetNAME(), "N1");
    EXPECT_EQ(again->GetGenReportDataField(0)->GetTOFIELD(), "T1");
    EXPECT_EQ(again->GetGenReportDataField(1)->GetNAME(), "N2");
}

TEST(GenReportDataConfigTest, NodesKeepTheDocumentAlive) {
    // Lives longer than the root and entry nodes it was reached through, which are gone when the
    // block ends. The field alone must hold on to the document for the last read to work.
    ComPtr<IXMLGenReportDataFieldType> field;
    {
        auto root = ParseGenReportDatas(kTwoEntries);
        field = root->GetGenReportData(0)->GetGenReportDataField(1);
    }
    EXPECT_EQ(field->GetNAME(), "SRE * 2");
}

TEST(GenReportDataConfigTest, InterfacesAnswerTheirGuids) {
    auto root = ParseGenReportDatas(kTwoEntries);
    // Fixed text, so that an accidental edit of an identifier is noticed.
    EXPECT_EQ(IXMLGenReportDatasType::IID.ToString(), "{B6F47D04-D3C9-4A1D-907D-93CC2178E907}");
    EXPECT_EQ(IXMLGenReportDataType::IID.ToString(), "{5DE953AD-EDFD-404A-9534-B5AA6561BF4B}");
    EXPECT_EQ(IXMLGenReportDataFieldType::IID.ToString(), "{AE2D9F06-FBBD-4F1B-93F5-A6574231928C}");
    EXPECT_TRUE(root.As<IXMLGenReportDatasType>());
    EXPECT_TRUE(root->GetGenReportData(0).As<IXMLGenReportDataType>());
    // An entry answers for its own interface but not for that of the root.
    EXPECT_FALSE(root->GetGenReportData(0).As<IXMLGenReportDatasType>());
}

TEST(GenReportDataConfigTest, LoadsFromAFileAndRefusesWhatItMustNotRead) {
    TTempDir dir;
    // Writes the bytes unchanged and gives back the path. The stream closes on return, before the
    // loader opens the file.
    auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream out(dir.Path() + name, std::ios::binary);
        out << text;
        return dir.Path() + name;
    };
    // A root without entries is a valid configuration with count 0. A file of zero bytes, by
    // contrast, is a parse error in the table below.
    auto empty = LoadGenReportDatas(write("empty.xml", "<GenReportDatas/>"));
    EXPECT_EQ(empty->Count(), 0);
    EXPECT_EQ(LoadGenReportDatas(write("two.xml", kTwoEntries))->Count(), 2);

    // A real file with a known text, so that following an external entity would leave a trace that
    // can be searched for.
    std::string secret = write("secret.txt", "TOP-SECRET");
    // The two external entity cases fail at different points. XML forbids such a reference inside
    // an attribute value, so the parser itself reports an error. In element content it is
    // well-formed, and the refusal comes from the DOCTYPE check, as it does for the unused
    // internal entity.
    struct Case {
        const char* name;
        std::string path;
        const char* why;
    } cases[] = {
        {"no file", dir.Path() + "none.xml", "解析配置文件出错"},
        {"empty file", write("zero.xml", ""), "解析配置文件出错"},
        {"not well-formed", write("bad.xml", "<GenReportDatas><GenReportData></GenReportDatas>"), "解析配置文件出错"},
        {"wrong root", write("root.xml", "<GenReportData TABLE=\"A\"/>"), "GenReportDatas"},
        {"namespaced root", write("ns.xml", "<GenReportDatas xmlns=\"urn:x\"/>"), "GenReportDatas"},
        {"external entity",
         write("xxe.xml", "<!DOCTYPE GenReportDatas [<!ENTITY s SYSTEM \"file://" + secret +
                              "\">]><GenReportDatas><GenReportData TABLE=\"&s;\"/></GenReportDatas>"),
         "解析配置文件出错"},
        {"external entity in content",
         write("xxe2.xml", "<!DOCTYPE GenReportDatas [<!ENTITY s SYSTEM \"file://" + secret +
                               "\">]><GenReportDatas>&s;<GenReportData TABLE=\"A\"/></GenReportDatas>"),
         "DOCTYPE"},
        {"internal entity", write("ent.xml", "<!DOCTYPE GenReportDatas [<!ENTITY a \"aaaa\">]><GenReportDatas/>"),
         "DOCTYPE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            LoadGenReportDatas(c.path);
            // No exception means the file was accepted; the failure is noted and the loop goes on
            // to the next case.
            ADD_FAILURE() << "loaded";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
            // Guards against an error message that repeats the content of the referenced file.
            EXPECT_EQ(std::string(e.what()).find("TOP-SECRET"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace taxdecl::test
