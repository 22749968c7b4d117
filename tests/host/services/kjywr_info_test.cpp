/*
 * Stores agents in the KJYWRXX table and reads them back through TKjywrInfoManager, one by one, as
 * a list and as the current agent. The fixture puts a settings store and a manager over one
 * database, because the choice of current agent is a setting while the agents are rows. Failures
 * come back as -1, a null or invalid agent or an empty list. The reason is in the manager's error
 * record, or in the error text when the free function AddKjywr is called directly.
 */
#include "host/agent/f_KjywrInfo.h"

#include "host/config/f_SysConfig.h"
#include "tests/host/services/services_fixture.h"

namespace taxdecl::host::testing {
namespace {

class KjywrTest : public DatabaseTest {
protected:
    void SetUp() override {
        // db_ must be open before config_ is built, and config_ must exist before the manager that
        // takes it.
        DatabaseTest::SetUp();
        config_ = MakeCom<TSysConfig>(db_);
        manager_ = MakeCom<TKjywrInfoManager>(db_, config_);
    }
    int32_t Add(std::map<std::string, std::string> values) {
        std::string error;
        int32_t id = AddKjywr(db_.get(), values, error);
        // Not an ASSERT, since the method returns a value: after a failed add the test goes on
        // with the id that AddKjywr returned, and the error text is in the report.
        EXPECT_GT(id, 0) << error;
        return id;
    }
    std::vector<int32_t> AllIds() {
        std::vector<int32_t> ids;
        auto list = manager_->GetAllKjywr();
        // Follows the order of the list itself without sorting, so that a test can compare the
        // order too.
        for (int32_t i = 0; i < list->Count(); ++i) ids.push_back(list->Item(i)->GetKJYWRID());
        return ids;
    }

    ComPtr<TSysConfig> config_;
    ComPtr<TKjywrInfoManager> manager_;
};

TEST_F(KjywrTest, AddedAgentReadsBackByColumnName) {
    // The column names are given in mixed case on purpose, and the quotes in LXR must survive the
    // trip into the database and back.
    int32_t id = Add({{"KJYWRMC", "示例科技有限公司"},
                      {"nsrsbh", "91110000MA00000001"},
                      {"Djxh", "10111100000000000001"},
                      {"SWJGDM", "11101000000"},
                      {"LXR", "O'Neil \"Li\""},
                      {"GSGBZE", "1000000.5"},
                      {"BMKG", "1"}});
    auto agent = manager_->FindKjywr(id);
    ASSERT_TRUE(agent) << manager_->GetErrorInfo()->GetErrorMsg();
    EXPECT_TRUE(agent->IsValid());
    EXPECT_EQ(agent->GetKJYWRID(), id);
    EXPECT_EQ(agent->GetKJYWRMC(), "示例科技有限公司");
    EXPECT_EQ(agent->GetNSRSBH(), "91110000MA00000001");
    EXPECT_EQ(agent->GetDJXH(), "10111100000000000001");
    EXPECT_EQ(agent->GetSWJGDM(), "11101000000");
    EXPECT_EQ(agent->GetValue("lxr"), "O'Neil \"Li\"");
    EXPECT_EQ(agent->GetValue("Lxr"), "O'Neil \"Li\"");
    EXPECT_EQ(agent->GetValue("BMKG"), "1");
    EXPECT_EQ(agent->GetValue("SWJGMC"), "");      // never given
    EXPECT_EQ(agent->GetValue("NOSUCHCOL"), "");  // not a column
    // An agent that is not there gives null but leaves the error code at 0, so callers can tell
    // "not found" from a failed query.
    EXPECT_FALSE(manager_->FindKjywr(id + 1));
    EXPECT_EQ(manager_->GetErrorInfo()->GetErrorCode(), 0);
}

TEST_F(KjywrTest, AddRejectsBadInputAndWritesNothing) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> values;
        const char* reason;
    } cases[] = {
        {"unknown column", {{"KJYWRMC", "A"}, {"NSRSBH", "1"}, {"KJYWRMC) VALUES ('x'); --", "v"}}, "unknown column"},
        {"name missing", {{"NSRSBH", "1"}}, "KJYWRMC"},
        {"number empty", {{"KJYWRMC", "A"}, {"NSRSBH", ""}}, "NSRSBH"},
        {"same column twice", {{"KJYWRMC", "A"}, {"kjywrmc", "B"}, {"NSRSBH", "1"}}, "twice"},
        {"real not a number", {{"KJYWRMC", "A"}, {"NSRSBH", "1"}, {"GSGBZE", "1e"}}, "GSGBZE"},
        {"integer not a number", {{"KJYWRMC", "A"}, {"NSRSBH", "1"}, {"BMKG", "yes"}}, "BMKG"},
        {"id not positive", {{"KJYWRMC", "A"}, {"NSRSBH", "1"}, {"KJYWRID", "0"}}, "KJYWRID"},
    };
    // Each input breaks one rule, and the error must contain a word that points to it, mostly the
    // column name. "1e" starts like a number but is not one as a whole, and "kjywrmc" collides
    // with "KJYWRMC" because names are compared without case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_EQ(AddKjywr(db_.get(), c.values, error), -1);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    // Counted once after the loop: a row left by any of the cases would show here.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM KJYWRXX"), 0);

    // A duplicate id fails in the database and keeps its reason.
    Add({{"KJYWRID", "4"}, {"KJYWRMC", "A"}, {"NSRSBH", "1"}});
    // Goes through the manager this time, because the free function has no error record to fill.
    EXPECT_EQ(manager_->AddKjywr({{"KJYWRID", "4"}, {"KJYWRMC", "B"}, {"NSRSBH", "2"}}), -1);
    EXPECT_EQ(manager_->GetErrorInfo()->GetErrorCode(), 1);
    EXPECT_FALSE(manager_->GetErrorInfo()->GetErrorMsg().empty());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM KJYWRXX"), 1);
}

TEST_F(KjywrTest, AllAgentsAreOrderedById) {
    EXPECT_EQ(manager_->GetAllKjywr()->Count(), 0);
    // Id 7 goes in before 3, so a list in order of insertion would give 7, 3, 8 and fail below.
    Add({{"KJYWRID", "7"}, {"KJYWRMC", "Seven"}, {"NSRSBH", "7"}});
    Add({{"KJYWRID", "3"}, {"KJYWRMC", "Three"}, {"NSRSBH", "3"}});
    int32_t next = Add({{"KJYWRMC", "Next"}, {"NSRSBH", "8"}});
    // The next free id is one above the highest, 7 + 1 = 8; the gap after 3 is not filled.
    EXPECT_EQ(next, 8);
    ASSERT_EQ(AllIds(), (std::vector<int32_t>{3, 7, 8}));
    auto list = manager_->GetAllKjywr();
    EXPECT_EQ(list->Item(1)->GetKJYWRMC(), "Seven");
    // Valid positions are 0 to 2 here; one past the end and a negative one both give null.
    EXPECT_FALSE(list->Item(3));
    EXPECT_FALSE(list->Item(-1));
}

TEST_F(KjywrTest, CurrentAgentFollowsTheSettingElseTheLowestId) {
    // With no agents at all the result is still an object, one that is not valid and has id 0 and
    // empty texts, so callers test IsValid() and not the pointer.
    auto none = manager_->GetCurrentKjywr();
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->IsValid());
    EXPECT_EQ(none->GetKJYWRID(), 0);
    EXPECT_EQ(none->GetKJYWRMC(), "");

    Add({{"KJYWRID", "7"}, {"KJYWRMC", "Seven"}, {"NSRSBH", "7"}});
    Add({{"KJYWRID", "3"}, {"KJYWRMC", "Three"}, {"NSRSBH", "3"}});
    struct Case {
        const char* setting;  // null: not stored
        int32_t expected;
    } cases[] = {{nullptr, 3}, {"0", 3}, {"7", 7}, {"3", 3}, {"99", 3}, {"abc", 3}, {"-7", 3}};
    // Only "7" and "3" name an existing agent. Zero, an unknown id, text that is no number and a
    // negative number all fall back to the lowest id, which is 3 although 7 was added first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "(unset)");
        ASSERT_EQ(c.setting ? config_->SetText("CurrentKJYWRID", c.setting) : config_->Unset("CurrentKJYWRID"), 0);
        auto current = manager_->GetCurrentKjywr();
        ASSERT_TRUE(current);
        EXPECT_TRUE(current->IsValid());
        EXPECT_EQ(current->GetKJYWRID(), c.expected);
    }

    // An id without a row is refused when it is set, while the loop above shows that the same id
    // already stored is tolerated when it is read.
    EXPECT_EQ(manager_->SetCurrentKjywr(99), -1);
    EXPECT_EQ(manager_->GetErrorInfo()->GetErrorCode(), 1);
    ASSERT_EQ(manager_->SetCurrentKjywr(7), 0);
    EXPECT_EQ(config_->GetText("CurrentKJYWRID", ""), "7");
    EXPECT_EQ(manager_->GetCurrentKjywr()->GetKJYWRMC(), "Seven");
}

TEST_F(KjywrTest, MissingTableIsReportedInTheErrorRecord) {
    // A second file name is needed because host.db already has its tables from SetUp.
    auto bareDb = OpenDB(false, "bare.db");
    auto manager = MakeCom<TKjywrInfoManager>(bareDb, MakeCom<TSysConfig>(bareDb));
    EXPECT_EQ(manager->GetAllKjywr()->Count(), 0);
    EXPECT_EQ(manager->GetErrorInfo()->GetErrorCode(), 1);
    EXPECT_FALSE(manager->GetErrorInfo()->GetErrorMsg().empty());
    // Without this the code 1 from the listing would still be there, and the last check would pass
    // even if GetCurrentKjywr() reported nothing.
    manager->GetErrorInfo()->Clear();
    EXPECT_FALSE(manager->GetCurrentKjywr()->IsValid());
    EXPECT_EQ(manager->GetErrorInfo()->GetErrorCode(), 1);
}

}  // namespace
}  // namespace taxdecl::host::testing
