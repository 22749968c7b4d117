// Every database call of an amendment start and revoke failing in turn:
// the database is left as it was, or (where only the change log or the
// app notification failed) the amendment completes.
#include <gtest/gtest.h>

#include "host/db/f_FaultDB.h"
#include "tests/amend/amend_fixture.h"

namespace taxdecl::test {
namespace {

enum class TOp { Start, Revoke };

void FailEachCall(TOp op) {
    // The outcome without failures, and how many calls it takes.
    std::vector<std::string> before, after;
    int64_t calls = 0;
    {
        AmendHost h;
        auto info = h.AcceptedMonth();
        auto amend = NewAmend();
        ASSERT_EQ(amend->Init(), 0);
        if (op == TOp::Revoke) {
            ASSERT_EQ(amend->StartAmendDeclare(info.get(), nullptr), 0) << ErrorText(amend.get());
            h.Exec("UPDATE ZCGZXJMXB SET SRE = 1");
            info = h.DeclareInfos()->GetCurDeclareInfo(kMonth, "SB0603");
        }
        before = h.Dump();
        host::TFaultPlan plan;
        auto real = h.DB();
        h.Host().ReplaceDB(host::MakeFaultDB(real, &plan));
        int32_t r = op == TOp::Start ? amend->StartAmendDeclare(info.get(), nullptr)
                                     : amend->RevokedAmendDeclare(info.get(), nullptr);
        ASSERT_EQ(r, 0) << ErrorText(amend.get());
        calls = plan.calls;
        h.Host().ReplaceDB(real);
        after = h.Dump();
    }
    ASSERT_GT(calls, 5);
    int completed = 0, refused = 0;
    for (int64_t n = 1; n <= calls; ++n) {
        SCOPED_TRACE("failing call " + std::to_string(n));
        AmendHost h;
        auto info = h.AcceptedMonth();
        auto amend = NewAmend();
        ASSERT_EQ(amend->Init(), 0);
        if (op == TOp::Revoke) {
            ASSERT_EQ(amend->StartAmendDeclare(info.get(), nullptr), 0);
            h.Exec("UPDATE ZCGZXJMXB SET SRE = 1");
            info = h.DeclareInfos()->GetCurDeclareInfo(kMonth, "SB0603");
        }
        const int64_t logRows = h.Count("SELECT COUNT(*) FROM TBBGRZ");
        host::TFaultPlan plan;
        plan.failAnyCallAt = n;
        auto real = h.DB();
        h.Host().ReplaceDB(host::MakeFaultDB(real, &plan));
        int32_t r = op == TOp::Start ? amend->StartAmendDeclare(info.get(), nullptr)
                                     : amend->RevokedAmendDeclare(info.get(), nullptr);
        h.Host().ReplaceDB(real);
        const auto now = h.Dump();
        if (r == 0) {
            ++completed;
            EXPECT_EQ(now, after);
        } else {
            ++refused;
            EXPECT_EQ(now, before);
            EXPECT_NE(amend->GetErrorInfo()->GetErrorCode(), 0);
            EXPECT_NE(amend->GetErrorInfo()->GetErrorMsg(), "");
            // The change log is part of the transaction too.
            EXPECT_EQ(h.Count("SELECT COUNT(*) FROM TBBGRZ"), logRows);
        }
    }
    // Some calls are only the change log's and the app's; the others stop it.
    EXPECT_GT(completed, 0);
    EXPECT_GT(refused, 5);
}

TEST(AmendFaultTest, StartFailingAtEachDatabaseCall) { FailEachCall(TOp::Start); }

TEST(AmendFaultTest, RevokeFailingAtEachDatabaseCall) { FailEachCall(TOp::Revoke); }

}  // namespace
}  // namespace taxdecl::test
