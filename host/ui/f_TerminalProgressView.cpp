/*
 * Turns positions, nested stages and texts into one percentage of a whole bar and draws it as a
 * single terminal line. The setters store their value and call refresh, which raises reached_ and
 * then decides whether a line is written. Stages form a stack: the top entry holds the range of
 * the whole bar that position_ and maximum_ currently fill, and the values to go back to when it
 * ends.
 */
#include "host/ui/f_TerminalProgressView.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace taxdecl::host {

namespace {

constexpr int barWidth = 20;
constexpr auto textInterval = std::chrono::milliseconds(100);
const char* const eraseToEnd = "\033[K";

// Gives 0 when fd is no terminal or reports no columns, which line() takes as no limit.
int terminalWidth(int fd) {
    winsize ws{};
    if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 0;
}

// Length of the UTF-8 sequence that starts with lead byte c.
size_t sequenceLength(unsigned char c) {
    // Tested from the highest lead byte down, so 0xE4 gives 3; a stray continuation byte counts as
    // 1, so a caller still moves on.
    if (c >= 0xF0) return 4;
    if (c >= 0xE0) return 3;
    if (c >= 0xC0) return 2;
    return 1;
}

// Columns a character takes on a terminal: two for the wide East Asian
// ranges (Chinese texts), one otherwise. An estimate that errs wide.
int columnsOf(const std::string& s, size_t at, size_t len) {
    if (len < 3) return 1;
    auto b0 = static_cast<unsigned char>(s[at]);
    auto b1 = static_cast<unsigned char>(s[at + 1]);
    // The last byte's six bits are left out, giving the first code of a block of 64: E4 B8 AD
    // (U+4E2D) gives 0x4E00. Four-byte sequences count as wide without decoding.
    uint32_t cp = len == 3 ? ((b0 & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) : 0x20000u;
    return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
                   (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                   (cp >= 0xFFE0 && cp <= 0xFFE6) || cp >= 0x20000
               ? 2
               : 1;
}

// s cut at whole characters so that it takes at most maxColumns columns.
std::string fitColumns(const std::string& s, int maxColumns) {
    int used = 0;
    size_t i = 0;
    while (i < s.size()) {
        size_t len = std::min(sequenceLength(static_cast<unsigned char>(s[i])), s.size() - i);
        int cols = columnsOf(s, i, len);
        if (used + cols > maxColumns) break;
        used += cols;
        i += len;
    }
    return s.substr(0, i);
}

}  // namespace

TTerminalProgressView::TTerminalProgressView()
    : TTerminalProgressView(std::cerr, isatty(STDERR_FILENO) == 1, terminalWidth(STDERR_FILENO)) {}

TTerminalProgressView::TTerminalProgressView(std::ostream& out, bool isTty, int width)
    : out_(&out), tty_(isTty), width_(width), clock_([] { return std::chrono::steady_clock::now(); }) {}

void TTerminalProgressView::Begin(const std::string& message, int32_t maximum, const std::string& caption) {
    // reached_ and caption_ stay as they are, since the bar belongs to the enclosing operation;
    // InnerBegun makes the next End close only this inner work.
    if (!stages_.empty() && active_) {
        stages_.back().InnerBegun = true;
        maximum_ = std::max(maximum, 0);
        position_ = 0;
        text_ = message;
        refresh(true);
        return;
    }
    stages_.clear();
    // Without this reset the percentage reached by the previous bar would be shown for the new
    // one.
    reached_ = 0;
    active_ = true;
    caption_ = caption;
    text_ = message;
    maximum_ = std::max(maximum, 0);
    position_ = 0;
    refresh(true);
}

void TTerminalProgressView::SetText(const std::string& text) {
    text_ = text;
    refresh(false);
}

void TTerminalProgressView::SetMaximum(int32_t maximum) {
    maximum_ = std::max(maximum, 0);
    refresh(false);
}

void TTerminalProgressView::SetPosition(int32_t position) {
    position_ = std::max(position, 0);
    refresh(false);
}

void TTerminalProgressView::Step(int32_t delta) {
    SetPosition(position_ + delta);
}

void TTerminalProgressView::BeginStage(int32_t fromPercent, int32_t toPercent) {
    double low = 0, high = 100;
    if (!stages_.empty()) {
        low = stages_.back().Low;
        high = stages_.back().High;
    }
    double from = std::clamp(fromPercent, 0, 100), to = std::clamp(toPercent, 0, 100);
    if (to < from) to = from;
    // Inside a stage of 50..100, a stage of 0..10 becomes 50..55.
    double stageLow = low + (high - low) * from / 100.0, stageHigh = low + (high - low) * to / 100.0;
    // (A point of rounding is not behind: a stage's end is put back as a
    // whole position of the enclosing maximum.)
    if (active_ && stageLow + 1.0 < reached_ && reached_ < high) {
        // Behind the bar: the stage takes its share of what is left.
        stageLow = reached_ + (high - reached_) * from / 100.0;
        // With the bar at 40 in the range 0..100, a stage of 0..50 becomes 40..70.
        stageHigh = reached_ + (high - reached_) * to / 100.0;
    }
    stages_.push_back({stageLow, stageHigh, maximum_, position_, false});
    position_ = 0;
    refresh(false);
}

void TTerminalProgressView::EndStage() {
    if (stages_.empty()) return;
    TStage stage = stages_.back();
    stages_.pop_back();
    maximum_ = stage.SavedMaximum;
    // The enclosing position that stands for the stage's end.
    double low = stages_.empty() ? 0 : stages_.back().Low;
    double high = stages_.empty() ? 100 : stages_.back().High;
    // A stage of 0..50 in a bar of maximum 200 gives 0.5 and position 100; an empty enclosing
    // range gives 1.0 instead of a division by zero.
    double fraction = high > low ? (stage.High - low) / (high - low) : 1.0;
    position_ = std::max(stage.SavedPosition, static_cast<int32_t>(std::lround(fraction * maximum_)));
    refresh(false);
}

void TTerminalProgressView::End() {
    if (!stages_.empty() && stages_.back().InnerBegun) {
        // Cleared so that a second End at this level closes the whole bar.
        stages_.back().InnerBegun = false;
        position_ = maximum_;
        refresh(false);
        return;
    }
    stages_.clear();
    if (!active_) return;
    active_ = false;
    Suspend();
}

double TTerminalProgressView::exactPercent() const {
    double low = stages_.empty() ? 0 : stages_.back().Low;
    double high = stages_.empty() ? 100 : stages_.back().High;
    double fraction = maximum_ > 0 ? std::min(1.0, static_cast<double>(position_) / maximum_) : 0.0;
    return low + (high - low) * fraction;
}

int32_t TTerminalProgressView::Percent() const {
    // The small addend offsets binary rounding: 29 of 100 computes to just under 29 and would
    // otherwise show 28.
    return static_cast<int32_t>(std::floor(std::max(exactPercent(), reached_) + 1e-9));
}

void TTerminalProgressView::Suspend() {
    if (drawn_) {
        *out_ << '\r' << eraseToEnd << std::flush;
        drawn_ = false;
    }
    drawnPercent_ = -1;
}

void TTerminalProgressView::refresh(bool force) {
    // Done before the terminal check, so Percent also answers when nothing is drawn.
    if (active_) reached_ = std::max(reached_, exactPercent());
    if (!active_ || !tty_) return;
    int32_t percent = Percent();
    auto now = clock_();
    // A changed percentage is drawn at once; a text change alone waits for textInterval, and no
    // timer draws it later, only another refresh.
    bool due = force || !drawn_ || percent != drawnPercent_ ||
               (text_ != drawnText_ && now - drawnAt_ >= textInterval);
    if (!due) return;
    *out_ << line() << std::flush;
    drawn_ = true;
    drawnPercent_ = percent;
    drawnText_ = text_;
    drawnAt_ = now;
}

std::string TTerminalProgressView::line() const {
    int32_t percent = Percent();
    // Rounded down: 99 percent fills 19 of 20 cells, so the bar is full only at 100.
    int filled = percent * barWidth / 100;
    std::string s = caption_.empty() ? std::string() : caption_ + " ";
    s += "[" + std::string(static_cast<size_t>(filled), '#') +
         std::string(static_cast<size_t>(barWidth - filled), '-') + "] " + std::to_string(percent) + "%";
    if (!text_.empty()) {
        std::string text = text_;
        // A line break or other control character would break the one-line bar.
        for (char& c : text)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
        s += " " + text;
    }
    // One column stays free so the cursor never wraps to the next line.
    if (width_ > 1) s = fitColumns(s, width_ - 1);
    return "\r" + s + eraseToEnd;
}

}  // namespace taxdecl::host
