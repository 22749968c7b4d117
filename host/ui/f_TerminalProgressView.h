// The host's default progress view: a one-line bar on the terminal,
//   "\r<caption> [#####---------------] 25% <text>"
// drawn only when the output is a terminal. On any other output it draws
// nothing but still keeps position, maximum and text, so queries answer.
#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "frame/f_UIIntf.h"

namespace taxdecl::host {

class TTerminalProgressView final : public TInterfaced<IProgressView> {
public:
    using TClock = std::function<std::chrono::steady_clock::time_point()>;

    // Draws on stderr when it is a terminal (isatty(2)), with the terminal's
    // width as the limit of a line.
    TTerminalProgressView();
    // Draws on out when isTty; lines are cut to width columns (0 = no limit).
    TTerminalProgressView(std::ostream& out, bool isTty, int width = 0);

    // Begin at top level starts the bar and always draws. Inside an open
    // stage it starts the inner work of that stage instead (new maximum,
    // position 0, new text), so an operation that begins and ends its own
    // progress can run inside a stage of its caller.
    void Begin(const std::string& message, int32_t maximum, const std::string& caption) override;
    void SetText(const std::string& text) override;
    void SetMaximum(int32_t maximum) override;
    void SetPosition(int32_t position) override;
    void Step(int32_t delta) override;
    // Positions 0..maximum of the work inside the stage map onto
    // fromPercent..toPercent of the enclosing range; stages nest. The
    // inner work starts at position 0 with the enclosing maximum. A stage
    // whose start lies below what the bar already shows (an inner
    // operation that counts its stages from 0 while its caller is past
    // them) maps into what is left of the enclosing range instead.
    void BeginStage(int32_t fromPercent, int32_t toPercent) override;
    // Restores the enclosing maximum and puts its position at the stage's
    // end.
    void EndStage() override;
    // Ends the inner work of a stage (position at maximum) when Begin was
    // called inside that stage; otherwise closes every open stage, clears
    // the line and makes the view inactive.
    void End() override;
    int32_t GetPosition() override { return position_; }
    int32_t GetMaximum() override { return maximum_; }
    std::string GetText() override { return text_; }
    bool IsActive() override { return active_; }

    // Percentage of the whole bar shown now (0..100). It only grows while
    // the bar is active: a position set back (a stage restarting its
    // count) shows the furthest point reached until a new bar begins.
    int32_t Percent() const;
    // Clears the drawn line so other output can be written; the next change
    // draws the bar again.
    void Suspend();
    void SetClock(TClock clock) { clock_ = std::move(clock); }

private:
    struct TStage {
        double Low, High;  // of the whole bar, in percent
        int32_t SavedMaximum, SavedPosition;
        bool InnerBegun;
    };
    // Draws when forced, when the shown percentage changed, or when the
    // text changed and the last drawing is at least 100 ms old.
    void refresh(bool force);
    // The percentage position_ stands for, unclamped.
    double exactPercent() const;
    std::string line() const;

    std::ostream* out_;
    bool tty_;
    int width_;
    TClock clock_;
    bool active_ = false;
    std::string caption_, text_;
    int32_t maximum_ = 0, position_ = 0;
    std::vector<TStage> stages_;
    double reached_ = 0;  // furthest percentage of this bar
    bool drawn_ = false;
    int32_t drawnPercent_ = -1;
    std::string drawnText_;
    std::chrono::steady_clock::time_point drawnAt_{};
};

}  // namespace taxdecl::host
