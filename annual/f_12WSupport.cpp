/*
 * Gives the annual units a report manager, a folder and a few text conversions. The manager and
 * folder functions ask the host's services on each call and cache nothing here, so the registered
 * manager is what later calls share. The text functions keep no state; when a direct conversion
 * fails, GbkWithReferences goes on character by character through SequenceLength and CodePoint.
 */
#include "annual/f_12WSupport.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "frame/f_DeclareCodes.h"
#include "frame/f_Gbk.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Registry.h"
#include "frame/f_SettingKeys.h"

namespace taxdecl::annual {

ComPtr<I12WDLReportManager> DLReportManager() {
    constexpr const char* failText = "创建12万代理申报管理接口失败！";
    auto root = RootFactory();
    if (!root) throw std::runtime_error(failText);
    ComPtr<IInterface> instance = root->FindService(I12WDLReportManager::IID);
    if (!instance) {
        if (!root->CreateService(I12WDLReportManager::IID.ToString(), instance) || !instance)
            throw std::runtime_error(failText);
        // Registering makes the next call's FindService return this instance instead of creating a
        // second one.
        root->RegisterService(I12WDLReportManager::IID, instance.get());
    }
    auto manager = instance.As<I12WDLReportManager>();
    if (!manager) throw std::runtime_error(failText);
    return manager;
}

std::string AnnualDirectory() {
    std::string dir = HostSysConfig()->GetText(setting::AnnualDirectory, "");
    if (dir.empty()) dir = HostApplication()->GetWorkDirectory() + "annual/";
    // back() needs a non-empty string, which the fallback above guarantees because it ends in
    // "annual/".
    if (dir.back() != '/') dir += '/';
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

std::string StemComponent(std::string_view value) {
    std::string out;
    for (char c : value) {
        bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_';
        if (keep) out += c;
    }
    return out;
}

namespace {

// The length of the UTF-8 sequence that starts with c (1 for a stray byte).
size_t SequenceLength(unsigned char c) {
    if (c < 0x80) return 1;
    if ((c >> 5) == 0x6) return 2;
    if ((c >> 4) == 0xE) return 3;
    if ((c >> 3) == 0x1E) return 4;
    return 1;
}

// Expects one non-empty piece of at most four bytes; E2 82 AC gives 2, then 0x82, then 0x20AC as
// six bits are added per byte.
uint32_t CodePoint(std::string_view s) {
    unsigned char c = static_cast<unsigned char>(s[0]);
    if (s.size() == 1) return c;
    uint32_t cp = s.size() == 2 ? (c & 0x1F) : s.size() == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t i = 1; i < s.size(); ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    return cp;
}

}  // namespace

std::string GbkWithReferences(std::string_view utf8) {
    if (auto whole = Utf8ToGbk(utf8)) return *whole;
    std::string out;
    size_t i = 0;
    while (i < utf8.size()) {
        // A sequence cut off at the end of the text is shortened to the bytes left, so i never
        // passes utf8.size().
        size_t len = std::min(SequenceLength(static_cast<unsigned char>(utf8[i])), utf8.size() - i);
        std::string_view piece = utf8.substr(i, len);
        if (auto gbk = Utf8ToGbk(piece)) {
            out += *gbk;
        } else {
            char ref[16];
            std::snprintf(ref, sizeof ref, "&#x%X;", static_cast<unsigned>(CodePoint(piece)));
            out += ref;
        }
        i += len;
    }
    return out;
}

std::string EscapeAttribute(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// With sblx 3 and sbcs 5, "A_B_1_02" is cut after "A_B_" and becomes "A_B_3_05".
std::optional<std::string> RenewWysbh(std::string_view wysbh, int32_t sblx, int32_t sbcs) {
    if (sbcs < 1) return std::nullopt;
    size_t last = wysbh.rfind('_');
    if (last == std::string_view::npos || last == 0) return std::nullopt;
    // Starting at last - 1 skips the separator just found; last == 0 was refused above, so the
    // subtraction cannot wrap.
    size_t typeSep = wysbh.rfind('_', last - 1);
    if (typeSep == std::string_view::npos) return std::nullopt;
    std::string out(wysbh.substr(0, typeSep + 1));
    out += std::to_string(sblx) + "_" + TwoDigitCount(sbcs);
    return out;
}

}  // namespace taxdecl::annual
