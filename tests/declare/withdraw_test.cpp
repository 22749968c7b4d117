// Withdrawing media declarations that the authority has not answered.
#include <gtest/gtest.h>

#include "declare/f_DeclareFeedback.h"
#include "frame/f_DeclareCodes.h"
#include "tests/generation/gen_fixture.h"

namespace taxdecl::test {
namespace {

// Withdraws records through DeclareCancel and checks three places together: the caller's objects,
// the SBZB rows and the SBCXRZB log. Declared stores a record directly in its declared state, so
// no declaration has to run first, and ListOf wraps the records for the call. A withdrawn record
// goes back to SBBZ 1 under a new number, with one log row joining old and new. When one record of
// a list cannot be stored, the entire call has to be undone, which the tests provoke with SQLite
// triggers.
class WithdrawTest : public ::testing::Test {
protected:
    // A record of the month declared on media (overall state 4) unless
    // the channel or state say otherwise.
    ComPtr<IDeclareInfo> Declared(const std::string& sdyf, int32_t sbqd = 1, int32_t sbzt = 0) {
        auto info = h.Record(sdyf);
        info->SetSBCS(1);
        info->SetSBBZ(1);
        // Stored as SBBZ 1 first and raised to 2 by a second store, so the row passes through the
        // undeclared state. The checks are EXPECT because ASSERT cannot be used in a function that
        // returns a value.
        EXPECT_EQ(h.DeclareInfos()->StoreDeclareInfo(info.get(), false, 0), 0);
        info->SetSBBZ(2);
        info->SetSBQD(sbqd);
        info->SetSBZT(sbzt);
        EXPECT_EQ(h.DeclareInfos()->StoreDeclareInfo(info.get(), false, 0), 0);
        return h.DeclareInfos()->GetCurDeclareInfo(sdyf, "SB0603");
    }
    ComPtr<IDeclareInfoList> ListOf(std::vector<ComPtr<IDeclareInfo>> records) {
        auto list = MakeCom<TList>();
        // Only the pointers are moved in, so the list and the test's own variables refer to the
        // same records; that is how tests see what the service did to them.
        list->items = std::move(records);
        return list;
    }
    std::string ErrorText() {
        auto e = service->GetErrorInfo();
        return std::to_string(e->GetErrorCode()) + " " + e->GetErrorMsg();
    }

    struct TList final : TInterfaced<IDeclareInfoList> {
        std::vector<ComPtr<IDeclareInfo>> items;
        int32_t Count() override { return static_cast<int32_t>(items.size()); }
        // at() throws for an index outside the list, and also for a negative one, which becomes a
        // huge size_t.
        ComPtr<IDeclareInfo> Item(int32_t i) override { return items.at(static_cast<size_t>(i)); }
        int32_t IndexOfWYSBH(const std::string&) override { return -1; }
    };

    // Declared before service, so the host exists when the service is created and is destroyed
    // after it.
    GenerationHost h;
    ComPtr<IDeclareFeedback> service = MakeCom<TDeclareFeedback>();
};

TEST_F(WithdrawTest, AWithdrawnRecordIsGeneratedAgainWithANewNumberAndALogRow) {
    auto info = Declared("202401");
    ASSERT_EQ(info->GetZTZT(), 4);
    // Copied before the call, because the withdrawal writes the new number into this same object.
    const std::string old = info->GetWYSBH();
    ASSERT_EQ(service->DeclareCancel(ListOf({info}).get(), nullptr), 0) << ErrorText();

    auto now = h.DeclareInfos()->GetCurDeclareInfo("202401", "SB0603");
    EXPECT_EQ(now->GetSBBZ(), 1);
    EXPECT_EQ(now->GetSBZT(), 0);
    EXPECT_EQ(now->GetWYSBH(), info->GetWYSBH());
    EXPECT_NE(now->GetWYSBH(), old);
    auto parts = ParseWysbh(now->GetWYSBH());
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->Bblb, "SB0603");
    EXPECT_EQ(parts->Nsrsbh, "91330100MA00000001");
    EXPECT_EQ(parts->Stamp.size(), 17u);
    EXPECT_EQ(parts->Sblx, "0");
    // The count restarts from the record's SBCS of 1, written with two digits.
    EXPECT_EQ(parts->Sbcs, "01");
    // The row must pair the old number with the new one. CXSJ depends on the clock, so only its
    // length of 19 is compared.
    EXPECT_EQ(
        h.Rows("SELECT KJYWRID, SDYF, CXQWYSBH, CXHWYSBH, length(CXSJ) FROM SBCXRZB"),
        (std::vector<std::string>{std::to_string(h.Kjywrid()) + "|202401|" + old + "|" + now->GetWYSBH() + "|19"}));
    EXPECT_EQ(h.Integer("SELECT COUNT(*) FROM TBBGRZ WHERE BM = 'SBCXRZB'"), 1);
}

TEST_F(WithdrawTest, RecordsOfOneRunGetDistinctNumbers) {
    auto a = Declared("202401");
    auto b = Declared("202402");
    ASSERT_EQ(service->DeclareCancel(ListOf({a, b}).get(), nullptr), 0) << ErrorText();
    // Both records share form, taxpayer, type and count, so of the number's parts checked above
    // only the stamp can tell them apart, even within one quick run.
    EXPECT_NE(a->GetWYSBH(), b->GetWYSBH());
    EXPECT_EQ(h.Integer("SELECT COUNT(DISTINCT CXHWYSBH) FROM SBCXRZB"), 2);
}

TEST_F(WithdrawTest, ASecondRecordThatCannotBeStoredLeavesNeitherChanged) {
    auto a = Declared("202401");
    auto b = Declared("202402");
    const auto rows = h.SbzbRows();
    // Kept as text, since a failed call may have changed the objects before it was undone.
    const std::string numberA = a->GetWYSBH(), numberB = b->GetWYSBH();
    // The trigger fires for 202402 only, so the first record is written before the second is
    // refused. In SQLite, ABORT undoes just the failing statement and keeps the transaction open,
    // so the first record's changes go away only if the service rolls back.
    h.Exec(
        "CREATE TRIGGER NO_STORE BEFORE UPDATE ON SBZB WHEN NEW.SDYF = '202402' BEGIN "
        "SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_EQ(service->DeclareCancel(ListOf({a, b}).get(), nullptr), -1);
    EXPECT_NE(service->GetErrorInfo()->GetErrorMsg(), "");
    EXPECT_EQ(h.SbzbRows(), rows);
    EXPECT_EQ(h.Integer("SELECT COUNT(*) FROM SBCXRZB"), 0);
    // The caller's objects are as the database has them.
    for (auto [r, number] : {std::pair{a, numberA}, std::pair{b, numberB}}) {
        EXPECT_EQ(r->GetSBBZ(), 2);
        EXPECT_EQ(r->GetSBZT(), 0);
        EXPECT_EQ(r->GetWYSBH(), number);
        EXPECT_EQ(r->GetZTZT(), 4);
    }
}

TEST_F(WithdrawTest, ACallersTransactionIsLeftToTheCaller) {
    auto a = Declared("202401");
    ASSERT_EQ(h.DB()->StartTransaction(), 0);
    ASSERT_EQ(service->DeclareCancel(ListOf({a}).get(), nullptr), 0) << ErrorText();
    // Depth 1 means the service closed whatever level it opened and left the outer transaction
    // open.
    EXPECT_EQ(h.DB()->TransactionDepth(), 1);
    // The log row disappears although DeclareCancel returned 0: success does not commit on behalf
    // of a caller who holds a transaction.
    ASSERT_EQ(h.DB()->Rollback(), 0);
    EXPECT_EQ(h.Integer("SELECT COUNT(*) FROM SBCXRZB"), 0);
}

TEST_F(WithdrawTest, AFailingLogRowFailsWithItsTextAndChangesNothing) {
    auto a = Declared("202401");
    const auto rows = h.SbzbRows();
    h.Exec("CREATE TRIGGER NO_LOG BEFORE INSERT ON SBCXRZB BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_EQ(service->DeclareCancel(ListOf({a}).get(), nullptr), -1);
    EXPECT_EQ(service->GetErrorInfo()->GetErrorCode(), 1);
    // The caller gets the service's own text, not the word raised by the trigger.
    EXPECT_EQ(service->GetErrorInfo()->GetErrorMsg(), "保存申报撤销日志表失败。");
    EXPECT_EQ(h.SbzbRows(), rows);
}

TEST_F(WithdrawTest, WhatCannotBeWithdrawn) {
    // Overall state 5 (media, being processed): skipped, the list succeeds.
    auto processing = Declared("202401", 1, 5);
    auto media = Declared("202402");
    ASSERT_EQ(processing->GetZTZT(), 5);
    const std::string number = processing->GetWYSBH();
    ASSERT_EQ(service->DeclareCancel(ListOf({processing, media}).get(), nullptr), 0) << ErrorText();
    EXPECT_EQ(h.DeclareInfos()->GetCurDeclareInfo("202401", "SB0603")->GetWYSBH(), number);
    // One row for two records: the skipped one is not logged.
    EXPECT_EQ(h.Integer("SELECT COUNT(*) FROM SBCXRZB"), 1);

    // A network declaration, an empty list, BIMS mode: -1 and nothing written.
    auto network = Declared("202403", 0, 5);
    auto rows = h.SbzbRows();
    EXPECT_EQ(service->DeclareCancel(ListOf({network}).get(), nullptr), -1);
    EXPECT_EQ(service->DeclareCancel(ListOf({}).get(), nullptr), -1);
    EXPECT_EQ(service->DeclareCancel(nullptr, nullptr), -1);
    auto again = Declared("202404");
    // Taken after 202404 is stored, because storing it adds a row of its own.
    rows = h.SbzbRows();
    // Set last, since the mode would refuse the earlier calls too and hide the reasons they are
    // meant to fail for.
    h.Set("BIMSMode", "1");
    EXPECT_EQ(service->DeclareCancel(ListOf({again}).get(), nullptr), -1);
    EXPECT_EQ(h.SbzbRows(), rows);
    // Still the single row from the mixed list above, so none of the four refused calls wrote to
    // the log.
    EXPECT_EQ(h.Integer("SELECT COUNT(*) FROM SBCXRZB"), 1);
}

}  // namespace
}  // namespace taxdecl::test
