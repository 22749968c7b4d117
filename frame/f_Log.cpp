/*
 * Passes log texts to the host's debugger, creates error records through a host function and
 * drives progress views. The debugger is looked up again for each log call, so a change in its
 * active state counts from the next call on. Between calls only the pointer to the host's
 * record-creating function is kept, in a static filled on the first successful lookup.
 */
#include "frame/f_Log.h"

#include "frame/f_HostAccess.h"
#include "frame/f_Registry.h"

namespace taxdecl {
namespace {

ComPtr<IDebugger> ActiveDebugger(bool requireActive) {
    if (!HostPresent()) return {};
    auto root = RootFactory();
    if (!root) return {};
    auto debugger = root->GetDebugger();
    if (!debugger || (requireActive && !debugger->IsActive())) return {};
    return debugger;
}

// Returned by reference so that NewErrorInfo can store the looked-up pointer in the static itself.
TNewErrorInfoFunc& NewErrorInfoFunc() {
    static TNewErrorInfoFunc fn = nullptr;
    return fn;
}

class TSilentProgressView final : public TInterfaced<IProgressView> {
public:
    void Begin(const std::string&, int32_t, const std::string&) override {}
    void SetText(const std::string&) override {}
    void SetMaximum(int32_t) override {}
    void SetPosition(int32_t) override {}
    void Step(int32_t) override {}
    void BeginStage(int32_t, int32_t) override {}
    void EndStage() override {}
    void End() override {}
    int32_t GetPosition() override { return 0; }
    int32_t GetMaximum() override { return 0; }
    std::string GetText() override { return {}; }
    bool IsActive() override { return false; }
};

}  // namespace

void LogEnter(const std::string& method, const std::string& extra) {
    if (auto d = ActiveDebugger(true)) d->EnterMethod(method, extra);
}

void LogLeave(const std::string& method, const std::string& extra) {
    if (auto d = ActiveDebugger(true)) d->LeaveMethod(method, extra);
}

void LogMessage(const std::string& text, const std::string& source, int level) {
    if (auto d = ActiveDebugger(true)) d->WriteMessage(text, source, level);
}

void LogError(const std::string& text, const std::string& source, int level) {
    auto d = ActiveDebugger(false);
    if (!d) return;
    // RunMethod's texts, such as "[TClass.Method]message", start with the bracket and so take the
    // wide entry.
    if (!text.empty() && text[0] == '[')
        d->WriteErrorW(text, source, level);
    else
        d->WriteError(text, source, level);
}

ComPtr<IErrorInfo> NewErrorInfo() {
    auto& fn = NewErrorInfoFunc();
    if (!fn) {
        auto root = RootFactory();
        if (!root) return {};
        fn = reinterpret_cast<TNewErrorInfoFunc>(root->GetFunction("NewErrorInfo"));
        // A failed lookup leaves the cached pointer null, so the next call asks the host again.
        if (!fn) return {};
    }
    return ComPtr<IErrorInfo>::Adopt(fn());
}

void SetError(IErrorInfo* info, int32_t code, const std::string& message) {
    if (info) info->SetError(code, message);
}

void CopyError(IErrorInfo* from, IErrorInfo* to) {
    if (from && to) to->SetError(from->GetErrorCode(), from->GetErrorMsg());
}

ComPtr<IProgressView> SilentProgressView() { return MakeCom<TSilentProgressView>(); }

void ProcessMessages() {
    if (!HostPresent()) return;
    if (auto ui = GlobalAccess()->GetUserInterface()) ui->ProcessMessages();
}

// ViewOrSilent puts the silent view in place of a null one, so view_ can be used without a null
// test for the scope's whole life.
TProgressScope::TProgressScope(IProgressView* view, const std::string& message, int32_t maximum)
    : view_(ViewOrSilent(view)) {
    view_->Begin(message, maximum, "进度");
    ProcessMessages();
}

TProgressScope::~TProgressScope() {
    // An exception leaving a destructor would end the program, so a view or host that fails here
    // is ignored.
    try {
        view_->End();
        ProcessMessages();
    } catch (...) {
    }
}

void TProgressScope::Position(int32_t position) {
    view_->SetPosition(position);
    ProcessMessages();
}

void TProgressScope::Text(const std::string& text) {
    view_->SetText(text);
    ProcessMessages();
}

}  // namespace taxdecl
