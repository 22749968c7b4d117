// Logging helpers, the method frame, error records and progress
// conventions against the reference host with a recording debugger.
#include <gtest/gtest.h>

#include <stdexcept>

#include "frame/f_Log.h"
#include "frame/f_Registry.h"
#include "tests/support/test_host.h"

namespace taxdecl {
namespace {

using test::TRecordingDebugger;

// Progress view that keeps the latest values and counts Begin and End, so a test can inspect them
// after the operation is over. Stage calls are ignored.
class TRecordingView final : public TInterfaced<IProgressView> {
public:
    void Begin(const std::string& m, int32_t max, const std::string& c) override {
        // Position and text are not reset here; they keep what earlier calls left.
        begun++, message = m, maximum = max, caption = c, active = true;
    }
    void SetText(const std::string& t) override { text = t; }
    void SetMaximum(int32_t m) override { maximum = m; }
    void SetPosition(int32_t p) override { position = p; }
    void Step(int32_t d) override { position += d; }
    void BeginStage(int32_t, int32_t) override {}
    void EndStage() override {}
    // Leaves position and maximum untouched, which lets a test read how far the work had come
    // after the view was ended.
    void End() override { ended++, active = false; }
    int32_t GetPosition() override { return position; }
    int32_t GetMaximum() override { return maximum; }
    std::string GetText() override { return text; }
    bool IsActive() override { return active; }
    // Counters rather than flags for Begin and End: comparing with 1 also catches a doubled call.
    int begun = 0, ended = 0, maximum = 0, position = 0;
    bool active = false;
    std::string message, caption, text;
};

TEST(MethodFrame, SuccessLogsEnterAndLeave) {
    test::ScopedHost host;
    auto error = NewErrorInfo();
    ASSERT_TRUE(error);
    // The third argument is the value RunMethod returns if the body throws; here the body
    // succeeds, so its own 0 comes through.
    int r = RunMethod(error.get(), "TGenerateReportData.Init", -1, [] { return 0; });
    EXPECT_EQ(r, 0);
    EXPECT_EQ(error->GetErrorCode(), 0);
    auto& d = host.Debugger();
    EXPECT_EQ(d.Texts(TRecordingDebugger::Enter), std::vector<std::string>{"TGenerateReportData.Init"});
    EXPECT_EQ(d.Texts(TRecordingDebugger::Leave), std::vector<std::string>{"TGenerateReportData.Init"});
}

TEST(MethodFrame, ExceptionBecomesCode1000001EvenWithInactiveDebugger) {
    for (bool active : {true, false}) {
        // A new host for each pass gives an empty recorder, so entries of the active pass can't be
        // counted in the inactive one.
        test::ScopedHost host;
        host.Debugger().active = active;
        auto error = NewErrorInfo();
        // The return type must be spelled out: a lambda that only throws would be deduced as
        // returning void.
        int r = RunMethod(error.get(), "TGenerateReportData.Init", -1, []() -> int {
            throw std::runtime_error("Disk full");
        });
        EXPECT_EQ(r, -1);
        EXPECT_EQ(error->GetErrorCode(), 1000001);
        // The message is the method name in brackets followed by the exception text, and the same
        // string goes to the log.
        EXPECT_EQ(error->GetErrorMsg(), "[TGenerateReportData.Init]Disk full");
        auto& d = host.Debugger();
        EXPECT_EQ(d.Texts(TRecordingDebugger::ErrorW), std::vector<std::string>{"[TGenerateReportData.Init]Disk full"});
        // Enter and leave depend on the active flag, whereas the error entry above is expected in
        // both passes.
        EXPECT_EQ(d.Texts(TRecordingDebugger::Enter).size(), active ? 1u : 0u);
        EXPECT_EQ(d.Texts(TRecordingDebugger::Leave).size(), active ? 1u : 0u);
    }
}

// A debugger whose method-entry call fails.
class TFailingEnterDebugger final : public TInterfaced<IDebugger> {
public:
    // Has to answer true, since an inactive debugger gets no enter call and the throw below would
    // never be reached.
    bool IsActive() override { return true; }
    void EnterMethod(const std::string&, const std::string&) override { throw std::runtime_error("debugger down"); }
    void LeaveMethod(const std::string& m, const std::string&) override { left.push_back(m); }
    void WriteMessage(const std::string&, const std::string&, int32_t) override {}
    // Both error entries feed one list, so a single emptiness check covers them.
    void WriteErrorW(const std::string& t, const std::string&, int32_t) override { errors.push_back(t); }
    void WriteError(const std::string& t, const std::string&, int32_t) override { errors.push_back(t); }
    std::vector<std::string> left, errors;
};

TEST(MethodFrame, AFailingEnterLogNeitherStopsNorEscapesTheOperation) {
    test::ScopedHost host;
    // Kept in a local so that its lists can be read after the host has been given the debugger.
    auto debugger = MakeCom<TFailingEnterDebugger>();
    host.Host().Factory()->SetDebugger(debugger);
    auto error = NewErrorInfo();
    // Starts at the failure value, so the later check for 0 passes only if the result of the body
    // was really returned.
    int r = -1;
    bool ran = false;
    EXPECT_NO_THROW(r = RunMethod(error.get(), "TX.Run", -1, [&] {
        ran = true;
        return 0;
    }));
    EXPECT_TRUE(ran);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(error->GetErrorCode(), 0);
    // Leave is still logged although the matching enter call threw.
    EXPECT_EQ(debugger->left, std::vector<std::string>{"TX.Run"});
    EXPECT_TRUE(debugger->errors.empty());
}

TEST(MethodFrame, BooleanOperationsReturnFalseOnException) {
    test::ScopedHost host;
    auto error = NewErrorInfo();
    // The failure value may be of another type: with false the frame serves operations that answer
    // success as a bool.
    bool ok = RunMethod(error.get(), "TX.Check", false, []() -> bool { throw std::out_of_range("no field"); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(error->GetErrorMsg(), "[TX.Check]no field");
}

TEST(Logging, ErrorEntryChosenByLeadingBracket) {
    test::ScopedHost host;
    // Text starting with "[" goes to WriteErrorW, other text to WriteError; source and level are
    // passed on as given.
    LogError("[TX.M]boom", "src", 3);
    LogError("plain failure");
    auto& d = host.Debugger();
    // Stops the test before the indexing below could run past the end.
    ASSERT_EQ(d.entries.size(), 2u);
    EXPECT_EQ(d.entries[0].kind, TRecordingDebugger::ErrorW);
    EXPECT_EQ(d.entries[0].source, "src");
    EXPECT_EQ(d.entries[0].level, 3);
    EXPECT_EQ(d.entries[1].kind, TRecordingDebugger::Error);
}

TEST(Logging, InactiveDebuggerSilencesAllButErrors) {
    test::ScopedHost host;
    host.Debugger().active = false;
    LogEnter("TX.M");
    LogLeave("TX.M");
    LogMessage("hello");
    LogFormat("", 0, "%s=%d", "n", 5);
    LogError("failure");
    // Of the five calls above only the error arrives, so entry 0 must be that one.
    ASSERT_EQ(host.Debugger().entries.size(), 1u);
    EXPECT_EQ(host.Debugger().entries[0].kind, TRecordingDebugger::Error);
    host.Debugger().active = true;
    LogFormat("fmt", 2, "%s=%d", "n", 5);
    EXPECT_EQ(host.Debugger().entries.back().text, "n=5");
}

TEST(Logging, NoHostMeansNothingHappens) {
    // Drops what an earlier test may have left cached, so that the assertion on the next line
    // holds whatever ran before.
    ResetHostCaches();
    ASSERT_FALSE(HostPresent());
    // These two calls have no expectation of their own; returning normally without a host is the
    // whole check.
    LogEnter("TX.M");
    LogError("[TX.M]boom");
    // Without an error record the frame still returns the failure value.
    EXPECT_EQ(RunMethod(nullptr, "TX.M", -1, []() -> int { throw std::runtime_error("x"); }), -1);
}

TEST(Progress, ScopeEndsTheViewAlsoOnFailure) {
    test::ScopedHost host;
    auto view = MakeCom<TRecordingView>();
    auto error = NewErrorInfo();
    int r = RunMethod(error.get(), "TX.Long", -1, [&]() -> int {
        // The exception unwinds this scope before RunMethod turns it into -1, and its destructor
        // is what ends the view. Only view and message are passed, so the caption and the maximum
        // of 100 checked below are supplied by the scope.
        TProgressScope progress(view.get(), "正在生成");
        progress.Position(40);
        throw std::runtime_error("stopped");
    });
    EXPECT_EQ(r, -1);
    EXPECT_EQ(view->begun, 1);
    EXPECT_EQ(view->ended, 1);
    EXPECT_EQ(view->caption, "进度");
    EXPECT_EQ(view->maximum, 100);
    EXPECT_EQ(view->position, 40);
}

TEST(Progress, SilentViewAnswersZeroAndEmpty) {
    // A null view is replaced by an object that accepts calls and discards them, so callers need
    // no null checks. The values set below are non-zero and non-empty to prove that nothing is
    // stored.
    auto view = ViewOrSilent(nullptr);
    view->Begin("x", 100, "进度");
    view->SetPosition(50);
    view->SetText("abc");
    EXPECT_EQ(view->GetPosition(), 0);
    EXPECT_EQ(view->GetText(), "");
    EXPECT_FALSE(view->IsActive());
}

}  // namespace
}  // namespace taxdecl
