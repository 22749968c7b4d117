/*
 * Gives declaration and feedback operations checked access to host services, some text and path
 * helpers, and scope guards. The lookups throw instead of returning null, so callers use their
 * results directly. The guards work in their destructors; those for the view and the reload
 * swallow exceptions, since one leaving a destructor would end the program.
 */
#include "declare/f_DeclareSupport.h"

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>

#include "frame/f_Convert.h"
#include "frame/f_DeclareCodes.h"
#include "frame/f_Gbk.h"
#include "frame/f_HostAccess.h"

namespace taxdecl::declare {

ComPtr<ICAManager> CAManager() {
    auto ca = GlobalAccess()->GetCAManager();
    if (!ca) throw std::runtime_error("创建介质管理接口失败！");
    return ca;
}

ComPtr<IDeclareInfoList> AllDeclareInfos() {
    auto service = HostDeclareInfoService();
    auto list = service->GetDeclareInfoList(ListEvery);
    // An error code other than 0 rejects the list even when one was returned.
    auto error = service->GetErrorInfo();
    if (!list || (error && error->GetErrorCode() != 0))
        throw std::runtime_error("读取申报信息失败：" + (error ? error->GetErrorMsg() : std::string()));
    return list;
}

void RequireCondition(IDecFBCondition* condition) {
    if (!condition) throw std::invalid_argument("没有指定申报条件！");
}

ComPtr<IDeclareInfo> RequireItem(IDeclareInfoList* list, int32_t index) {
    auto info = list->Item(index);
    if (!info) throw std::runtime_error("申报表列表的第" + std::to_string(index + 1) + "项为空！");
    return info;
}

bool SwitchOn(const std::string& text) {
    int64_t v = 0;
    // Text that does not parse is off, like 0; a negative number is on.
    return ParseIntegerText(TrimText(text), INT64_MIN, INT64_MAX, v) == TParseStatus::Ok && v != 0;
}

std::string FileNameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::string GbkLossy(const std::string& utf8) {
    if (auto gbk = Utf8ToGbk(utf8)) return *gbk;
    std::string out;
    size_t i = 0;
    while (i < utf8.size()) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the character's length, so a character GBK lacks costs one "?" and
        // not one per byte. A stray byte counts as a character of length 1.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        auto gbk = Utf8ToGbk(utf8.substr(i, len));
        out += gbk ? *gbk : "?";
        i += len;
    }
    return out;
}

std::string MakeExclusiveFolder(const std::string& parent, const std::string& prefix) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    std::string pattern = parent + prefix + "XXXXXX";
    // mkdtemp writes the suffix over the six X characters in place, so pattern must be writable.
    // It also fails when parent does not exist, which covers the ec ignored above.
    if (!::mkdtemp(pattern.data())) return {};
    return pattern + "/";
}

TRemoveOnExit::~TRemoveOnExit() {
    // An empty path means there is nothing to remove, as with a default-made guard.
    if (FPath.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(FPath, ec);
}

TViewEnd::~TViewEnd() {
    try {
        FView->End();
    } catch (...) {
    }
}

TReloadOnExit::~TReloadOnExit() {
    if (!FArmed) return;
    try {
        if (auto service = GlobalAccess()->GetDeclareInfoService()) service->ReloadDeclareInfoList();
    } catch (...) {
    }
}

}  // namespace taxdecl::declare
