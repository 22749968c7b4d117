// The AmendDeclareConfig binding over the XML tree.
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "config/f_AmendDeclareConfig.h"
#include "tests/support/test_host.h"

namespace taxdecl::test {
namespace {

// Checks that AmendDeclareConfig XML can be read, built and loaded through its typed nodes: a root
// holds Tables entries and these hold Table items. Parsed text, newly built trees and files on
// disk go through the same accessors, and the nodes are views on one shared document. This sample
// mixes in a comment, an Other and a Note element, so that indexes and counts show whether foreign
// elements are skipped.
constexpr const char* kConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<AmendDeclareConfig>
  <!-- other elements are not entries -->
  <Tables BBLB="SB0603">
    <Table NAME="ZCGZXJMXB" DISPLAY="正常工资薪金所得明细表" BKTABLE="BK_ZCGZXJMXB" CBBZ=""/>
    <Other NAME="X"/>
    <Table NAME="JMXX" DISPLAY="&lt;减免&amp;&gt;" BKTABLE="BK_JMXX" CBBZ="False"/>
  </Tables>
  <Note/>
  <Tables BBLB="SB0611"/>
</AmendDeclareConfig>)";

TEST(AmendDeclareConfigTest, ReadsEntriesAndTablesInDocumentOrder) {
    auto root = ParseAmendDeclareConfig(kConfig);
    // Note stands between the two Tables elements and must not take an index, so SB0611 is entry
    // 1.
    ASSERT_EQ(root->Count(), 2);
    auto first = root->GetTables(0);
    EXPECT_EQ(first->GetBBLB(), "SB0603");
    ASSERT_EQ(first->Count(), 2);
    auto wages = first->GetTable(0);
    EXPECT_EQ(wages->GetNAME(), "ZCGZXJMXB");
    EXPECT_EQ(wages->GetDISPLAY(), "正常工资薪金所得明细表");
    EXPECT_EQ(wages->GetBKTABLE(), "BK_ZCGZXJMXB");
    EXPECT_EQ(wages->GetCBBZ(), "");
    // Index 1 is JMXX because Other is passed over. Its DISPLAY comes back with the character
    // references decoded.
    EXPECT_EQ(first->GetTable(1)->GetDISPLAY(), "<减免&>");
    EXPECT_EQ(first->GetTable(1)->GetCBBZ(), "False");
    EXPECT_EQ(root->GetTables(1)->GetBBLB(), "SB0611");
    EXPECT_EQ(root->GetTables(1)->Count(), 0);
    EXPECT_THROW(root->GetTables(2), std::out_of_range);
    EXPECT_THROW(first->GetTable(-1), std::out_of_range);
    // Insert accepts positions up to the count. With two items, 2 would append and 3 is already
    // outside.
    EXPECT_THROW(first->Insert(3), std::out_of_range);
}

TEST(AmendDeclareConfigTest, OnlyFalseInAnyCaseSwitchesThePartitionOff) {
    // The text is compared whole, without trimming: \"FALSE \" with a trailing blank still means
    // partitioned, and so do \"0\" and \"NO\".
    struct Case {
        const char* cbbz;
        bool partitioned;
    } cases[] = {{"FALSE", false}, {"false", false}, {"FaLsE", false}, {"", true},
                 {"0", true},      {"TRUE", true},   {"FALSE ", true}, {"NO", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cbbz);
        EXPECT_EQ(TablePartitioned(c.cbbz), c.partitioned);
    }
    // A missing attribute reads as empty text: partitioned.
    auto root =
        ParseAmendDeclareConfig("<AmendDeclareConfig><Tables><Table NAME=\"A\"/></Tables></AmendDeclareConfig>");
    EXPECT_TRUE(TablePartitioned(root->GetTables(0)->GetTable(0)->GetCBBZ()));
    EXPECT_EQ(root->GetTables(0)->GetBBLB(), "");
}

TEST(AmendDeclareConfigTest, WritersAddAndInsertKeepOrder) {
    auto root = NewAmendDeclareConfig();
    EXPECT_EQ(root->Count(), 0);
    root->Add()->SetBBLB("B");
    // Goes in front of B, giving A, B. Position 2 then equals the count, so the next insert
    // appends C.
    root->Insert(0)->SetBBLB("A");
    auto c = root->Insert(2);
    c->SetBBLB("C");
    ASSERT_EQ(root->Count(), 3);
    EXPECT_EQ(root->GetTables(0)->GetBBLB(), "A");
    EXPECT_EQ(root->GetTables(1)->GetBBLB(), "B");
    EXPECT_EQ(root->GetTables(2)->GetBBLB(), "C");
    auto t2 = c->Add();
    t2->SetNAME("T2");
    // T1 is created after T2 but has to come out first.
    auto t1 = c->Insert(0);
    t1->SetNAME("T1");
    t1->SetDISPLAY("显示");
    t1->SetBKTABLE("BK_T1");
    t1->SetCBBZ("FALSE");
    // Fetches the entry anew instead of using c, to show that the values were written to the tree
    // and not kept in the node object.
    auto again = root->GetTables(2);
    ASSERT_EQ(again->Count(), 2);
    EXPECT_EQ(again->GetTable(0)->GetNAME(), "T1");
    EXPECT_EQ(again->GetTable(0)->GetDISPLAY(), "显示");
    EXPECT_EQ(again->GetTable(0)->GetBKTABLE(), "BK_T1");
    EXPECT_EQ(again->GetTable(0)->GetCBBZ(), "FALSE");
    EXPECT_EQ(again->GetTable(1)->GetNAME(), "T2");
}

TEST(AmendDeclareConfigTest, InterfacesAnswerTheirGuidsAndNodesKeepTheDocument) {
    // The identifiers are pinned as text, so a changed digit in a declaration fails here.
    EXPECT_EQ(IXMLAmendDeclareConfigType::IID.ToString(), "{48CF3099-A518-4786-807D-598B2CB7C519}");
    EXPECT_EQ(IXMLTablesType::IID.ToString(), "{3AE9B5F7-85C1-4AB5-9EDB-232293D27DF9}");
    EXPECT_EQ(IXMLTableType::IID.ToString(), "{0E20F380-41E2-4309-BF1D-057F523ECC07}");
    // Declared outside the block so that it outlives root and the nodes in between. The read after
    // the block works only if the item itself keeps the document alive.
    ComPtr<IXMLTableType> table;
    {
        auto root = ParseAmendDeclareConfig(kConfig);
        EXPECT_TRUE(root.As<IXMLAmendDeclareConfigType>());
        EXPECT_TRUE(root->GetTables(0).As<IXMLTablesType>());
        // A Tables node must not answer for the interface of its items.
        EXPECT_FALSE(root->GetTables(0).As<IXMLTableType>());
        table = root->GetTables(0)->GetTable(1);
    }
    EXPECT_EQ(table->GetNAME(), "JMXX");
}

TEST(AmendDeclareConfigTest, LoadsFromAFileAndRefusesWhatItMustNotRead) {
    TTempDir dir;
    // Returns the path so that a file can be written inside the case table. The stream is closed
    // when the lambda returns, so the text is complete on disk before a loader opens it; binary
    // mode keeps the bytes as given.
    auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream out(dir.Path() + name, std::ios::binary);
        out << text;
        return dir.Path() + name;
    };
    EXPECT_EQ(LoadAmendDeclareConfig(write("ok.xml", kConfig))->Count(), 2);
    // The file really exists, so a parser that followed the external entity would find the text
    // and could carry it into a value or a message.
    std::string secret = write("secret.txt", "TOP-SECRET");
    // why is a part of the expected message: the general parse error, the name of the root that
    // was wanted, or DOCTYPE. The last case is well-formed and its entity is never used, yet the
    // declaration alone is enough for a refusal.
    struct Case {
        const char* name;
        std::string path;
        const char* why;
    } cases[] = {
        {"no file", dir.Path() + "none.xml", "解析配置文件出错"},
        {"not well-formed", write("bad.xml", "<AmendDeclareConfig><Tables></AmendDeclareConfig>"), "解析配置文件出错"},
        {"wrong root", write("root.xml", "<GenReportDatas/>"), "AmendDeclareConfig"},
        {"namespaced root", write("ns.xml", "<AmendDeclareConfig xmlns=\"urn:x\"/>"), "AmendDeclareConfig"},
        {"external entity",
         write("xxe.xml", "<!DOCTYPE AmendDeclareConfig [<!ENTITY s SYSTEM \"file://" + secret +
                              "\">]><AmendDeclareConfig><Tables BBLB=\"&s;\"/></AmendDeclareConfig>"),
         "解析配置文件出错"},
        {"internal entity",
         write("ent.xml", "<!DOCTYPE AmendDeclareConfig [<!ENTITY a \"aaaa\">]><AmendDeclareConfig/>"), "DOCTYPE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            LoadAmendDeclareConfig(c.path);
            // Reached when the load did not throw. It records the failure and lets the remaining
            // cases run.
            ADD_FAILURE() << "loaded";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
            // The message is checked as well, because parser errors can quote the input.
            EXPECT_EQ(std::string(e.what()).find("TOP-SECRET"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace taxdecl::test
