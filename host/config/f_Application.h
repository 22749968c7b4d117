// The host application object: where generated files go, the product
// version and the folder of the running program.
#pragma once

#include <string>

#include "frame/f_SysConfigIntf.h"

namespace taxdecl::host {

class TApplication final : public TInterfaced<IApplication> {
public:
    // The work directory is workDirectory when given, else the WorkDir
    // setting, else defaultWorkDirectory, else the current directory's
    // work/. Relative paths are taken from the current directory at
    // construction.
    TApplication(ComPtr<ISysConfig> config, std::string workDirectory = "", std::string defaultWorkDirectory = "");

    // Absolute, ending with "/"; created (with its parents) when missing.
    // When it cannot be created the path is still returned and the reason
    // kept in LastError, so the file operation that follows fails with it.
    std::string GetWorkDirectory() override;
    // The same path, nothing created (for showing it).
    std::string WorkDirectoryPath() const;
    std::string GetProductVersion() override;
    // The folder of the running executable, ending with "/"; in an installed
    // tree whose bin/ holds no shipped files, <prefix>/share/taxdecl/.
    std::string GetAppDirectory() override;

    std::string LastError() const { return lastError_; }
    // A run that needs files of its own puts them in dir instead (empty:
    // the folder above again).
    void UseRunDirectory(std::string dir) { runDirectory_ = std::move(dir); }
    // A read-only host: GetWorkDirectory answers the path without making it.
    void CreateNoFolders() { createFolders_ = false; }

private:
    ComPtr<ISysConfig> config_;
    std::string workDirectory_, defaultWorkDirectory_, baseDirectory_;
    std::string lastError_;
    std::string runDirectory_;
    bool createFolders_ = true;
};

// path made absolute against base and given a trailing "/".
std::string AsDirectoryPath(const std::string& path, const std::string& base);

}  // namespace taxdecl::host
