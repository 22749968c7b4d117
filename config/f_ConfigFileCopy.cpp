#include "config/f_ConfigFileCopy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

#include "frame/f_ErrorCode.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"
#include "frame/f_MessageText.h"
#include "frame/f_Registry.h"

namespace taxdecl {
namespace {

// Removes a file when the scope is left.
class TTempFile {
public:
    explicit TTempFile(std::string path) : path_(std::move(path)) {}
    ~TTempFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

bool regularFileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A registered path is absolute when it holds a drive (":") or, on this
// platform, starts at the root; any other is under the library directory.
std::string resolveConfigPath(const std::string& path) {
    if (path.find(':') != std::string::npos || path.front() == '/') return path;
    return LibraryDirectory() + path;
}

}  // namespace

bool ReadConfigFileCopy(IErrorInfo* error, const char* name, const std::function<void(const std::string&)>& load) {
    auto root = Required(RootFactory(), "宿主程序不存在");
    auto registry = Required(root->GetConfigFileRegistry(), "配置文件注册表不可用");
    std::string path = registry->GetPath(name);
    if (!path.empty()) path = resolveConfigPath(path);
    if (path.empty() || !regularFileExists(path)) {
        SetError(error, ErrConfigFileMissing, FormatMessageText(MsgConfigFileMissing, {name}));
        return false;
    }
    auto base = HostBaseFuncs();
    // The host creates the file exclusively, owner-only.
    TTempFile plain(base->NewTempFileName(".~tmp"));
    if (plain.Path().empty()) throw std::runtime_error("创建临时文件失败");
    if (!base->DecipherFile(path, plain.Path(), GlobalAccess()->GetConfigFileKey())) return false;
    load(plain.Path());
    return true;
}

}  // namespace taxdecl
