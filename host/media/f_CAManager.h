// The host's media service: puts the media declaration packages into the
// folder that stands for the removable medium, checks packages that leave
// by another way, and keeps the counters of a declaration run.
#pragma once

#include <string>

#include "frame/f_ManagerIntf.h"
#include "frame/f_SysConfigIntf.h"

namespace taxdecl::host {

class TCAManager final : public TInterfaced<ICAManager, IMediaPackageCheck> {
public:
    // dataDir ends with "/"; the medium's folder defaults to its media/.
    TCAManager(ComPtr<ISysConfig> config, std::string dataDir);

    ComPtr<IErrorInfo> GetErrorInfo() override { return error_; }
    // Copies each file into the folder of the setting "media.dir" (a
    // relative folder is taken from the data folder; empty = the data
    // folder's media/), created with its parents when missing; a file of
    // the same name there is replaced. 0 with the message
    // "介质申报文件已保存到：<folder>" and the copied names, one per line
    // (CR LF). -1 with the reason in message and in the error record (code
    // 1) when the list is empty, a path has no file name, the folder
    // cannot be made or a copy fails; files copied before stay.
    int32_t SaveSBFileToMedia(IStringList* paths, std::string& message) override;
    // The same check as SaveSBFileToMedia, without the copy: 0, or -1 with
    // the reasons in message and in the error record (code 1) when a
    // package would be refused or the list is empty.
    int32_t CheckSBFiles(IStringList* paths, std::string& message) override;
    // Records handled in the current declaration run.
    int32_t GetDeclareCount() override { return declareCount_; }
    void SetDeclareCount(int32_t v) override { declareCount_ = v; }
    // Packages handed to the medium by the last successful save.
    int32_t GetSecondCount() override { return secondCount_; }
    void SetSecondCount(int32_t v) override { secondCount_ = v; }

    // The folder the packages go to, ending with "/".
    std::string MediaDirectory();

private:
    int32_t fail(const std::string& reason, std::string& message);
    int32_t refuse(const std::string& reason, std::string& message);

    ComPtr<ISysConfig> config_;
    std::string dataDir_;
    ComPtr<IErrorInfo> error_;
    int32_t declareCount_ = 0;
    int32_t secondCount_ = 0;
};

}  // namespace taxdecl::host
