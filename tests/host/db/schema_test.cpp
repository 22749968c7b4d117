// The versioned host schema: creation, idempotence, refusal of newer
// files, and a clean database after a failure at any step.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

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

// What the restricted-share and specific-industry report files read, and
// the income items they name.
TEST_F(DBTest, SchemaHoldsTheOtherCategoriesReportValues) {
    std::string error;
    ASSERT_EQ(EnsureSchema(db_.get(), error), 0) << error;
    for (const char* c : {"ZQZH", "GPDM", "GPMC", "MGJSJG", "ZRGS", "XSGYZ", "HLSF"})
        EXPECT_TRUE(db_->HasColumn("XSGZRSDB", c)) << c;
    for (const char* c : {"YYNSSDE", "SSKCS", "FTYFS", "BZ", "GH", "QSYFQ", "QSYFZ", "QTFY", "SYJKBX", "TXF"})
        EXPECT_TRUE(db_->HasColumn("TSHYGZXJB", c)) << c;
    EXPECT_TRUE(db_->HasColumn("SYJKBXXX", "BBLB"));
    EXPECT_EQ(Scalar("SELECT group_concat(DM || ':' || SWJGDM || ':' || SMDM, ',') FROM (SELECT * FROM DM_SDXM "
                     "WHERE DM IN ('0102', '0704') ORDER BY DM)"),
              "0102:0102:101010200,0704:0704:101070400");
    Exec("INSERT INTO SYJKBXXX (KJYWRID, SDYF) VALUES (1, '202401')");
    EXPECT_EQ(Scalar("SELECT BBLB FROM SYJKBXXX"), "SB0603");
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
// succeeds. The file at the step's start is made once and copied for each
// worker; the workers (child processes) share out the calls (call n goes
// to worker n % workers) and run side by side, each on its own copy.
class SchemaStepFaultTest : public DBTest, public ::testing::WithParamInterface<int32_t> {
protected:
    // Fails calls first, first + every, ... up to calls of the step's run
    // on its own connection to the file; the first failure described, or
    // empty when each left the file as before.
    static std::string FailInTurn(const std::string& path, int32_t step, int64_t first, int64_t every, int64_t calls,
                                  const std::string& before) {
        std::string error;
        auto db = OpenSqliteDatabase(path, error);
        if (!db) return "cannot open " + path + ": " + error;
        TFaultPlan plan;
        auto faulty = MakeFaultDB(db, &plan);
        for (int64_t n = first; n <= calls; n += every) {
            plan = TFaultPlan{};
            plan.failAnyCallAt = n;
            error.clear();
            const std::string at = "n=" + std::to_string(n) + ": ";
            if (MigrateSchema(faulty.get(), step, error) != -1) return at + "the run succeeded";
            if (plan.injected != 1) return at + std::to_string(plan.injected) + " failures injected";
            if (error.empty()) return at + "no error text";
            if (db->TransactionDepth() != 0) return at + "a transaction is left open";
            if (SchemaVersion(db.get()) != step - 1) return at + "the version moved";
            if (Fingerprint(db.get()) != before) return at + "the file changed";
        }
        return {};
    }
};

TEST_P(SchemaStepFaultTest, SchemaFailureAtAnyStepLeavesTheFileUnchanged) {
    const int32_t step = GetParam();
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
    ASSERT_EQ(Fingerprint(), before);

    // The copies are taken from the closed file (its log folded in).
    faulty.reset();
    db_.reset();
    const int64_t workers = std::clamp<int64_t>(std::thread::hardware_concurrency(), 1, 4);
    std::vector<std::string> copies;
    for (int64_t w = 0; w < std::min(workers, calls); ++w) {
        copies.push_back(Path("worker" + std::to_string(w) + ".db"));
        std::filesystem::copy_file(Path(), copies.back());
    }
    // Processes, not threads: the database library's allocator takes one
    // lock for all connections of a process. No connection is open here.
    std::vector<std::pair<pid_t, int>> children;
    for (size_t w = 0; w < copies.size(); ++w) {
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(pipe[0]);
            const std::string failure = FailInTurn(copies[w], step, static_cast<int64_t>(w) + 1,
                                                   static_cast<int64_t>(copies.size()), calls, before);
            const bool written = ::write(pipe[1], failure.data(), failure.size()) == ssize_t(failure.size());
            ::_exit(written ? 0 : 1);
        }
        ::close(pipe[1]);
        children.emplace_back(pid, pipe[0]);
    }
    for (size_t w = 0; w < children.size(); ++w) {
        const auto [pid, fd] = children[w];
        std::string failure;
        char buf[4096];
        for (ssize_t got; (got = ::read(fd, buf, sizeof buf)) != 0;)
            if (got > 0) failure.append(buf, static_cast<size_t>(got));
            else if (errno != EINTR) break;
        ::close(fd);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "worker " << w << " status " << status;
        EXPECT_EQ(failure, "") << "worker " << w;
    }

    db_ = Open();
    ASSERT_TRUE(db_);
    faulty = MakeFaultDB(db_, &plan);
    plan = TFaultPlan{};
    plan.failAnyCallAt = calls + 1;
    ASSERT_EQ(MigrateSchema(faulty.get(), step, error), 0) << error;
    EXPECT_EQ(plan.injected, 0);  // the run went past the last call
    EXPECT_EQ(SchemaVersion(db_.get()), step);
}

std::vector<int32_t> steps() {
    std::vector<int32_t> out;
    for (int32_t step = 1; step <= LatestSchemaVersion(); ++step) out.push_back(step);
    return out;
}

INSTANTIATE_TEST_SUITE_P(EveryStep, SchemaStepFaultTest, ::testing::ValuesIn(steps()),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return "step" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace taxdecl::host::testing
