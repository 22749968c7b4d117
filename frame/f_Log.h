// Diagnostics, the method frame and the error record of the library's
// services. All output goes to the host debugger; nothing is written or
// shown by the library itself.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "frame/f_BusinessIntf.h"
#include "frame/f_ErrorCode.h"
#include "frame/f_MessageText.h"
#include "frame/f_UIIntf.h"

namespace taxdecl {

// Each does nothing when the host is absent; enter, leave and the message
// functions also do nothing while the debugger is inactive. Errors reach
// the debugger whether or not it is active.
void LogEnter(const std::string& method, const std::string& extra = "");
void LogLeave(const std::string& method, const std::string& extra = "");
void LogMessage(const std::string& text, const std::string& source = "", int level = 0);
// The message filled by FormatMessageText ("%s" texts, "%d" integers),
// then LogMessage; a wrong count or kind of arguments throws as there.
template <class... Args>
void LogFormat(const std::string& source, int level, std::string_view format, const Args&... args) {
    LogMessage(FormatMessageText(format, {TMessageArg(args)...}), source, level);
}
// Texts that begin with "[" go to the debugger's wide error entry, every
// other text to the narrow one.
void LogError(const std::string& text, const std::string& source = "", int level = 0);

// A new error record from the host function "NewErrorInfo" (looked up
// once and cached for the life of the library). Empty when the host is
// absent or offers no such function.
ComPtr<IErrorInfo> NewErrorInfo();

// Sets code and message on a record that may be empty.
void SetError(IErrorInfo* info, int32_t code, const std::string& message);
// Copies a host service's error record into the caller's.
void CopyError(IErrorInfo* from, IErrorInfo* to);

// The frame every operation runs in: enter/leave logging under
// "TClass.Method"; an exception escaping the body is logged as
// "[TClass.Method]message" and recorded under ErrCodeException, and the
// operation returns failValue. Never lets an exception escape.
template <class R, class Body>
R RunMethod(IErrorInfo* error, const char* method, R failValue, Body&& body) {
    // A failing debugger must neither stop the operation nor escape it.
    try {
        LogEnter(method);
    } catch (...) {
    }
    R result = failValue;
    try {
        result = body();
    } catch (const std::exception& e) {
        std::string text = std::string("[") + method + "]" + e.what();
        try {
            LogError(text);
        } catch (...) {
        }
        SetError(error, ErrCodeException, text);
        result = failValue;
    } catch (...) {
        std::string text = std::string("[") + method + "]unknown exception";
        try {
            LogError(text);
        } catch (...) {
        }
        SetError(error, ErrCodeException, text);
        result = failValue;
    }
    try {
        LogLeave(method);
    } catch (...) {
    }
    return result;
}

// A progress view that does nothing; queries answer zero or empty.
ComPtr<IProgressView> SilentProgressView();
// The caller's view, or the silent one when the caller gave none.
inline ComPtr<IProgressView> ViewOrSilent(IProgressView* view) {
    return view ? ComPtr<IProgressView>(view) : SilentProgressView();
}
// Lets the host process pending window messages once.
void ProcessMessages();

// Begins a view with caption "进度" and ends it when the scope is left,
// also on failure; the host processes its messages after each.
class TProgressScope {
public:
    TProgressScope(IProgressView* view, const std::string& message, int32_t maximum = 100);
    ~TProgressScope();
    IProgressView* operator->() const { return view_.get(); }
    IProgressView* get() const { return view_.get(); }
    // Sets the position and lets the view repaint.
    void Position(int32_t position);
    void Text(const std::string& text);

private:
    ComPtr<IProgressView> view_;
};

// A progress sub-range [from, to] of the view, closed when the scope is
// left, also on failure; a view that throws on closing is ignored.
class TStageScope {
public:
    TStageScope(IProgressView* view, int32_t from, int32_t to) : view_(view) { view_->BeginStage(from, to); }
    ~TStageScope() {
        try {
            view_->EndStage();
        } catch (...) {
        }
    }
    TStageScope(const TStageScope&) = delete;
    TStageScope& operator=(const TStageScope&) = delete;

private:
    IProgressView* view_;
};

}  // namespace taxdecl
