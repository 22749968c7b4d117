// The user-interface service and its progress views.
#pragma once

#include <string>

#include "frame/f_Interface.h"

namespace taxdecl {

// A progress view handed in by the caller of a long operation. Positions
// are in 0..maximum; a stage maps the positions of a sub-operation into
// the percentage range [fromPercent, toPercent] of the enclosing one.
struct IProgressView : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{CF6BC90F-1F7E-4C5F-804D-419B923E1C83}");
    virtual void Begin(const std::string& message, int32_t maximum, const std::string& caption) = 0;
    virtual void SetText(const std::string& text) = 0;
    virtual void SetMaximum(int32_t maximum) = 0;
    virtual void SetPosition(int32_t position) = 0;
    virtual void Step(int32_t delta) = 0;
    virtual void BeginStage(int32_t fromPercent, int32_t toPercent) = 0;
    virtual void EndStage() = 0;
    virtual void End() = 0;
    virtual int32_t GetPosition() = 0;
    virtual int32_t GetMaximum() = 0;
    virtual std::string GetText() = 0;
    virtual bool IsActive() = 0;  // between Begin and End
};

struct IUserInterface : IInterface {
    static constexpr TGUID IID = TGUID::Literal("{A93B9FF8-80ED-44BC-A87B-7E827E516B6E}");
    // The host's own progress view (a terminal bar, or silent).
    virtual ComPtr<IProgressView> GetDefaultProgressView() = 0;
    // Lets the host handle pending events once, so views repaint.
    virtual void ProcessMessages() = 0;
    // Shows an informational text to the user.
    virtual void ShowMessage(const std::string& text) = 0;
    // --- appended for the media export ---
    // Shows the user where a file is (a file manager with it selected, or
    // its path on a terminal). Never runs a shell.
    virtual void RevealFile(const std::string& path) = 0;
};

}  // namespace taxdecl
