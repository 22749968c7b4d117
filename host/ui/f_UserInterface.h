// The host's user-interface service on a terminal: the default progress
// view, the message pump and informational messages.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "host/ui/f_TerminalProgressView.h"

namespace taxdecl::host {

class TUserInterface final : public TInterfaced<IUserInterface> {
public:
    // Progress on stderr (drawn only when it is a terminal), messages on
    // stdout.
    TUserInterface();
    // Progress drawn on progressOut when progressIsTty, messages written
    // to messageOut.
    TUserInterface(std::ostream& progressOut, bool progressIsTty, std::ostream& messageOut);

    // The same view on every call.
    ComPtr<IProgressView> GetDefaultProgressView() override { return view_; }
    // A terminal has no event queue; the call is only counted, so flows
    // and tests can check that they let the host run.
    void ProcessMessages() override { ++processMessagesCount_; }
    // The text and a line break on the message stream; a bar being drawn
    // is cleared first so the two do not share a line.
    void ShowMessage(const std::string& text) override;
    // A terminal has no file manager: the path is written on the message
    // stream as "文件位置：<path>" (no program is started).
    void RevealFile(const std::string& path) override;

    int64_t ProcessMessagesCount() const { return processMessagesCount_; }
    // Messages go to out from now on (a command whose stdout carries one
    // JSON document puts them on stderr).
    void SetMessageStream(std::ostream& out) { messageOut_ = &out; }
    TTerminalProgressView* ProgressView() const { return view_.get(); }

private:
    ComPtr<TTerminalProgressView> view_;
    std::ostream* messageOut_;
    int64_t processMessagesCount_ = 0;
};

}  // namespace taxdecl::host
