/*
 * Copies declaration packages into the media folder after a package check, or runs that check
 * alone. Both paths clear the error record and the message, refuse an empty list and call
 * CheckMediaPackages. Failures leave through refuse or fail, which put the same text in the
 * message and in error_.
 */
#include "host/media/f_CAManager.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "host/config/f_HostErrorInfo.h"
#include "host/config/f_HostSettingKeys.h"
#include "host/net/f_PackageGate.h"

namespace taxdecl::host {

namespace fs = std::filesystem;

TCAManager::TCAManager(ComPtr<ISysConfig> config, std::string dataDir)
    : config_(std::move(config)), dataDir_(std::move(dataDir)), error_(MakeCom<THostErrorInfo>()) {}

std::string TCAManager::MediaDirectory() {
    std::string setting = config_ ? config_->GetText(hostsetting::MediaDir, "") : std::string();
    fs::path dir = setting.empty() ? fs::path(dataDir_) / "media" : fs::path(setting);
    if (dir.is_relative()) dir = fs::path(dataDir_) / dir;
    // Normalising works on the text alone, so the folder need not exist yet: data folder "/d/"
    // with the setting "out/../m" gives "/d/m/".
    std::string text = dir.lexically_normal().string();
    if (text.empty() || text.back() != '/') text += '/';
    return text;
}

int32_t TCAManager::refuse(const std::string& reason, std::string& message) {
    message = reason;
    error_->SetError(1, message);
    return -1;
}

int32_t TCAManager::fail(const std::string& reason, std::string& message) {
    message = "介质申报文件保存失败：" + reason;
    error_->SetError(1, message);
    return -1;
}

int32_t TCAManager::CheckSBFiles(IStringList* paths, std::string& message) {
    error_->Clear();
    message.clear();
    try {
        if (!paths || paths->Count() == 0) return refuse("没有需要检查的介质申报文件。", message);
        if (std::string refused; !CheckMediaPackages(paths, config_.get(), dataDir_, refused))
            return refuse(refused, message);
        return 0;
    } catch (const std::exception& e) {
        return refuse(e.what(), message);
    }
}

int32_t TCAManager::SaveSBFileToMedia(IStringList* paths, std::string& message) {
    error_->Clear();
    message.clear();
    try {
        if (!paths || paths->Count() == 0) return fail("没有需要保存的介质申报文件。", message);
        // The whole list is checked before the folder is made or a file copied, so a refused
        // package leaves the medium untouched.
        if (std::string refused; !CheckMediaPackages(paths, config_.get(), dataDir_, refused))
            return fail(refused, message);
        std::string dir = MediaDirectory();
        std::error_code ec;
        fs::create_directories(dir, ec);
        // A folder that already exists is not an error here.
        if (ec) return fail("无法创建文件夹 " + dir + "：" + ec.message(), message);
        std::string names;
        for (int32_t i = 0; i < paths->Count(); ++i) {
            fs::path source(paths->Get(i));
            fs::path name = source.filename();
            // A path ending in "/" has an empty file name, and "." or ".." would name a folder
            // instead of a target file.
            if (name.empty() || name == "." || name == "..")
                return fail("路径“" + source.string() + "”不是文件。", message);
            fs::copy_file(source, fs::path(dir) / name, fs::copy_options::overwrite_existing, ec);
            if (ec) return fail("复制 " + source.string() + " 到 " + dir + " 失败：" + ec.message(), message);
            names += "\r\n" + name.string();
        }
        // Set only after the last copy, so a failed save keeps the earlier count.
        secondCount_ = paths->Count();
        message = "介质申报文件已保存到：" + dir + names;
        return 0;
    } catch (const std::exception& e) {
        return fail(e.what(), message);
    }
}

}  // namespace taxdecl::host
