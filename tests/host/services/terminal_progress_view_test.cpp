/*
 * Drives the one-line progress bar of TTerminalProgressView and compares the exact characters it
 * writes to a string stream. Begin starts a bar, position and text changes redraw it, stages
 * squeeze an inner operation into part of the range, and End wipes the line. Redrawing depends on
 * time, so the tests give the view a clock that they move by hand. The last test covers
 * TUserInterface, which owns a default view and clears its bar before printing a message.
 */
#include "host/ui/f_TerminalProgressView.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "host/ui/f_UserInterface.h"

namespace taxdecl::host::testing {
namespace {

// The terminal sequence that clears from the cursor to the end of the line. It follows the new
// text so that nothing of a longer earlier line stays behind it.
const std::string erase = "\033[K";

// The bar of a percentage as the view draws it.
std::string Bar(int percent) {
    // Twenty cells of 5 % each, rounded down: 45 * 20 / 100 = 9 cells, and 1 % still shows none.
    int filled = percent * 20 / 100;
    return "[" + std::string(filled, '#') + std::string(20 - filled, '-') + "] " + std::to_string(percent) + "%";
}

class TerminalViewTest : public ::testing::Test {
protected:
    ComPtr<TTerminalProgressView> MakeView(bool tty, int width = 0) {
        auto view = MakeCom<TTerminalProgressView>(out_, tty, width);
        // The view reads now_ through this pointer at each call, so a test moves time just by
        // adding to now_. The view must not be used after the fixture is gone.
        view->SetClock([this] { return now_; });
        return view;
    }
    // What was drawn since the last call.
    std::string Take() {
        std::string s = out_.str();
        // Emptying the stream is what makes the next call return only newer output.
        out_.str("");
        return s;
    }
    std::ostringstream out_;
    std::chrono::steady_clock::time_point now_{};
};

TEST_F(TerminalViewTest, DrawsTheBarOnATerminal) {
    auto view = MakeView(true);
    view->Begin("正在生成申报数据", 100, "进度");
    EXPECT_EQ(Take(), "\r进度 " + Bar(0) + " 正在生成申报数据" + erase);
    view->SetPosition(45);
    EXPECT_EQ(Take(), "\r进度 [#########-----------] 45% 正在生成申报数据" + erase);
    view->Step(10);
    EXPECT_EQ(Take(), "\r进度 " + Bar(55) + " 正在生成申报数据" + erase);
    // The new text leaves the percentage at 55, so it would not be drawn at once without this step
    // in time.
    now_ += std::chrono::milliseconds(100);
    view->SetText("line\nbreak");
    // The line break was turned into a space; written as it is, it would move the cursor down and
    // the next "\r" would return to the wrong line.
    EXPECT_EQ(Take(), "\r进度 " + Bar(55) + " line break" + erase);
    view->End();
    EXPECT_EQ(Take(), "\r" + erase);
    EXPECT_FALSE(view->IsActive());
    // Nothing is drawn while the view is not active.
    view->SetPosition(80);
    EXPECT_EQ(Take(), "");
}

TEST_F(TerminalViewTest, SilentWhenNotATerminalButStillAnswers) {
    auto view = MakeView(false);
    EXPECT_FALSE(view->IsActive());
    view->Begin("working", 200, "进度");
    EXPECT_TRUE(view->IsActive());
    view->SetPosition(50);
    view->Step(30);
    view->SetText("half");
    EXPECT_EQ(view->GetPosition(), 80);
    EXPECT_EQ(view->GetMaximum(), 200);
    EXPECT_EQ(view->GetText(), "half");
    // 50 + 30 = 80 of 200 is 40 %. The state is kept up to date although nothing is drawn.
    EXPECT_EQ(view->Percent(), 40);
    view->End();
    EXPECT_FALSE(view->IsActive());
    EXPECT_EQ(out_.str(), "");
}

TEST_F(TerminalViewTest, RedrawsOnlyForAWholePercentOrAfter100ms) {
    auto view = MakeView(true);
    view->Begin("", 1000, "");
    EXPECT_EQ(Take(), "\r" + Bar(0) + erase);
    view->SetPosition(9);  // 0.9 %: same percentage
    view->SetPosition(9);
    EXPECT_EQ(Take(), "");
    // 10 of 1000 is the first whole percent, so this is drawn although the clock has not moved.
    view->SetPosition(10);
    EXPECT_EQ(Take(), "\r" + Bar(1) + erase);
    view->SetText("a");  // text change within 100 ms waits
    EXPECT_EQ(Take(), "");
    now_ += std::chrono::milliseconds(99);
    view->SetText("b");
    EXPECT_EQ(Take(), "");
    // Completes 100 ms since the last drawing. The calls for "a" and "b" drew nothing and so did
    // not restart the interval, and only the latest text appears.
    now_ += std::chrono::milliseconds(1);
    view->SetText("c");
    EXPECT_EQ(Take(), "\r" + Bar(1) + " c" + erase);
    view->SetPosition(20);  // the percentage moves: drawn at once
    EXPECT_EQ(Take(), "\r" + Bar(2) + " c" + erase);
}

TEST_F(TerminalViewTest, StagesMapInnerPositionsIntoTheirRange) {
    struct Case {
        const char* name;
        int from, to, innerMax, innerPos, percent;
    } cases[] = {
        {"start of stage", 20, 60, 10, 0, 20},  {"middle", 20, 60, 10, 5, 40},   {"end", 20, 60, 10, 10, 60},
        {"past the end", 20, 60, 10, 15, 60},   {"no maximum", 20, 60, 0, 3, 20}, {"whole bar", 0, 100, 3, 1, 33},
        {"reversed range", 70, 30, 4, 4, 70},
    };
    // The result is from + (to - from) * position / maximum, rounded down: 20 + 40 * 5 / 10 = 40.
    // A position past the maximum stops at the end of the stage, a maximum of 0 stays at its
    // start, and a reversed range has no width.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = MakeView(false);
        view->Begin("outer", 100, "");
        view->SetPosition(c.from);
        view->BeginStage(c.from, c.to);
        // Inside a stage positions count from 0 again, whatever the outer position was.
        EXPECT_EQ(view->GetPosition(), 0);
        view->SetMaximum(c.innerMax);
        view->SetPosition(c.innerPos);
        EXPECT_EQ(view->Percent(), c.percent);
        view->EndStage();
        EXPECT_EQ(view->GetMaximum(), 100);
        // Ending the stage puts the outer position at the end of its range even if the inner work
        // stopped early. For 70 to 30 it stays at 70.
        EXPECT_EQ(view->GetPosition(), std::max(c.from, c.to));
        view->End();
    }
}

TEST_F(TerminalViewTest, NestedStagesAndOperationsInsideAStage) {
    auto view = MakeView(true);
    view->Begin("outer", 50, "进度");
    // Stage limits are percentages, not positions: this is 20 to 60 % of a bar whose maximum is
    // 50.
    view->BeginStage(20, 60);
    view->BeginStage(50, 100);  // 40..60 of the whole bar
    view->SetMaximum(4);
    view->SetPosition(2);
    // 2 of 4 is half of the range from 40 to 60, which gives 50 %.
    EXPECT_EQ(view->Percent(), 50);
    view->EndStage();
    EXPECT_EQ(view->Percent(), 60);
    view->EndStage();
    EXPECT_EQ(view->GetMaximum(), 50);
    // The outer maximum is back, and 60 % of 50 is position 30.
    EXPECT_EQ(view->GetPosition(), 30);
    EXPECT_EQ(view->Percent(), 60);

    // An operation that begins and ends its own progress inside a stage
    // fills the stage and leaves the outer bar running.
    view->BeginStage(60, 80);
    view->Begin("inner", 10, "ignored");
    EXPECT_EQ(view->GetText(), "inner");
    view->SetPosition(5);
    EXPECT_EQ(view->Percent(), 70);
    // Drops what was drawn so far, so that the check below sees only what End() draws.
    Take();
    // Closes only the inner operation: the stage jumps to its end at 80 % and the bar stays, still
    // with the outer caption and not "ignored".
    view->End();
    EXPECT_TRUE(view->IsActive());
    EXPECT_EQ(view->Percent(), 80);
    EXPECT_EQ(Take(), "\r进度 " + Bar(80) + " inner" + erase);
    view->EndStage();
    view->End();
    EXPECT_FALSE(view->IsActive());
    EXPECT_EQ(Take(), "\r" + erase);
}

// An inner operation that counts its own stages from 0 while its caller is
// at 82 %: its stages take their share of what is left, and a position set
// back never moves the bar backwards until a new bar begins.
TEST_F(TerminalViewTest, TheBarOnlyMovesForward) {
    auto view = MakeView(true);
    view->Begin("outer", 100, "");
    view->BeginStage(0, 90);
    view->SetPosition(91);  // 81.9 %
    EXPECT_EQ(view->Percent(), 81);
    int shown = view->Percent();
    for (int stage = 0; stage < 4; ++stage) {
        // The quarters are counted as if nothing had been done, so 0 to 25 lies behind the 81 %
        // already shown. The bar must hold or advance at each of the three checks.
        view->BeginStage(stage * 25, (stage + 1) * 25);
        EXPECT_GE(view->Percent(), shown) << stage;
        view->SetMaximum(10);
        view->SetPosition(10);
        EXPECT_GE(view->Percent(), shown) << stage;
        shown = view->Percent();
        view->EndStage();
        EXPECT_GE(view->Percent(), shown) << stage;
    }
    EXPECT_EQ(view->Percent(), 90) << "the inner stages fill what was left of the range";
    // 40 of 100 in a range that ends at 90 would be 36 %, but the bar keeps the 90 it has reached.
    view->SetPosition(40);  // set back
    EXPECT_EQ(view->Percent(), 90);
    view->EndStage();
    view->End();
    view->Begin("again", 10, "");
    EXPECT_EQ(view->Percent(), 0) << "a new bar starts at 0";
    view->End();
}

TEST_F(TerminalViewTest, GuardedEndAfterAFailureLeavesTheViewInactive) {
    struct Case {
        const char* name;
        int stagesLeftOpen;
    } cases[] = {{"no stage", 0}, {"one stage open", 1}, {"two stages open", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = MakeView(true);
        try {
            view->Begin("work", 100, "进度");
            // The stages are left open on purpose, as they are when an exception skips the
            // EndStage() calls.
            for (int i = 0; i < c.stagesLeftOpen; ++i) view->BeginStage(10, 90);
            view->SetPosition(30);
            throw std::runtime_error("store failed");
        } catch (const std::runtime_error&) {
        }
        // One End() has to close the whole bar however many stages are open. Inside an operation
        // begun within a stage it would close just that operation.
        view->End();  // the operation's guarded final step
        EXPECT_FALSE(view->IsActive());
        // Compares only the end of the output, because the bar was also drawn before the
        // exception.
        EXPECT_TRUE(Take().ends_with("\r" + erase));
        view->End();  // a second End is harmless
        EXPECT_EQ(Take(), "");
        // The next operation starts from a clean bar.
        view->Begin("next", 10, "");
        // A stage left over from the failed work would make this Begin an inner operation and its
        // percentage would not start at 0.
        EXPECT_EQ(view->Percent(), 0);
        EXPECT_EQ(Take(), "\r" + Bar(0) + " next" + erase);
    }
}

TEST_F(TerminalViewTest, LongLinesAreCutToTheTerminalWidth) {
    // A line that wraps could not be redrawn with "\r", so the view stays one column below the
    // width. It must count columns, not bytes: each of these Chinese characters takes two columns
    // but three bytes in UTF-8.
    auto view = MakeView(true, 40);
    view->Begin("正在组织纳税人预登记文件并且写入很多很多的内容", 100, "进度");
    std::string drawn = Take();
    // 39 columns: "进度 " is 5, the bar 25, then " " and 4 wide characters.
    EXPECT_EQ(drawn, "\r进度 " + Bar(0) + " 正在组织" + erase);
}

TEST(UserInterfaceTest, MessagesPumpAndDefaultView) {
    std::ostringstream progress, messages;
    auto ui = MakeCom<TUserInterface>(progress, true, messages);
    auto view = ui->GetDefaultProgressView();
    ASSERT_TRUE(view);
    // Each call returns the same view, so separate callers work on one bar.
    EXPECT_EQ(view.get(), ui->GetDefaultProgressView().get());

    EXPECT_EQ(ui->ProcessMessagesCount(), 0);
    ui->ProcessMessages();
    ui->ProcessMessages();
    EXPECT_EQ(ui->ProcessMessagesCount(), 2);

    view->Begin("work", 10, "进度");
    // Removes the drawing of Begin, so that the stream shows only what ShowMessage() does to the
    // bar.
    progress.str("");
    ui->ShowMessage("申报成功");
    EXPECT_EQ(messages.str(), "申报成功\n");
    EXPECT_EQ(progress.str(), "\r" + erase);  // the bar made room for the message
    view->SetPosition(1);                    // and comes back with the next change
    // The stream was not emptied in between, so the erasing and the redrawn bar follow each other.
    // 1 of 10 is 10 %.
    EXPECT_EQ(progress.str(), "\r" + erase + "\r进度 " + Bar(10) + " work" + erase);
    view->End();
}

}  // namespace
}  // namespace taxdecl::host::testing
