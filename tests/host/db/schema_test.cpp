// The versioned host schema: creation, idempotence, refusal of newer
// files, and a clean database after a failure at any step.
#include <gtest/gtest.h>

#include "tests/host/db/db_fixture.h"
#include "host/db/f_FaultDB.h"
#include "host/db/f_Schema.h"

namespace taxdecl::host::testing {
namespace {

const char* const Tables[] = {"SBZB",      "SBCXRZB", "KJSDSBGB", "XSGZRSDB", "TSHYGZXJB", "SHGXHLMXB",
                              "NSRJCXXZB", "ZCGZXJMXB", "QNYCXSR", "NTBCB",    "SBZFXX",    "KJYWRXX",
                              "XTPZ",      "DM_ZZLX", "DM_SDXM",  "DM_GJ",    "TBBGRZ",    "TZFSX"};

TEST_F(DBTest, SchemaIsCreatedOnceAndKeptOnReopen) {
    std::string error;
    EXPECT_EQ(SchemaVersion(db_.get()), 0);
    ASSERT_EQ(EnsureSchema(db_.get(), error), 0) << error;
    EXPECT_EQ(SchemaVersion(db_.get()), LatestSchemaVersion());
    EXPECT_GE(LatestSchemaVersion(), 1);
    std::string objects = Scalar("SELECT COUNT(*) FROM sqlite_schema");
    ASSERT_EQ(EnsureSchema(db_.get(), error), 0) << error;
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM sqlite_schema"), objects);
    db_ = Open();
    ASSERT_EQ(EnsureSchema(db_.get(), error), 0) << error;
    EXPECT_EQ(SchemaVersion(db_.get()), LatestSchemaVersion());
    for (const char* t : Tables) EXPECT_TRUE(db_->HasTable(t)) << t;
}

TEST_F(DBTest, SchemaHasTheColumnsTheLibraryNames) {
    std::string error;
    ASSERT_EQ(EnsureSchema(db_.get(), error), 0) << error;
    const std::pair<const char*, const char*> columns[] = {
        {"SBZB", "SBBZ"},        {"SBZB", "SBFKXX"},     {"SBZB", "WYSBH"},       {"SBZB", "SDXX"},
        {"SBZB", "YKKJE"},       {"SBCXRZB", "CXQWYSBH"}, {"SBCXRZB", "CXHWYSBH"}, {"KJSDSBGB", "SSKCS"},
        {"KJSDSBGB", "YSBSE"},   {"KJSDSBGB", "CBBZ"},   {"XSGZRSDB", "YZSFHJ"},  {"TSHYGZXJB", "YJSE"},
        {"SHGXHLMXB", "QYID"},   {"NSRJCXXZB", "SFJWRY"}, {"ZCGZXJMXB", "FTYFS"},  {"QNYCXSR", "QTSYJKBX"},
        {"NTBCB", "YXLZJZBL"},   {"NTBCB", "SJYNSE"},    {"SBZFXX", "QQID"},      {"KJYWRXX", "BMBH"},
        {"XTPZ", "PZZ"},         {"DM_SDXM", "SMDM"},    {"TBBGRZ", "BM"},        {"TZFSX", "FSSJ"},
    };
    for (const auto& [t, c] : columns) EXPECT_TRUE(db_->HasColumn(t, c)) << t << "." << c;

    // Defaults and the key of the declaration records.
    Exec("INSERT INTO KJYWRXX (KJYWRMC, NSRSBH) VALUES ('agent', '91000000000000000X')");
    EXPECT_EQ(Scalar("SELECT GSGBZE || '|' || BMKG || '|' || BMBH || '|' || SWJGDM FROM KJYWRXX"), "0.0|0||");
    Exec("INSERT INTO SBZB (KJYWRID, SDYF, BBLB, XZCS) VALUES (1, '202401', 'SB0603', 0)");
    auto dup = db_->NewCommand("INSERT INTO SBZB (KJYWRID, SDYF, BBLB, XZCS) VALUES (1, '202401', 'SB0603', 0)");
    EXPECT_FALSE(dup->Execute());
    // A detail table is a real table with its own row ids, not a copy.
    Exec("INSERT INTO QNYCXSR (KJYWRID, NSRID, SDYF) VALUES (1, 1, '202401')");
    EXPECT_EQ(Scalar("SELECT ID || '|' || SRE || '|' || CBBZ FROM QNYCXSR"), "1|0.0|0");
    // Void requests go with their record.
    Exec("INSERT INTO SBZFXX (SBZBID) SELECT ID FROM SBZB");
    Exec("DELETE FROM SBZB");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM SBZFXX"), "0");
}

TEST_F(DBTest, SchemaOfANewerProgramIsRefused) {
    Exec("PRAGMA user_version = 99");
    std::string error;
    EXPECT_EQ(EnsureSchema(db_.get(), error), -1);
    EXPECT_NE(error.find("99"), std::string::npos) << error;
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM sqlite_schema"), "0");
}

// A failing call inside a run of several steps undoes every step, the
// framing calls included (reading the version, starting, storing and
// committing); the run after the last call succeeds.
TEST_F(DBTest, SchemaFailureAcrossStepsLeavesTheFileUnchanged) {
    TFaultPlan plan;
    auto faulty = MakeFaultDB(db_, &plan);
    std::string error;
    plan.failCommitAt = 1;  // counts the calls of a whole run, then undoes it
    ASSERT_EQ(EnsureSchema(faulty.get(), error), -1);
    const int64_t calls = plan.calls;
    EXPECT_GT(calls, 20);
    for (int64_t n : {int64_t{1}, int64_t{2}, int64_t{3}, calls / 2, calls - 1, calls}) {
        plan = TFaultPlan{};
        plan.failAnyCallAt = n;
        error.clear();
        EXPECT_EQ(EnsureSchema(faulty.get(), error), -1) << "n=" << n;
        ASSERT_EQ(plan.injected, 1) << "n=" << n;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(db_->TransactionDepth(), 0) << "n=" << n;
        ASSERT_EQ(SchemaVersion(db_.get()), 0) << "n=" << n;
        ASSERT_EQ(Scalar("SELECT COUNT(*) FROM sqlite_schema"), "0") << "n=" << n;
    }
    plan = TFaultPlan{};
    plan.failAnyCallAt = calls + 1;
    ASSERT_EQ(EnsureSchema(faulty.get(), error), 0) << error;
    EXPECT_EQ(plan.injected, 0);  // the run went past the last call
    EXPECT_EQ(SchemaVersion(db_.get()), LatestSchemaVersion());
    EXPECT_TRUE(db_->HasTable("SBZB"));
}

// A database of any earlier version reaches the same schema and rows as a
// new file.
TEST_F(DBTest, SchemaOfEveryEarlierVersionMigratesToTheSameFile) {
    std::string error;
    ASSERT_EQ(EnsureSchema(db_.get(), error), 0) << error;
    const std::string fresh = Fingerprint();
    for (int32_t from = 1; from < LatestSchemaVersion(); ++from) {
        SCOPED_TRACE("from version " + std::to_string(from));
        auto db = Open("v" + std::to_string(from) + ".db");
        ASSERT_EQ(MigrateSchema(db.get(), from, error), 0) << error;
        EXPECT_EQ(SchemaVersion(db.get()), from);
        ASSERT_EQ(EnsureSchema(db.get(), error), 0) << error;
        std::swap(db, db_);
        EXPECT_EQ(Fingerprint(), fresh);
        std::swap(db, db_);
    }
}

// Every database call of one step's run fails once in turn; each failure
// leaves the file as the step found it, and the run after the last call
// succeeds. A step's calls are shared out over slices (call n goes to
// slice n % Slices), so that the slices of a long step run side by side.
struct TStepSlice {
    int32_t step;
    int32_t slice;
};
constexpr int32_t Slices = 4;

class SchemaStepFaultTest : public DBTest, public ::testing::WithParamInterface<TStepSlice> {};

TEST_P(SchemaStepFaultTest, SchemaFailureAtAnyStepLeavesTheFileUnchanged) {
    const auto [step, slice] = GetParam();
    ASSERT_LE(step, LatestSchemaVersion());
    std::string error;
    ASSERT_EQ(MigrateSchema(db_.get(), step - 1, error), 0) << error;
    const std::string before = Fingerprint();

    TFaultPlan plan;
    auto faulty = MakeFaultDB(db_, &plan);
    plan.failCommitAt = 1;  // counts the calls of the step's run, then undoes it
    ASSERT_EQ(MigrateSchema(faulty.get(), step, error), -1);
    const int64_t calls = plan.calls;
    ASSERT_GT(calls, 5);
    for (int64_t n = slice == 0 ? Slices : slice; n <= calls; n += Slices) {
        plan = TFaultPlan{};
        plan.failAnyCallAt = n;
        error.clear();
        EXPECT_EQ(MigrateSchema(faulty.get(), step, error), -1) << "n=" << n;
        ASSERT_EQ(plan.injected, 1) << "n=" << n;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(db_->TransactionDepth(), 0) << "n=" << n;
        ASSERT_EQ(SchemaVersion(db_.get()), step - 1) << "n=" << n;
        ASSERT_EQ(Fingerprint(), before) << "n=" << n;
    }
    plan = TFaultPlan{};
    plan.failAnyCallAt = calls + 1;
    ASSERT_EQ(MigrateSchema(faulty.get(), step, error), 0) << error;
    EXPECT_EQ(plan.injected, 0);  // the run went past the last call
    EXPECT_EQ(SchemaVersion(db_.get()), step);
}

std::vector<TStepSlice> stepSlices() {
    std::vector<TStepSlice> out;
    for (int32_t step = 1; step <= LatestSchemaVersion(); ++step)
        for (int32_t slice = 0; slice < Slices; ++slice) out.push_back({step, slice});
    return out;
}

INSTANTIATE_TEST_SUITE_P(EveryStep, SchemaStepFaultTest, ::testing::ValuesIn(stepSlices()),
                         [](const ::testing::TestParamInfo<TStepSlice>& info) {
                             return "step" + std::to_string(info.param.step) + "_slice" +
                                    std::to_string(info.param.slice);
                         });

}  // namespace
}  // namespace taxdecl::host::testing
