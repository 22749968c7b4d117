// What the units of the declaration-and-feedback service share: the
// progress texts, the host services they all reach, list and line
// helpers, and the scopes that end a view or reload the records when an
// operation is left. Private to declare/.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "frame/f_GlobalIntf.h"
#include "frame/f_LibraryIntf.h"
#include "frame/f_UIIntf.h"

namespace taxdecl::declare {

inline constexpr const char* kCaption = "进度";
inline constexpr const char* kMsgMediaDeclaring = "正在进行介质申报，请稍等";
inline constexpr const char* kMsgEmptyList = "申报失败。请选择待申报的申报表。";
inline constexpr const char* kMsgLockFailed = "申报失败。原因：锁定申报表出错。";

// The host's media service; throws its failure text when absent.
ComPtr<ICAManager> CAManager();

// Every record of the declaration-information service; throws the
// service's reason when they cannot be read (an empty list would read as
// "no such declaration").
ComPtr<IDeclareInfoList> AllDeclareInfos();

void RequireCondition(IDecFBCondition* condition);
// The list's item; throws when the host hands out an empty one.
ComPtr<IDeclareInfo> RequireItem(IDeclareInfoList* list, int32_t index);

// A host switch text: a non-zero integer is on.
bool SwitchOn(const std::string& text);
// The name of a path without its folders.
std::string FileNameOf(const std::string& path);
// The non-empty lines of a text (CR LF or LF).
std::vector<std::string> SplitLines(const std::string& text);
// The GBK form of a text; a character GBK cannot hold becomes "?".
std::string GbkLossy(const std::string& utf8);

// A new folder of its own under parent (which ends with a separator):
// parent + prefix + a unique suffix + "/", made exclusively (mode 0700).
// Empty when it cannot be made. Nothing two calls make can be shared, even
// within one millisecond.
std::string MakeExclusiveFolder(const std::string& parent, const std::string& prefix);

// Removes a file or a folder with its content when the scope is left.
class TRemoveOnExit {
public:
    explicit TRemoveOnExit(std::string path = {}) : FPath(std::move(path)) {}
    ~TRemoveOnExit();
    void Reset(std::string path) { FPath = std::move(path); }
    TRemoveOnExit(const TRemoveOnExit&) = delete;
    TRemoveOnExit& operator=(const TRemoveOnExit&) = delete;

private:
    std::string FPath;
};

// Ends a begun view when the operation is left, also on failure.
class TViewEnd {
public:
    explicit TViewEnd(IProgressView* view) : FView(view) {}
    ~TViewEnd();
    TViewEnd(const TViewEnd&) = delete;
    TViewEnd& operator=(const TViewEnd&) = delete;

private:
    IProgressView* FView;
};

// Has the declaration-information service read its records again when
// the operation is left, once armed.
class TReloadOnExit {
public:
    TReloadOnExit() = default;
    ~TReloadOnExit();
    void Arm() { FArmed = true; }
    TReloadOnExit(const TReloadOnExit&) = delete;
    TReloadOnExit& operator=(const TReloadOnExit&) = delete;

private:
    bool FArmed = false;
};

}  // namespace taxdecl::declare
