// Voiding a declaration against the reference host: the checks, the void
// request sent as the void transaction (a scripted network manager answers
// its codes), and applying the authority's void of declaration N.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "frame/f_DeclareCodes.h"
#include "frame/f_SettingKeys.h"
#include "host/config/f_HostErrorInfo.h"
#include "tests/amend/amend_fixture.h"
#include "tests/support/fault_scope.h"

namespace taxdecl::test {
namespace {

// What one Send was given, copied out during the call. The first file is kept as bytes and not as
// a path, so the checks do not depend on the file still being there after the void has returned.
struct TSentVoid {
    std::string tranId, wysbh, fileName, requestId, params, firstFileName, firstFileBytes;
};

// Answers each send with the next scripted code (0 when none is left) and
// keeps what was sent.
class TVoidNet final : public TInterfaced<INetManager> {
public:
    // The position in this list is the number of entries in sent, so clearing sent also starts the
    // script again. With answers {8001} the first send gets 8001 and the second gets 0.
    std::vector<int32_t> answers;
    std::vector<TSentVoid> sent;
    ComPtr<IErrorInfo> error = ComPtr<IErrorInfo>::Adopt(host::NewHostErrorInfo());
    // The host's own manager. Only NewRequest is passed on to it, so the requests are real ones
    // while Send never reaches it. It must be set before the first request is made.
    ComPtr<INetManager> real;

    ComPtr<IErrorInfo> GetErrorInfo() override { return error; }
    ComPtr<INetRequest> NewRequest(const std::string& tranId) override { return real->NewRequest(tranId); }
    int32_t Send(INetRequest* request) override {
        auto head = request->GetHead();
        auto files = request->GetFileList();
        TSentVoid s{request->GetTranId(),
                    head->GetWYSBH(),
                    head->GetFileName(),
                    head->GetRequestId(),
                    head->GetParams(),
                    {},
                    {}};
        if (files->Count() > 0) {
            s.firstFileName = files->GetName(0);
            std::ifstream in(files->GetPath(0), std::ios::binary);
            s.firstFileBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        sent.push_back(s);
        // The request has just been added, so the size less one is the position of this send: 0
        // for the first.
        const size_t i = sent.size() - 1;
        const int32_t code = i < answers.size() ? answers[i] : 0;
        error->Clear();
        // A message is set for code 0 as well. The void carries it over into its own error info,
        // which is why a successful request reads "0 作废申请已接收。" there.
        error->SetError(code, code == 0 ? "作废申请已接收。" : "局端拒绝：代码" + std::to_string(code));
        return code;
    }
    std::string GetResponseFiles() override { return {}; }
};

class VoidTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(amend->Init(), 0) << ErrorText(amend.get());
        // The host's manager has to be kept before it is replaced; afterwards GetNetManager could
        // no longer be relied on to return it, and NewRequest and TearDown both need it.
        net->real = h.Global()->GetNetManager();
        h.Host().ReplaceNetManager(net);
    }
    void TearDown() override { h.Host().ReplaceNetManager(net->real); }

    // A further record of the month: the values a void reads and copies.
    void AddRecord(int32_t xzcs, int32_t sblx, int32_t sbbz, int32_t sbzt, int32_t jkzt, const std::string& kkfkxx,
                   const std::string& wysbh, const std::string& bblb = "SB0603") {
        // Two columns are derived from XZCS so that a row shows where its values came from: XZCS 1
        // gives SBCS 2 and YKKJE 101, XZCS 2 gives SBCS 3 and YKKJE 102. A new record with YKKJE
        // 102 was therefore copied from the second amendment.
        h.Exec(
            "INSERT INTO SBZB (KJYWRID, SDYF, BBLB, BBMC, XZCS, SBYF, SBCS, SBLX, SBBZ, SBZT, JKZT, KKFKXX, WYSBH, "
            "YKKJE) VALUES (" +
            std::to_string(h.Kjywrid()) + ", '" + kMonth + "', '" + bblb + "', '" + CategoryName(bblb) + "', " +
            std::to_string(xzcs) + ", '202402', " + std::to_string(xzcs + 1) + ", " + std::to_string(sblx) + ", " +
            std::to_string(sbbz) + ", " + std::to_string(sbzt) + ", " + std::to_string(jkzt) + ", '" + kkfkxx + "', '" +
            wysbh + "', " + std::to_string(100 + xzcs) + ")");
        // The row was inserted by plain SQL, behind the back of the declaration list, so the list
        // is read again before a test looks the record up.
        h.DeclareInfos()->ReloadDeclareInfoList();
    }
    // The month's records as XZCS|SBLX|SBBZ|SBZT|JKZT|KKFKXX|SBFKXX|WYSBH|SBCS|YKKJE, in row order.
    std::vector<std::string> Month() {
        // Ordering by ID puts a record added by a void after the ones it replaces. ID itself is
        // not selected, so results of separate runs can be compared even where a new row got
        // another ID.
        return h.Rows(
            "SELECT XZCS, SBLX, SBBZ, SBZT, JKZT, KKFKXX, SBFKXX, WYSBH, SBCS, YKKJE FROM SBZB WHERE "
            "SDYF = '" +
            std::string(kMonth) + "' AND BBLB = 'SB0603' ORDER BY ID");
    }
    ComPtr<IDeclareInfo> Current(const std::string& bblb = "SB0603") {
        return h.DeclareInfos()->GetCurDeclareInfo(kMonth, bblb);
    }
    std::vector<std::string> Requests() { return h.Rows("SELECT WYSBH, SDYF, BBLB, ZT, FKXX FROM SBZFXX ORDER BY ID"); }

    // Declared first, so the host is built before amend and net and destroyed after them.
    AmendHost h;
    ComPtr<TTestAmendDeclare> amend = NewAmend();
    ComPtr<TVoidNet> net = MakeCom<TVoidNet>();
};

// --- the checks ------------------------------------------------------------------

TEST_F(VoidTest, AVoidMayBeRequestedOnlyOfAnAcceptedUnpaidUnlockedDeclaration) {
    struct TCase {
        const char* name;
        const char* sql;         // applied to the accepted record (JKZT 0)
        const char* setting;     // VoidDeclareAllowed, when set
        int32_t requestState;    // of a request added, -9: none
        bool enabled, awaiting;  // CancelDeclareEnable, CancelDeclareingEnable
    } cases[] = {
        {"accepted, nothing paid", "", nullptr, -9, true, false},
        {"accepted, nothing due", "UPDATE SBZB SET JKZT = 3", nullptr, -9, true, false},
        {"paid", "UPDATE SBZB SET JKZT = 1", nullptr, -9, false, false},
        {"awaiting the authority", "UPDATE SBZB SET SBZT = 5", nullptr, -9, false, false},
        {"locked", "UPDATE SBZB SET SDXX = 'x'", nullptr, -9, false, false},
        {"switched off", "", "0", -9, false, false},
        {"agent not allowed", "UPDATE KJYWRXX SET ZFBZ = 0", nullptr, -9, false, false},
        {"a request awaits its answer", "", nullptr, 2, false, true},
        {"the request was not sent", "", nullptr, 0, true, false},
        {"the authority never got it", "", nullptr, -1, true, false},
        {"voided already", "", nullptr, 1, false, false},
    };
    h.AcceptedMonth();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts back every column, setting and request that a case may have changed, so that each
        // case starts from the accepted, unpaid record and their order does not matter.
        h.Exec("UPDATE SBZB SET SBZT = 3, JKZT = 0, SDXX = ''");
        h.Exec("UPDATE KJYWRXX SET ZFBZ = 1");
        h.Exec("DELETE FROM SBZFXX");
        h.Set(setting::VoidSwitch, c.setting ? c.setting : "1");
        if (*c.sql) h.Exec(c.sql);
        // -1 is a real request state here, hence -9 as the mark for "no request". The state
        // decides the outcome: 0 and -1 leave a new request possible, 2 makes the record await its
        // answer, and 1 rules out both.
        if (c.requestState != -9)
            h.Exec("INSERT INTO SBZFXX (SBZBID, ZT) SELECT ID, " + std::to_string(c.requestState) + " FROM SBZB");
        auto info = Current();
        EXPECT_EQ(amend->CancelDeclareEnable(info.get()), c.enabled);
        EXPECT_EQ(amend->CancelDeclareingEnable(info.get()), c.awaiting);
        // A refusal is an ordinary answer and records no error. Only the missing record below
        // does, so false alone does not tell the two apart.
        EXPECT_EQ(amend->GetErrorInfo()->GetErrorCode(), 0);
    }
    EXPECT_FALSE(amend->CancelDeclareEnable(nullptr));
    EXPECT_EQ(ErrorText(amend.get()), "1000001 [TAmendDeclare.CancelDeclareEnable]没有指定申报信息！");
}

// --- the void request ----------------------------------------------------------------

TEST_F(VoidTest, TheRequestIsStoredAsSentAndCarriedByTheVoidTransaction) {
    auto info = h.AcceptedMonth();
    const std::string wysbh = info->GetWYSBH();
    // The record is passed as it stands, and the request made for it is afterwards reached through
    // the same object, without reading the record again.
    ASSERT_TRUE(amend->InvalidDeclare(info.get())) << ErrorText(amend.get());
    EXPECT_EQ(ErrorText(amend.get()), "0 作废申请已接收。");
    ASSERT_EQ(net->sent.size(), 1u);
    const TSentVoid& s = net->sent[0];
    EXPECT_EQ(s.tranId, "6047");
    EXPECT_EQ(s.wysbh, wysbh);
    EXPECT_EQ(s.fileName, "technic_file_KJSDSBGB.xml");
    EXPECT_EQ(s.firstFileName, "technic_file_KJSDSBGB.xml");
    // The period is the month written as its first and last day: 202401 gives 20240101 to
    // 20240131.
    EXPECT_EQ(s.params, "QSRQ=20240101;ZZRQ=20240131;BBLB=SB0603;");
    // The envelope of the void transaction carries the request document.
    EXPECT_NE(s.firstFileBytes.find("<tran_id>6047</tran_id>"), std::string::npos);
    EXPECT_NE(s.firstFileBytes.find("xsi:type=\"sbbzftjrequest\""), std::string::npos);
    EXPECT_NE(s.firstFileBytes.find("<jywysbh>" + wysbh + "</jywysbh>"), std::string::npos);

    auto request = info->GetCurInvalidInfo();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->GetState(), 2);
    EXPECT_EQ(request->GetRecordId(), info->GetID());
    EXPECT_EQ(request->GetRequestId(), s.requestId);
    EXPECT_EQ(s.requestId.size(), 32u);
    // Nothing has been answered yet, and the lowest time value stands for that.
    EXPECT_EQ(request->GetAnswerTime(), TDateTime::Min());
    EXPECT_EQ(Requests(), (std::vector<std::string>{wysbh + "|202401|SB0603|2|"}));
    // The stored row and the package sent carry the same request id, which is what ties the one to
    // the other.
    EXPECT_EQ(h.Integer("SELECT COUNT(*) FROM SBZFXX WHERE QQID = '" + s.requestId + "'"), 1);

    // The record read afresh awaits the authority; no second request.
    auto again = Current();
    EXPECT_TRUE(again->IsAwaitingFeedback());
    EXPECT_FALSE(amend->CancelDeclareEnable(again.get()));
    EXPECT_TRUE(amend->CancelDeclareingEnable(again.get()));
    // A second run that got past its check with an old copy of the record
    // is refused by the store: only one request is ever sent.
    EXPECT_FALSE(amend->InvalidDeclare(Current().get()));
    EXPECT_EQ(net->sent.size(), 1u);
    EXPECT_EQ(Requests(), (std::vector<std::string>{wysbh + "|202401|SB0603|2|"}));
}

TEST_F(VoidTest, ARequestThatWasNotDeliveredGoesBackToNotSent) {
    struct TCase {
        int32_t answer;
        // Delivered does not mean accepted. With 1234 the request counts as delivered:
        // InvalidDeclare returns true and the state stays 2, although the code is not 0. The other
        // five codes return false and put the state back to 0.
        bool delivered;
    } cases[] = {{-1, false}, {8001, false}, {9001, false}, {9002, false}, {9999, false}, {1234, true}};
    auto info = h.AcceptedMonth();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // The request left by the case before has to go: one in state 2 would make the store
        // refuse the next.
        h.Exec("DELETE FROM SBZFXX");
        // Emptying sent makes the next send the first again, so it takes answers[0], the code of
        // this case.
        net->sent.clear();
        net->answers = {c.answer};
        auto record = Current();
        EXPECT_EQ(amend->InvalidDeclare(record.get()), c.delivered);
        EXPECT_EQ(net->sent.size(), 1u);
        // The manager's code is passed on in both outcomes, so after a true result the error code
        // may still be other than 0.
        EXPECT_EQ(amend->GetErrorInfo()->GetErrorCode(), c.answer);
        EXPECT_EQ(h.Integer("SELECT ZT FROM SBZFXX"), c.delivered ? 2 : 0);
        EXPECT_EQ(record->GetCurInvalidInfo()->GetState(), c.delivered ? 2 : 0);
        // Not delivered: a new request is allowed at once.
        EXPECT_EQ(amend->CancelDeclareEnable(Current().get()), !c.delivered);
    }
}

// The request is stored as sent before its package is built: whatever
// stops the run before the authority has it leaves it "not sent".
TEST_F(VoidTest, ARequestWhosePackageCannotBeBuiltIsLeftNotSent) {
    auto info = h.AcceptedMonth();
    {
        // The block ends the fault scope before the checks, so the look-ups and queries below run
        // against the host without injected faults.
        TFaultScope faults(h.Host());
        faults.base.failTempFileAt = 1;
        EXPECT_FALSE(amend->InvalidDeclare(info.get()));
    }
    EXPECT_EQ(amend->GetErrorInfo()->GetErrorCode(), 1000001);
    // The failure came before Send, so the stored request must fall back to state 0 without any
    // answer from the network.
    EXPECT_TRUE(net->sent.empty());
    EXPECT_EQ(h.Integer("SELECT ZT FROM SBZFXX"), 0);
    EXPECT_EQ(info->GetCurInvalidInfo()->GetState(), 0);
    EXPECT_TRUE(amend->CancelDeclareEnable(Current().get()));

    // A category for which no generator exists.
    h.Exec("DELETE FROM SBZFXX");
    // The record itself is accepted and unpaid, so the run gets past the checks and stores its
    // request; it is stopped only when the package needs a generator for SB0639.
    AddRecord(0, 0, 2, 3, 0, "", "SB0639_X", "SB0639");
    auto other = Current("SB0639");
    ASSERT_TRUE(other);
    EXPECT_FALSE(amend->InvalidDeclare(other.get()));
    EXPECT_EQ(ErrorText(amend.get()),
              "1000001 [TAmendDeclare.InvalidDeclare]报表类别[SB0639]没有申报文件生成器，不能生成作废申请文件。");
    EXPECT_TRUE(net->sent.empty());
    EXPECT_EQ(h.Integer("SELECT ZT FROM SBZFXX"), 0);
}

// Every counted database call of a void request failing in turn: the run
// either sent the request once (state 2) or left no request in state 2.
TEST_F(VoidTest, EachFailingCallLeavesNoRequestAwaitingThatWasNotSent) {
    h.AcceptedMonth();
    TFaultScope faults(h.Host());
    // Preparing and checking go through the real database. Through the wrapper their calls would
    // be counted, and could be made to fail, along with those of the void.
    IDBMechanism* real = faults.RealDB();
    bool result = false;
    int sentRuns = 0, refused = 0;
    // Counts the requests awaiting an answer. It is compared with the sends: one after a run that
    // returned true, none after a run that returned false.
    auto pending = [&] {
        auto q = real->NewQuery("SELECT COUNT(*) FROM SBZFXX WHERE ZT = 2");
        EXPECT_TRUE(q->Open());
        return q->AsInteger(0);
    };
    TFaultRun run{.prepare =
                      [&] {
                          auto del = real->NewCommand("DELETE FROM SBZFXX");
                          // An ASSERT inside a lambda leaves only the lambda, not the test: the
                          // failure is recorded and the loop goes on.
                          ASSERT_TRUE(del->Execute());
                          // The check expects exactly one send for a run, so those of the run
                          // before must not be counted with it.
                          net->sent.clear();
                      },
                  .run =
                      [&](int64_t) {
                          // The record is looked up inside the run, so the calls of the look-up
                          // take their turn at failing too. A null record then counts as a
                          // refusal, and no request may be pending.
                          auto info = h.DeclareInfos()->GetCurDeclareInfo(kMonth, "SB0603");
                          result = info && amend->InvalidDeclare(info.get());
                      },
                  .check =
                      [&](int64_t n) {
                          SCOPED_TRACE("failing call " + std::to_string(n));
                          // A failed run must not leave a transaction open, or the next
                          // preparation would run inside it and the runs would no longer be
                          // independent.
                          EXPECT_EQ(real->TransactionDepth(), 0);
                          if (result) {
                              ++sentRuns;
                              EXPECT_EQ(net->sent.size(), 1u);
                              EXPECT_EQ(pending(), 1);
                          } else {
                              ++refused;
                              EXPECT_EQ(pending(), 0);
                          }
                      }};
    const int64_t calls = FailEachCallInTurn(faults.db, run);
    EXPECT_GT(calls, 3);
    EXPECT_GT(refused, 0);
    // result still holds the outcome of the last run, which has to succeed. Together with refused
    // above 0 this shows that the faults did stop some runs and that the void works once they are
    // past.
    EXPECT_TRUE(result);
    EXPECT_EQ(pending(), 1);
}

// --- applying the authority's void ---------------------------------------------------

class VoidApplyTest : public VoidTest {
protected:
    // Declaration 1 (XZCS 0) and two amendments, each accepted.
    void TwoAmendments() {
        h.AcceptedMonth();
        // The UPDATE has no WHERE clause, so it must run while declaration 1 is the only row;
        // after the AddRecord calls it would overwrite the amendments' numbers and states as well.
        // The list is not stale afterwards, since AddRecord reads it again.
        h.Exec("UPDATE SBZB SET WYSBH = 'W0', JKZT = 3, KKFKXX = 'k0'");
        AddRecord(1, 1, 2, 3, 1, "k1", "W1");
        AddRecord(2, 1, 2, 3, 0, "k2", "W2");
    }
};

TEST_F(VoidApplyTest, VoidingTheFirstDeclarationVoidsTheAmendmentsAndLeavesTheMonthGenerated) {
    TwoAmendments();
    auto info = Current();
    ASSERT_EQ(info->GetXZCS(), 2);
    // The authority's message travels on the record handed in. The void writes it to each row it
    // voids and to the new record.
    info->SetSBFKXX("作废成功。");
    // The second argument is the type the authority reports, 1 for an amendment; the third is the
    // declaration's number counted from 1, so N stands for XZCS N - 1. Here N is 1: XZCS 0 is
    // voided and both amendments with it. Each old row goes to SBBZ 3, and a fourth row is added
    // with SBBZ 1, SBZT 6, JKZT 0 and no KKFKXX.
    ASSERT_EQ(amend->InvalidAmendDeclare(info.get(), 1, 1, nullptr), 0) << ErrorText(amend.get());
    EXPECT_EQ(Month(),
              (std::vector<std::string>{"0|0|3|3|3|k0|作废成功。|W0|1|150", "1|1|3|3|1|k1|作废成功。|W1|2|101",
                                        "2|1|3|3|0|k2|作废成功。|W2|3|102",
                                        // The data values of the given record, declaration 1's type and number.
                                        "0|0|1|6|0||作废成功。|W0|4|102"}));
    auto current = Current();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->GetXZCS(), 0);
    EXPECT_EQ(current->GetZTZT(), 3);  // generated: it may be declared again
    EXPECT_EQ(h.DeclareInfos()->FindDeclareInfo(kMonth, "SB0603", 0)->GetID(), current->GetID());
    // The row with XZCS 2 is still in the table, but it is voided, and the look-up by number
    // passes over such rows.
    EXPECT_FALSE(h.DeclareInfos()->FindDeclareInfo(kMonth, "SB0603", 2));
    // The number names the new record, never a voided row.
    auto all = h.DeclareInfos()->GetDeclareInfoList(0);
    // Two rows now carry W0, the voided declaration 1 and the new record, so finding an entry is
    // not enough: its ID is compared too. W2 is left only on a voided row and is not found.
    int32_t at = all->IndexOfWYSBH("W0");
    ASSERT_GE(at, 0);
    EXPECT_EQ(all->Item(at)->GetID(), current->GetID());
    EXPECT_EQ(all->IndexOfWYSBH("W2"), -1);
}

TEST_F(VoidApplyTest, VoidingTheLatestAmendmentGivesTheNewRecordThePreviousOnesStates) {
    TwoAmendments();
    auto info = Current();
    info->SetSBFKXX("第3次申报已作废");
    // N is 3, the latest (XZCS 2), so only that row is voided and the first two keep their states
    // and empty SBFKXX. The new row keeps XZCS 2 and YKKJE 102 from the voided one but takes JKZT
    // 1, k1 and W1 from the second declaration, which is in force again.
    ASSERT_EQ(amend->InvalidAmendDeclare(info.get(), 1, 3, nullptr), 0) << ErrorText(amend.get());
    EXPECT_EQ(Month(), (std::vector<std::string>{"0|0|2|3|3|k0||W0|1|150", "1|1|2|3|1|k1||W1|2|101",
                                                 "2|1|3|3|0|k2|第3次申报已作废|W2|3|102",
                                                 "2|1|2|3|1|k1|第3次申报已作废|W1|4|102"}));
    EXPECT_EQ(Current()->GetZTZT(), 7);
}

TEST_F(VoidApplyTest, ANumberOutOfRangeChangesNothing) {
    TwoAmendments();
    const auto before = Month();
    // The month has three declarations. 4 and 0 name none of them, and 2 is the middle one,
    // neither the first nor the latest. The call returns 0 for all three, so 0 means that nothing
    // failed, not that something was voided.
    for (int32_t n : {2, 4, 0}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(amend->InvalidAmendDeclare(Current().get(), 1, n, nullptr), 0) << ErrorText(amend.get());
        EXPECT_EQ(Month(), before);
    }
}

TEST_F(VoidApplyTest, ANormalDeclarationTheAuthorityCallsAnAmendmentIsAConflict) {
    h.AcceptedMonth();
    const auto before = Month();
    // The record has SBLX 0 but the type passed is 1. The two are compared before anything is
    // written, so the month stays as it was.
    EXPECT_EQ(amend->InvalidAmendDeclare(Current().get(), 1, 1, nullptr), -1);
    EXPECT_EQ(ErrorText(amend.get()),
              "1 获取反馈的申报类型为正常申报，局端反馈的申报类型为更正，数据冲突，请联系服务商。");
    EXPECT_EQ(Month(), before);
}

TEST_F(VoidApplyTest, AMissingRecordOfTheChainIsNamed) {
    h.AcceptedMonth();
    // Makes the only record the third declaration, with XZCS 0 and 1 missing before it. Voiding
    // number 3 needs the earlier records, and the message names the first one that is not there,
    // number 1.
    h.Exec("UPDATE SBZB SET XZCS = 2, SBLX = 1");
    h.DeclareInfos()->ReloadDeclareInfoList();
    const auto before = Month();
    EXPECT_EQ(amend->InvalidAmendDeclare(Current().get(), 1, 3, nullptr), -1);
    EXPECT_EQ(ErrorText(amend.get()),
              "2003020 作废所得月份[202401]的[SB0603]的更正申报数据出错：未找到正常申报第1次的记录。");
    EXPECT_EQ(Month(), before);
}

TEST_F(VoidApplyTest, InBimsModeTheWithholdingReportMustBeThere) {
    h.Set(setting::BIMSMode, "1");
    AddRecord(0, 0, 2, 3, 0, "", "X0", "SB0636");
    AddRecord(0, 0, 2, 3, 0, "", "T0", "SB0611");
    auto other = Current("SB0636");
    ASSERT_TRUE(other);
    // Both categories have a record of their own, yet the void is refused because the month has no
    // SB0603 record. The message names SB0636, the category that was asked for, not the one that
    // is missing.
    EXPECT_EQ(amend->InvalidAmendDeclare(other.get(), 0, 1, nullptr), -1);
    EXPECT_EQ(ErrorText(amend.get()),
              "2003020 作废所得月份[202401]的[SB0636]的更正申报数据出错：未找到正常申报第1次的记录。");
    // The search covers the whole table: the refusal came before either of the two existing
    // records was touched.
    EXPECT_EQ(h.Integer("SELECT COUNT(*) FROM SBZB WHERE SBBZ = 3"), 0);

    // With it, every category of the month is voided.
    h.AcceptedMonth();
    auto info = Current();
    info->SetSBFKXX("已作废");
    // One call on the SB0603 record voids SB0611 and SB0636 as well. Each category ends with two
    // rows, the voided one (SBBZ 3, SBZT 3) and a new one (SBBZ 1, SBZT 6), all with the message
    // set on the SB0603 record.
    ASSERT_EQ(amend->InvalidAmendDeclare(info.get(), 0, 1, nullptr), 0) << ErrorText(amend.get());
    EXPECT_EQ(h.Rows("SELECT BBLB, SBBZ, SBZT, SBFKXX, SBCS FROM SBZB ORDER BY BBLB, ID"),
              (std::vector<std::string>{"SB0603|3|3|已作废|1", "SB0603|1|6|已作废|1", "SB0611|3|3|已作废|1",
                                        "SB0611|1|6|已作废|1", "SB0636|3|3|已作废|1", "SB0636|1|6|已作废|1"}));
}

// Every counted database call failing in turn: the rows as they were and a
// reason, or the void complete.
TEST_F(VoidApplyTest, EachFailingCallLeavesTheRecordsAsTheyWereOrCompletes) {
    TwoAmendments();
    // Taken before the reference run below, which changes SBZB; each later run starts from this
    // copy.
    h.Exec("CREATE TABLE SNAP_SBZB AS SELECT * FROM SBZB");
    const auto before = Month();
    int32_t result = 0;
    std::vector<std::string> done;
    {
        auto info = Current();
        info->SetSBFKXX("作废成功。");
        ASSERT_EQ(amend->InvalidAmendDeclare(info.get(), 1, 1, nullptr), 0) << ErrorText(amend.get());
        done = Month();
    }
    // Opened only after the reference run, so that run gives the rows of a complete void without
    // any fault.
    TFaultScope faults(h.Host());
    IDBMechanism* real = faults.RealDB();
    int refused = 0;
    TFaultRun run{.prepare =
                      [&] {
                          auto del = real->NewCommand("DELETE FROM SBZB");
                          ASSERT_TRUE(del->Execute());
                          auto put = real->NewCommand("INSERT INTO SBZB SELECT * FROM SNAP_SBZB");
                          ASSERT_TRUE(put->Execute());
                          h.DeclareInfos()->ReloadDeclareInfoList();
                      },
                  .run =
                      [&](int64_t) {
                          auto info = h.DeclareInfos()->GetCurDeclareInfo(kMonth, "SB0603");
                          if (!info) {
                              // A value that InvalidAmendDeclare does not return in these tests,
                              // so the check can tell a failed look-up from a refused void and
                              // count it as neither.
                              result = -2;
                              return;
                          }
                          // The message was set on an object and not in the table, and each run
                          // fetches a new object, so it has to be set again or the rows would
                          // differ from done.
                          info->SetSBFKXX("作废成功。");
                          result = amend->InvalidAmendDeclare(info.get(), 1, 1, nullptr);
                      },
                  .check =
                      [&](int64_t n) {
                          SCOPED_TRACE("failing call " + std::to_string(n));
                          EXPECT_EQ(real->TransactionDepth(), 0);
                          if (result == -2) return;  // the look-up before the void failed
                          if (result == 0) {
                              EXPECT_EQ(Month(), done);
                          } else {
                              ++refused;
                              // Several rows are changed by one void, so a failure halfway must
                              // undo those already written: the month is compared as a whole, not
                              // only the latest record.
                              EXPECT_EQ(Month(), before);
                              EXPECT_NE(amend->GetErrorInfo()->GetErrorMsg(), "");
                          }
                      }};
    const int64_t calls = FailEachCallInTurn(faults.db, run);
    EXPECT_GT(calls, 5);
    EXPECT_GT(refused, 0);
    // The last run has to complete and give the same rows as the reference run, which also shows
    // that the refused runs before it left nothing behind.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Month(), done);
}

}  // namespace
}  // namespace taxdecl::test
