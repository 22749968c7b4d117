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

// Every database call of the migration fails once in turn; each failure
// leaves the file empty and at version 0, and the last run succeeds.
TEST_F(DBTest, SchemaFailureAtAnyStepLeavesTheFileUnchanged) {
    TFaultPlan plan;
    auto faulty = MakeFaultDB(db_, &plan);
    std::string error;
    int64_t n = 1;
    for (;; ++n) {
        plan = TFaultPlan{};
        plan.failAnyCallAt = n;
        error.clear();
        if (EnsureSchema(faulty.get(), error) == 0) break;
        ASSERT_EQ(plan.injected, 1) << "n=" << n;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(db_->TransactionDepth(), 0) << "n=" << n;
        ASSERT_EQ(SchemaVersion(db_.get()), 0) << "n=" << n;
        ASSERT_EQ(Scalar("SELECT COUNT(*) FROM sqlite_schema"), "0") << "n=" << n;
    }
    EXPECT_EQ(plan.injected, 0);  // the run went past the last call
    EXPECT_GT(n, 20);
    EXPECT_EQ(SchemaVersion(db_.get()), LatestSchemaVersion());
    EXPECT_TRUE(db_->HasTable("SBZB"));
}

}  // namespace
}  // namespace taxdecl::host::testing
