/*
 * Checks that the registration form and the pre-registration request come out the same whether the
 * taxpayers are read in blocks or as a whole list, and that a database fault leaves no trace. The
 * shared fixture inserts five taxpayers, and WriteBoth runs the two generator calls and compares
 * their files with golden ones. Two wrapper managers forward to the real one and count whole-list
 * reads; a test registers one with the host factory, from where TaxNsrManager() hands it out. The
 * fault tests swap the host's database for a failing one and put the real one back before they
 * look at the results.
 */
#include <filesystem>

#include "frame/f_TaxNsrBlockIntf.h"
#include "host/db/f_FaultDB.h"
#include "host/taxnsr/f_TaxNsrManager.h"
#include "tests/reportfile/nsr/nsr_fixture.h"

namespace taxdecl::test {
namespace {

// The host's taxpayer manager without its block reads, as a host of the
// earlier kind has it.
class TWholeListsOnly final : public TInterfaced<ITaxNsrManager> {
public:
    explicit TWholeListsOnly(ComPtr<ITaxNsrManager> real) : real_(std::move(real)) {}
    ComPtr<IErrorInfo> GetErrorInfo() override { return real_->GetErrorInfo(); }
    ComPtr<ITaxNsrList> NewTaxNsrList() override { return real_->NewTaxNsrList(); }
    ComPtr<ITaxNsrList> GetAllTaxNsr() override {
        // Both whole-list methods raise the same counter, so a test sees how many full reads
        // happened whichever of the two was used.
        ++wholeLists;
        return real_->GetAllTaxNsr();
    }
    ComPtr<ITaxNsr> FindTaxNsr(const std::string& nsrid) override { return real_->FindTaxNsr(nsrid); }
    ComPtr<ITaxNsrList> GetAllCompanyTaxNsr() override {
        ++wholeLists;
        return real_->GetAllCompanyTaxNsr();
    }
    int32_t TakeDeclareNumber(const std::string& wysbh) override { return real_->TakeDeclareNumber(wysbh); }
    int32_t AcceptDeclareNumber(const std::string& wysbh, int32_t arg) override {
        return real_->AcceptDeclareNumber(wysbh, arg);
    }
    int32_t UpdateNSRSBH(const std::string& zzlx, const std::string& zzhm, const std::string& nsrsbh) override {
        return real_->UpdateNSRSBH(zzlx, zzhm, nsrsbh);
    }
    int32_t TakeDeclareNumberOf(const std::string& wysbh, const std::vector<std::string>& nsrids) override {
        return real_->TakeDeclareNumberOf(wysbh, nsrids);
    }

    // Public so that a test can reset it between rounds and read it afterwards.
    int wholeLists = 0;

private:
    ComPtr<ITaxNsrManager> real_;
};

// The taxpayers of the layout test (nsr_files_test.cpp): 1, 2 and 5 need
// registering and are in the report, 3 needs it but is not, 4 is in it
// without needing it.
class RegistrationReadsTest : public NsrFilesTest {
protected:
    // The base set-up has to run first: it fixes the clock and inserts agent 1, whom these rows
    // refer to by KJYWRID 1.
    void SetUp() override {
        NsrFilesTest::SetUp();
        Exec(
            "INSERT INTO NSRJCXXZB (KJYWRID, NSRID, XM, ZZLX, ZZHM, NSRSBH, GJ, SFJWRY, LXDH, DJBZ, XBDM, "
            "GRGBTZE, SFGD, SFCJLSGL, RQBZ, LHSJ, YJLJSJ, RZQX, JNZW, JWZW, ZFD, GDDHHM, EMAIL, JCJZDZ, GZDW, "
            "RZQXQ, RZQXZ, YJLJDD, JWZFGGBDQ) VALUES "
            "(1, 1, ' 张三 ', '201', '330106199001011234', '330106199001011234', '156', 0, '13800000001', 1, 1, "
            "1234.5, 1, 1, 1, '2025-03-01', '2027-02-28', 24, 3, 2, 0, ' 0571-8888 ', 'a&b@example.com', "
            "'西湖区文三路1号', '示例公司', '2025-03-01', '2027-02-28', '杭州', '156'),"
            "(1, 2, 'John Smith', '208', 'P1234567', '', '840', 1, '', 1, -1, 0, 0, 0, 0, '2025-01-01', "
            "'2025-12-31', 0, 0, 3, 5, '', '', '', '', '', '', '', ''),"
            "(1, 3, '李四', '201', '330106198502021111', '330106198502021111', '156', 0, '', 1, 2, 0, 0, 0, 0, "
            "'', '', 0, 0, 0, 0, '', '', '', '', '', '', '', ''),"
            "(1, 4, '王五', '208', 'P7654321', '', '840', 1, '', 0, 1, 0, 0, 0, 0, '', '', 0, 0, 0, 0, '', '', "
            "'', '', '', '', '', ''),"
            "(1, 5, '张𠀀', '233', 'F330106', '', '392', 1, '', 1, 2, 0, 0, 0, 0, '', '', 0, 1, 0, 0, '', '', "
            "'', '', '', '', '', '')");
    }
    // Gives one string of "id:number " pairs in id order, with a space after the last pair too.
    // COALESCE makes a number that was not set yet read like one cleared to '', so the same
    // expected text fits both.
    std::string Numbers() {
        auto q =
            host_.Host().DB()->NewQuery("SELECT NSRID || ':' || COALESCE(DJWYSBH, '') FROM NSRJCXXZB ORDER BY NSRID");
        EXPECT_TRUE(q->Open());
        std::string out;
        for (; !q->Eof(); q->Next()) out += q->AsString(0) + " ";
        return out;
    }
    // Both files of agent 1's declaration, then the person list the
    // package's later files are handed.
    void WriteBoth(std::vector<int>* listCount = nullptr) {
        // Taxpayer 3 is left out of the main report on purpose; the lists and files below depend
        // on that.
        auto g = Generator({"1", "2", "4", "5"});
        // The form goes first because the file list is compared in the order of writing. A failing
        // ASSERT leaves only this helper, not the calling test, so the caller's own checks still
        // run.
        ASSERT_EQ(g->GenerateRptNSRJCXX(nullptr), 0) << g->GetErrorInfo()->GetErrorMsg();
        ASSERT_EQ(g->GenerateRptNSRYDJ(nullptr), 0) << g->GetErrorInfo()->GetErrorMsg();
        EXPECT_EQ(ReadFile(WorkFile("TaxMLBd_BDA0610416.xml")), NsrFixture("registration.xml"));
        EXPECT_EQ(ReadFile(WorkFile("TaxML_I_DKDJ_ZRRXX_Request.xml")), NsrFixture("preregistration.xml"));
        EXPECT_EQ(g->FileList(), (std::vector<std::string>{WorkFile("TaxMLBd_BDA0610416.xml"),
                                                           WorkFile("TaxML_I_DKDJ_ZRRXX_Request.xml")}));
        ASSERT_NE(g->UsedItems(), nullptr);
        // Pushed only once everything above has passed its ASSERTs. A caller that expects exactly
        // one entry therefore also notices when this helper stopped early.
        if (listCount) listCount->push_back(g->UsedItems()->Count());
    }
    // Ends in a space because Numbers() adds one after each pair. Taxpayer 4 has DJBZ 0 and so
    // keeps an empty number.
    static constexpr const char* Marked = "1:20261205103015000001 2:20261205103015000001 3: 4: 5:20261205103015000001 ";
};

TEST_F(RegistrationReadsTest, BlockReadsWriteTheSameFilesAndMarksAtEveryBlockSize) {
    // Makes sure the default manager offers block reads; otherwise the loop would exercise the
    // whole-list route and prove nothing about blocks.
    ASSERT_TRUE(TaxNsrManager().As<ITaxNsrBlocks>());
    // The small thresholds put block boundaries at different places among the few persons, while
    // 1000 is more than the whole form has lines, so that it fits in one block.
    for (const char* lines : {"1", "2", "3", "1000"}) {
        SCOPED_TRACE(lines);
        SetSetting("FlushThreshold", lines);
        // Clears the marks of the previous round; without this, a round that marked nobody would
        // still pass on the old numbers.
        Exec("UPDATE NSRJCXXZB SET DJWYSBH = ''");
        std::vector<int> listCount;
        WriteBoth(&listCount);
        EXPECT_EQ(Numbers(), Marked);
        // One entry of 5: the list covers all of the agent's taxpayers, including number 3, who is
        // not in the main report.
        EXPECT_EQ(listCount, std::vector<int>{5});
    }
}

TEST_F(RegistrationReadsTest, AHostWithoutBlockReadsIsServedByItsWholeLists) {
    auto plain = MakeCom<TWholeListsOnly>(MakeCom<host::TTaxNsrManager>(host_.Host().Global()));
    // The lambda holds a reference to the wrapper and returns that same object each time, so the
    // generator and the test share one counter.
    host_.Host().Factory()->RegisterHostClass(
        ITaxNsrManager::IID, [plain] { return ComPtr<IInterface>(static_cast<ITaxNsrManager*>(plain.get())); });
    // The wrapper implements ITaxNsrManager alone, so asking it for the block interface yields
    // nothing. This is the condition that sends the generator to the whole lists.
    ASSERT_FALSE(TaxNsrManager().As<ITaxNsrBlocks>());
    for (const char* lines : {"2", "1000"}) {
        SCOPED_TRACE(lines);
        SetSetting("FlushThreshold", lines);
        Exec("UPDATE NSRJCXXZB SET DJWYSBH = ''");
        // Reset for each round, because the wrapper outlives the loop and would otherwise carry
        // the count over.
        plain->wholeLists = 0;
        WriteBoth();
        EXPECT_EQ(Numbers(), Marked);
        EXPECT_EQ(plain->wholeLists, 1) << "the request uses the form's list";
    }
}

TEST_F(RegistrationReadsTest, TheWholeListIsReadOnlyWhenALaterFileAsksForIt) {
    // Counted through a manager that still offers block reads.
    class TCounting final : public TInterfaced<ITaxNsrManager, ITaxNsrBlocks> {
    public:
        explicit TCounting(ComPtr<host::TTaxNsrManager> real) : real_(std::move(real)) {}
        ComPtr<IErrorInfo> GetErrorInfo() override { return real_->GetErrorInfo(); }
        ComPtr<ITaxNsrList> NewTaxNsrList() override { return real_->NewTaxNsrList(); }
        ComPtr<ITaxNsrList> GetAllTaxNsr() override {
            ++wholeLists;
            return real_->GetAllTaxNsr();
        }
        ComPtr<ITaxNsr> FindTaxNsr(const std::string& nsrid) override { return real_->FindTaxNsr(nsrid); }
        ComPtr<ITaxNsrList> GetAllCompanyTaxNsr() override {
            ++wholeLists;
            return real_->GetAllCompanyTaxNsr();
        }
        int32_t TakeDeclareNumber(const std::string& w) override { return real_->TakeDeclareNumber(w); }
        int32_t AcceptDeclareNumber(const std::string& w, int32_t a) override {
            return real_->AcceptDeclareNumber(w, a);
        }
        int32_t UpdateNSRSBH(const std::string& a, const std::string& b, const std::string& c) override {
            return real_->UpdateNSRSBH(a, b, c);
        }
        int32_t TakeDeclareNumberOf(const std::string& w, const std::vector<std::string>& ids) override {
            return real_->TakeDeclareNumberOf(w, ids);
        }
        ComPtr<ITaxNsrBlockReader> OpenRegistrations(bool all) override { return real_->OpenRegistrations(all); }
        ComPtr<ITaxNsrBlockReader> OpenRegistrationsOfTypes(bool all, const std::vector<std::string>& z) override {
            return real_->OpenRegistrationsOfTypes(all, z);
        }
        ComPtr<ITaxNsrBlockReader> OpenTaxNsrs(bool all) override { return real_->OpenTaxNsrs(all); }
        ComPtr<ITaxNsrNumbering> BeginDeclareNumber(const std::string& w) override {
            return real_->BeginDeclareNumber(w);
        }
        int wholeLists = 0;

    private:
        // Held as the concrete class, since the calls forwarded to it come from both interfaces.
        ComPtr<host::TTaxNsrManager> real_;
    };
    auto counting = MakeCom<TCounting>(MakeCom<host::TTaxNsrManager>(host_.Host().Global()));
    host_.Host().Factory()->RegisterHostClass(
        ITaxNsrManager::IID, [counting] { return ComPtr<IInterface>(static_cast<ITaxNsrManager*>(counting.get())); });
    auto g = Generator({"1", "2", "4", "5"});
    ASSERT_EQ(g->GenerateRptNSRJCXX(nullptr), 0) << g->GetErrorInfo()->GetErrorMsg();
    ASSERT_EQ(g->GenerateRptNSRYDJ(nullptr), 0) << g->GetErrorInfo()->GetErrorMsg();
    // Has to be checked before the first UsedItems() call, as that is what triggers the whole-list
    // read.
    EXPECT_EQ(counting->wholeLists, 0);
    ASSERT_NE(g->UsedItems(), nullptr);
    EXPECT_EQ(g->UsedItems()->Count(), 5);
    // Items count from 0, so index 4 is the fifth taxpayer.
    EXPECT_EQ(g->UsedItems()->Item(4)->GetNSRID(), "5");
    // UsedItems() was called three times above, yet the list was read once: the first result is
    // kept.
    EXPECT_EQ(counting->wholeLists, 1);
}

TEST_F(RegistrationReadsTest, AFailureToNumberPartWayGivesNobodyTheNumberAndListsNoFile) {
    // One line to a block, so taxpayers 1 and 2 are marked by separate statements and the second
    // can fail after the first has succeeded.
    SetSetting("FlushThreshold", "1");
    // Built before the database is swapped, so that nothing done while preparing the record counts
    // towards the plan's statement number.
    auto g = Generator({"1", "2", "4", "5"});
    host::TFaultPlan plan;
    plan.failExecuteAt = 2;  // the second block's taxpayer
    auto real = host_.Host().DB();
    host_.Host().ReplaceDB(host::MakeFaultDB(real, &plan));
    EXPECT_EQ(g->GenerateRptNSRJCXX(nullptr), -1);
    // The real database goes back before the checks, so that Numbers() reads through it and not
    // through the failing one.
    host_.Host().ReplaceDB(real);
    // Proves that the fault was really hit; the -1 alone could have had another cause.
    EXPECT_EQ(plan.injected, 1);
    EXPECT_NE(g->GetErrorInfo()->GetErrorMsg().find("injected fault"), std::string::npos)
        << g->GetErrorInfo()->GetErrorMsg();
    // Taxpayer 1's update had already gone through when the second failed, so an empty number here
    // means that it was rolled back.
    EXPECT_EQ(Numbers(), "1: 2: 3: 4: 5: ");
    EXPECT_TRUE(g->FileList().empty());
    EXPECT_FALSE(std::filesystem::exists(WorkFile("TaxMLBd_BDA0610416.xml")));
    // A depth of 0 shows that the failed run left no transaction open on the connection.
    EXPECT_EQ(real->TransactionDepth(), 0);
}

TEST_F(RegistrationReadsTest, AFailedReadOfTheTaxpayersFailsTheFile) {
    // The form's read is its first query; the request's follows the read
    // of the document types to pre-register.
    struct TCase {
        const char* method;
        int64_t failOpenAt;
    };
    for (const TCase& c : {TCase{"GenerateRptNSRJCXX", 1}, TCase{"GenerateRptNSRYDJ", 2}}) {
        const std::string method = c.method;
        SCOPED_TRACE(method);
        auto g = Generator({"1", "2", "4", "5"});
        // A new plan for each case, so that injected starts from zero and the open count is that
        // of this method alone.
        host::TFaultPlan plan;
        plan.failOpenAt = c.failOpenAt;
        auto real = host_.Host().DB();
        host_.Host().ReplaceDB(host::MakeFaultDB(real, &plan));
        const bool form = method == "GenerateRptNSRJCXX";
        EXPECT_EQ(form ? g->GenerateRptNSRJCXX(nullptr) : g->GenerateRptNSRYDJ(nullptr), -1);
        host_.Host().ReplaceDB(real);
        EXPECT_EQ(plan.injected, 1);
        EXPECT_NE(g->GetErrorInfo()->GetErrorMsg().find("injected fault"), std::string::npos)
            << g->GetErrorInfo()->GetErrorMsg();
        EXPECT_TRUE(g->FileList().empty());
        // Holds in both rounds, since the failed form of the first round leaves no marks for the
        // second to find.
        EXPECT_EQ(Numbers(), "1: 2: 3: 4: 5: ");
        EXPECT_EQ(real->TransactionDepth(), 0);
    }
}

}  // namespace
}  // namespace taxdecl::test
