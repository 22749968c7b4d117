// The declaring flows with every host call failing in turn, one table per
// flow and kind of call (database, base functions: zip, cipher, temporary
// files; network and media service; record store): after each failure the
// rows are as before, or the flow's documented partial state, and the
// record tells the truth about what reached the authority or the medium.
#include <cstdio>
#include <functional>

#include "host/records/f_InFlight.h"
#include "tests/declare/declare_fixture.h"
#include "tests/support/fault_scope.h"
#include "tests/support/sql_helpers.h"

namespace taxdecl::test {
namespace {

enum class TPlan { Database, Base, Net, Records };

const char* planName(TPlan p) {
    switch (p) {
        case TPlan::Database: return "database";
        case TPlan::Base: return "base functions";
        case TPlan::Net: return "network and media";
        case TPlan::Records: return "record store";
    }
    return "";
}

class FlowFaultTest : public DeclareTest {
protected:
    std::vector<std::string> Rows() {
        return DumpTables(host_.Host().Global()->GetDB().get(), {"SBZB", "SBCXRZB", "KJSDSBGB"});
    }
    // Keeps the tables as they are now, to put back before each run.
    void Keep() {
        for (const char* t : {"SBZB", "SBCXRZB"})
            Exec(std::string("CREATE TEMP TABLE IF NOT EXISTS KEPT_") + t + " AS SELECT * FROM " + t);
    }
    void PutBack() {
        for (const char* t : {"SBZB", "SBCXRZB"}) {
            Exec(std::string("DELETE FROM ") + t);
            Exec(std::string("INSERT INTO ") + t + " SELECT * FROM KEPT_" + t);
        }
        Records()->ReloadDeclareInfoList();
    }
    std::string Column(const std::string& column) {
        return QueryText(host_.Host().Global()->GetDB().get(),
                         "SELECT COALESCE(" + column + ", '') FROM SBZB WHERE SDYF='202611'");
    }

    // Runs the flow with each call of each plan failing in turn; the counts
    // of calls failed per plan.
    void Matrix(const char* flow, const std::function<int32_t()>& run, const std::function<void(int32_t)>& check,
                const std::function<void()>& ready = {}) {
        const std::vector<std::string> before = Rows();
        for (TPlan p : {TPlan::Database, TPlan::Base, TPlan::Net, TPlan::Records}) {
            SCOPED_TRACE(planName(p));
            TFaultScope faults(host_.Host());
            int32_t result = 0;
            size_t logged = 0;
            int64_t onlyLogged = 0, unexplained = 0;
            TFaultRun op{.prepare =
                             [&] {
                                 PutBack();
                                 if (ready) ready();
                             },
                         .run =
                             [&](int64_t) {
                                 logged = host_.Debugger().Texts(TRecordingDebugger::Error).size();
                                 result = run();
                             },
                         .check =
                             [&](int64_t n) {
                                 SCOPED_TRACE("failing call " + std::to_string(n));
                                 EXPECT_EQ(host_.Host().Global()->GetDB()->TransactionDepth(), 0);
                                 check(result);
                                 // Some services below the flow say why only in the
                                 // log, or not at all: counted, for the record.
                                 if (result != 0 && Code() == 0)
                                     ++(host_.Debugger().Texts(TRecordingDebugger::Error).size() > logged ? onlyLogged
                                                                                                          : unexplained);
                             }};
            int64_t calls = 0;
            switch (p) {
                case TPlan::Database: calls = FailEachCallInTurn(faults.db, op); break;
                case TPlan::Base: calls = FailEachCallInTurn(faults.base, op); break;
                case TPlan::Net: calls = FailEachCallInTurn(faults.net, op); break;
                case TPlan::Records: calls = FailEachCallInTurn(faults.records, op); break;
            }
            EXPECT_EQ(result, 0) << Message();
            std::printf("[ fault matrix ] %s: %lld %s calls failed in turn, all handled (reason only in the log: %lld, "
                        "none given: %lld)\n",
                        flow, static_cast<long long>(calls), planName(p), static_cast<long long>(onlyLogged),
                        static_cast<long long>(unexplained));
            PutBack();
        }
        EXPECT_EQ(Rows(), before);
    }
};

// Network: a failure before the authority answered leaves the record
// generated and not declared (the lock undone), or, where the undo itself
// failed, locked with this run's in-flight marker for reconciling; once
// the authority took it, the record stays locked as sent.
TEST_F(FlowFaultTest, NetworkDeclaration) {
    auto rec = GeneratedMonth("202611");
    ASSERT_TRUE(rec);
    Keep();
    const auto before = Rows();
    ComPtr<IDeclareInfo> record;
    size_t sentBefore = 0;
    Matrix(
        "network declare",
        [&] {
            sentBefore = net_->sent.size();
            net_->answers = {0};
            return service_->Declare(Condition(0).get(), Select({record}).get(), nullptr);
        },
        [&](int32_t result) {
            const bool delivered = net_->sent.size() > sentBefore && net_->answers.empty();
            if (result == 0 || (delivered && Column("SBBZ") == "2")) {
                EXPECT_EQ(Column("SBBZ"), "2");
                EXPECT_TRUE(delivered);
                return;
            }
            if (Rows() == before) return;
            EXPECT_EQ(Column("SBBZ"), "2");
            EXPECT_EQ(Column("ZTRUN"), host::CurrentRunId());
        },
        [&] { record = Stored("202611"); });
}

// Media: the records are locked only once the package is on the medium,
// all at once.
TEST_F(FlowFaultTest, MediaDeclaration) {
    auto rec = GeneratedMonth("202611");
    ASSERT_TRUE(rec);
    Keep();
    const auto before = Rows();
    ComPtr<IDeclareInfo> record;
    size_t savesBefore = 0;
    Matrix(
        "media declare",
        [&] {
            savesBefore = ca_->saves.size();
            return service_->Declare(Condition(1).get(), Select({record}).get(), nullptr);
        },
        [&](int32_t result) {
            if (result == 0 || Column("SBBZ") == "2") {
                EXPECT_EQ(Column("SBBZ"), "2");
                EXPECT_GT(ca_->saves.size(), savesBefore);
                return;
            }
            EXPECT_EQ(Rows(), before);
        },
        [&] { record = Stored("202611"); });
}

// Withdrawal: the new number and its log entry together, or neither.
TEST_F(FlowFaultTest, Withdrawal) {
    auto rec = GeneratedMonth("202611");
    ASSERT_TRUE(rec);
    ASSERT_EQ(service_->Declare(Condition(1).get(), Select({rec}).get(), nullptr), 0) << Message();
    Keep();
    const auto before = Rows();
    ComPtr<IDeclareInfo> record;
    const std::string old = Column("WYSBH");
    Matrix(
        "withdraw", [&] { return service_->DeclareCancel(Select({record}).get(), nullptr); },
        [&](int32_t result) {
            if (result != 0) {
                EXPECT_EQ(Rows(), before);
                return;
            }
            EXPECT_EQ(Column("SBBZ"), "1");
            EXPECT_EQ(QueryText(host_.Host().Global()->GetDB().get(), "SELECT CXQWYSBH || '|' || CXHWYSBH FROM SBCXRZB"),
                      old + "|" + Column("WYSBH"));
        },
        [&] { record = Stored("202611"); });
}

// Generation: the month's report rows and its record as an undisturbed
// run leaves them, or as they were.
TEST_F(FlowFaultTest, Generation) {
    auto rec = GeneratedMonth("202611");
    ASSERT_TRUE(rec);
    // A month whose data changed since it was generated.
    Exec("UPDATE ZCGZXJMXB SET SRE = 9000, YNSSDE = 4000, YNSE = 120, SJYNSE = 120 WHERE NSRID = 1");
    Exec("CREATE TEMP TABLE KEPT_REPORT AS SELECT * FROM KJSDSBGB");
    Keep();
    // The report rows get new ids at each generation.
    auto rows = [&] {
        std::vector<std::string> out;
        for (std::string row : Rows()) {
            if (row.rfind("KJSDSBGB: ", 0) == 0) row = "KJSDSBGB: " + row.substr(row.find('|') + 1);
            out.push_back(row);
        }
        return out;
    };
    auto putBack = [&] {
        PutBack();
        Exec("DELETE FROM KJSDSBGB");
        Exec("INSERT INTO KJSDSBGB SELECT * FROM KEPT_REPORT");
    };
    const auto before = rows();
    ASSERT_TRUE(manager_->GenerateDeclareData(Stored("202611").get(), nullptr));
    const auto after = rows();
    ASSERT_NE(after, before);
    for (TPlan p : {TPlan::Database, TPlan::Base, TPlan::Net, TPlan::Records}) {
        SCOPED_TRACE(planName(p));
        TFaultScope faults(host_.Host());
        bool generated = false;
        ComPtr<IDeclareInfo> record;
        TFaultRun op{.prepare =
                         [&] {
                             putBack();
                             record = Stored("202611");
                         },
                     .run = [&](int64_t) { generated = manager_->GenerateDeclareData(record.get(), nullptr); },
                     .check =
                         [&](int64_t n) {
                             SCOPED_TRACE("failing call " + std::to_string(n));
                             EXPECT_EQ(host_.Host().Global()->GetDB()->TransactionDepth(), 0);
                             EXPECT_EQ(rows(), generated ? after : before);
                             if (!generated) {
                                 EXPECT_FALSE(record->GetSCXX().empty());
                             }
                         }};
        int64_t calls = 0;
        switch (p) {
            case TPlan::Database: calls = FailEachCallInTurn(faults.db, op); break;
            case TPlan::Base: calls = FailEachCallInTurn(faults.base, op); break;
            case TPlan::Net: calls = FailEachCallInTurn(faults.net, op); break;
            case TPlan::Records: calls = FailEachCallInTurn(faults.records, op); break;
        }
        EXPECT_TRUE(generated);
        EXPECT_EQ(rows(), after);
        std::printf("[ fault matrix ] generate: %lld %s calls failed in turn, all handled\n", static_cast<long long>(calls),
                    planName(p));
    }
}

}  // namespace
}  // namespace taxdecl::test
