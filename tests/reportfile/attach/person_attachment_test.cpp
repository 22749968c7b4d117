// The person attachment: one row per registered taxpayer of the month,
// numbered by the taxpayer's place in the registration list.
#include <gtest/gtest.h>

#include "tests/reportfile/attach/attach_fixture.h"

namespace taxdecl::test {
namespace {

// Four taxpayers in the registration list; the second has no row in the
// month's main report, so the third keeps number 3. The third's name is
// outside GBK (it travels as a placeholder and keeps its blank).
void AddPeople(AttachHost& h, TAttachGenerator& gen) {
    h.AddTaxNsr(1, "张三", "201", "110101199001011001");
    h.AddTaxNsr(2, "  李四  ", "201", "110101199002021002");
    h.AddTaxNsr(3, "张𠀀 ", "201", "110101199003031003");
    h.AddTaxNsr(4, "John Smith", "208", "E12345678", "840", 1);
    h.Exec("UPDATE NSRJCXXZB SET GH = 'G001', YZBM = '310000' WHERE NSRID = 1");
    h.Exec("UPDATE NSRJCXXZB SET GH = 'G004', YZBM = '100000' WHERE NSRID = 4");
    for (const char* id : {"1", "3", "4"}) gen.SetRow(id, "0101", 1);
    gen.SetTaxNsrs(TaxNsrManager()->GetAllTaxNsr());
}

TEST(PersonAttachment, RowsByteForByteWithAGapInTheNumbers) {
    for (size_t block : {size_t(1000), size_t(1)}) {
        SCOPED_TRACE(block);
        AttachHost h;
        auto gen = h.Generator();
        AddPeople(h, *gen);
        gen->SetBlockEntries(block);
        ASSERT_EQ(gen->GenerateRptZZRXXFJXX(nullptr), 0) << gen->ErrorMsg();
        EXPECT_EQ(ReadFile(h.PersonPath()), AttachFixture("person_attachment.xml"));
        EXPECT_EQ(gen->FileList(), std::vector<std::string>{h.PersonPath()});
    }
}

// The registration form read the host in blocks: the attachment reads the
// taxpayers in blocks too, numbered by their place in the whole list.
TEST(PersonAttachment, TheHostsBlockReadsGiveTheSameRows) {
    for (size_t block : {size_t(1000), size_t(2), size_t(1)}) {
        SCOPED_TRACE(block);
        AttachHost h;
        auto gen = h.Generator();
        AddPeople(h, *gen);
        gen->SetDeferredTaxNsrs(TaxNsrManager()->NewTaxNsrList());
        gen->SetBlockEntries(block);
        ASSERT_EQ(gen->GenerateRptZZRXXFJXX(nullptr), 0) << gen->ErrorMsg();
        EXPECT_EQ(ReadFile(h.PersonPath()), AttachFixture("person_attachment.xml"));
        EXPECT_EQ(gen->FileList(), std::vector<std::string>{h.PersonPath()});
    }
}

// Without a registration list of this run there is no file, only a log line.
TEST(PersonAttachment, NoRegistrationListGivesNoFile) {
    AttachHost h;
    auto gen = h.Generator();
    gen->SetRow("1", "0101", 1);
    ASSERT_FALSE(gen->HasTaxNsrs());
    EXPECT_EQ(gen->GenerateRptZZRXXFJXX(nullptr), 0);
    EXPECT_TRUE(gen->FileList().empty());
    EXPECT_FALSE(std::filesystem::exists(h.PersonPath()));
    auto errors = h.Scoped().Debugger().Texts(TRecordingDebugger::Error);
    EXPECT_NE(std::find(errors.begin(), errors.end(),
                        "TGenerateRptFileKJBGB.GenerateRptZZRXXFJXX异常：FDSBNsrItems = nil"),
              errors.end());
}

}  // namespace
}  // namespace taxdecl::test
