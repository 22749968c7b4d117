// The record store's writes with every database call failing in turn:
// each run ends with the rows an undisturbed run leaves, or with an error
// and the rows as they were.
#include <functional>

#include "tests/host/records/declare_fixture.h"
#include "tests/support/fault_scope.h"
#include "tests/support/sql_helpers.h"

namespace taxdecl::host::testing {
namespace {

// One write operation, split in two so that the same starting rows can be put back before each run
// with a failing call.
struct TStoreCase {
    const char* name;
    // Puts the rows of the case in place (real database, nothing fails)
    // and answers the record the operation works on, if any.
    std::function<ComPtr<IDeclareInfo>(IDBMechanism*)> prepare;
    // 0 when the operation reports success.
    std::function<int32_t(IDeclareInfoService*, IDeclareInfo*)> operate;
};

class StoreFaultTest : public DeclareTest {
protected:
    // A snapshot of the tables the cases are judged by. Comparing whole tables also shows a
    // half-done write in a table the operation was not meant to leave changed.
    std::vector<std::string> Rows(IDBMechanism* db) {
        return test::DumpTables(db, {"SBZB", "KJSDSBGB", "ZCGZXJMXB", "SBZFXX"});
    }
};

TEST_F(StoreFaultTest, EveryFailingCallEndsWithTheRightRowsOrNoChange) {
    // With the clock standing still, a value taken from it is the same in each run, so the rows of
    // separate runs can be compared.
    clock::SetFixedNow(*TDateTime::FromParts(2026, 12, 15, 10, 0, 0, 0));
    auto reset = [](IDBMechanism* db) {
        // SQLite keeps its AUTOINCREMENT counters in sqlite_sequence. Emptying it restarts the
        // ids; otherwise rows made again would differ from the snapshot by their id alone.
        for (const char* table : {"SBZB", "KJSDSBGB", "ZCGZXJMXB", "sqlite_sequence"})
            test::ExecSql(db, std::string("DELETE FROM ") + table);
    };
    const TStoreCase cases[] = {
        {"a new month's record",
         [&](IDBMechanism* db) {
             // There is no record to work on yet; the operation ignores its second argument and
             // creates one.
             reset(db);
             return ComPtr<IDeclareInfo>();
         },
         [](IDeclareInfoService* s, IDeclareInfo*) { return s->GetOrCreateDeclareInfo("202611", "SB0603") ? 0 : -1; }},
        {"storing a generated record",
         [&](IDBMechanism* db) {
             reset(db);
             AddRecord("202611", "SB0603", 0, 0, 0, 0, 0);
             return Find("202611");
         },
         [](IDeclareInfoService* s, IDeclareInfo* info) {
             info->SetSBBZ(1);
             info->SetNSRS(2);
             info->SetYKKJE(*Currency::Parse("300.5"));
             return s->StoreDeclareInfo(info, false, 0);
         }},
        {"locking a generated record for a network declaration",
         [&](IDBMechanism* db) {
             reset(db);
             AddRecord("202611", "SB0603", 0, 1, 0, 0, 0);
             return Find("202611");
         },
         [](IDeclareInfoService* s, IDeclareInfo* info) {
             info->SetSBBZ(2);
             info->SetSBZT(5);
             info->SetSBQD(0);
             return s->StoreDeclareInfo(info, false, 0);
         }},
        {"undoing the lock of a record in flight",
         [&](IDBMechanism* db) {
             reset(db);
             AddRecord("202611", "SB0603", 0, 2, 5, 0, 0);
             // These columns are filled straight in the row before it is read, so the record
             // starts with them set and the snapshots show what the undo does to them.
             Exec("UPDATE SBZB SET ZTRUN='boot:1:1', ZTSJ='2026-12-15 09:00:00', ZTFS='1'");
             return Find("202611");
         },
         [](IDeclareInfoService* s, IDeclareInfo* info) {
             info->SetSBBZ(1);
             info->SetSBZT(0);
             return s->StoreDeclareInfo(info, true, 0);
         }},
        {"applying feedback to a locked record",
         [&](IDBMechanism* db) {
             reset(db);
             AddRecord("202611", "SB0603", 0, 2, 5, 0, 0);
             return Find("202611");
         },
         [](IDeclareInfoService* s, IDeclareInfo* info) {
             info->SetSBZT(3);
             info->SetSBFKXX("accepted");
             return s->StoreDeclareInfo(info, true, 0);
         }},
        {"deleting a record with its report rows",
         [&](IDBMechanism* db) {
             reset(db);
             AddRecord("202611", "SB0603", 0, 1, 0, 0, 0);
             // Two report rows of the month, one of another month and one detail row: a delete
             // that stops halfway shows up as a mixture of these.
             AddRow("KJSDSBGB", "202611");
             AddRow("KJSDSBGB", "202611", "0101", 0, 0, 2);
             AddRow("KJSDSBGB", "202610");
             AddRow("ZCGZXJMXB", "202611");
             return Find("202611");
         },
         [](IDeclareInfoService* s, IDeclareInfo* info) { return s->DeleteDeclareInfo(info, true, 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TFaultScope faults(host_->Host());
        IDBMechanism* real = faults.RealDB();
        // What an undisturbed run leaves.
        ComPtr<IDeclareInfo> info = c.prepare(real);
        // The snapshots before and after the undisturbed run are the only two outcomes the failing
        // runs may end with.
        const auto before = Rows(real);
        ASSERT_EQ(c.operate(service_.get(), info.get()), 0) << Error();
        const auto after = Rows(real);
        // If the operation changed nothing, the checks below could not tell success from failure.
        ASSERT_NE(after, before);

        int32_t result = 0;
        // Each run starts from freshly prepared rows and a freshly read record, since a failed run
        // may have left changed values in the old object.
        const int64_t calls = test::FailEachCallInTurn(
            faults.db, {.prepare = [&] { info = c.prepare(real); },
                        .run = [&](int64_t) { result = c.operate(service_.get(), info.get()); },
                        .check = [&](int64_t n) {
                            SCOPED_TRACE("failing call " + std::to_string(n));
                            // A transaction left open by a failure would swallow the next run's
                            // writes.
                            EXPECT_EQ(real->TransactionDepth(), 0);
                            // An operation may get over a failed call and still report success,
                            // but then its rows must be complete. A reported failure must leave
                            // the old rows and an error text.
                            if (result == 0) {
                                EXPECT_EQ(Rows(real), after);
                            } else {
                                EXPECT_EQ(Rows(real), before);
                                EXPECT_FALSE(Error().empty());
                            }
                        }});
        // More than one database call is needed for a failure to strike in the middle of the work.
        EXPECT_GT(calls, 1);
        // The last run has to succeed, which shows that the earlier failures left nothing behind
        // that blocks the service.
        EXPECT_EQ(result, 0) << Error();
        EXPECT_EQ(Rows(real), after);
    }
}

}  // namespace
}  // namespace taxdecl::host::testing
