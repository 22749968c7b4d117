/*
 * Writes messages and file locations to one stream, after suspending the progress view so that the
 * bar's line is cleared; the view keeps its position and draws itself again on its next change.
 */
#include "host/ui/f_UserInterface.h"

#include <iostream>

namespace taxdecl::host {

TUserInterface::TUserInterface() : view_(MakeCom<TTerminalProgressView>()), messageOut_(&std::cout) {}

TUserInterface::TUserInterface(std::ostream& progressOut, bool progressIsTty, std::ostream& messageOut)
    : view_(MakeCom<TTerminalProgressView>(progressOut, progressIsTty)), messageOut_(&messageOut) {}

void TUserInterface::ShowMessage(const std::string& text) {
    view_->Suspend();
    *messageOut_ << text << '\n' << std::flush;
}

void TUserInterface::RevealFile(const std::string& path) {
    view_->Suspend();
    *messageOut_ << "文件位置：" << path << '\n' << std::flush;
}

}  // namespace taxdecl::host
