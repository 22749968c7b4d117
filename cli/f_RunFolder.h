// A folder of the work directory that only this run writes in
// (run_<pid>_XXXXXX, made exclusively, 0700): two runs at once never
// write the same package files. The files the user keeps in the work
// directory are moved up when the run ends; the folder goes.
#pragma once

#include <string>
#include <vector>

#include "cli/f_CliContext.h"

namespace taxdecl::cli {

class TRunFolder {
public:
    // Makes the folder and points the host's work directory at it; a
    // TCommandFailure when it cannot be made. Folders of runs whose
    // process is gone are removed first.
    explicit TRunFolder(TCliContext& ctx);
    ~TRunFolder();
    TRunFolder(const TRunFolder&) = delete;
    TRunFolder& operator=(const TRunFolder&) = delete;

    // Files whose name starts with one of these are kept (moved up).
    void Keep(const std::string& prefix) { keep_.push_back(prefix); }

private:
    TCliContext& ctx_;
    std::string base_, folder_;
    std::vector<std::string> keep_;
};

}  // namespace taxdecl::cli
