// What the benchmark drivers share: a steady clock, the benchmark month,
// children run without a shell with their peak memory, a database copy.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/f_MonthText.h"
#include "frame/f_Clock.h"
#include "frame/f_LibraryIntf.h"
#include "host/core/f_Host.h"
#include "host/core/f_ServiceLibrary.h"

extern char** environ;

namespace bench {

namespace fs = std::filesystem;

using TSteady = std::chrono::steady_clock;

inline double SecondsSince(TSteady::time_point start) {
    return std::chrono::duration<double>(TSteady::now() - start).count();
}

// The month before the clock's, as the sample data and the month bound
// take it: the command's own reckoning.
inline std::string PreviousMonth() { return taxdecl::cli::PreviousMonth(taxdecl::clock::Now()); }

struct TChildResult {
    int exitCode = -1;
    std::string out;
    long peakKb = 0;
};

// Runs argv (no shell), collects stdout, and the child's peak RSS.
inline TChildResult RunChild(const std::vector<std::string>& argv) {
    TChildResult r;
    int pipeFd[2];
    if (pipe2(pipeFd, O_CLOEXEC) != 0) return r;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFd[1], 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFd[1]);
    if (rc != 0) {
        close(pipeFd[0]);
        return r;
    }
    char buf[4096];
    for (ssize_t n; (n = read(pipeFd[0], buf, sizeof buf)) > 0;) r.out.append(buf, static_cast<size_t>(n));
    close(pipeFd[0]);
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) == pid) {
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.peakKb = usage.ru_maxrss;
    }
    return r;
}

inline std::string SelfPath() {
    char exe[4096] = {};
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    return n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
}

inline void CopyDatabase(const fs::path& from, const fs::path& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    for (const char* side : {"-wal", "-shm"}) {
        fs::path f = from.string() + side;
        if (fs::exists(f)) fs::copy_file(f, to.string() + side, fs::copy_options::overwrite_existing);
    }
}

// A host on a benchmark database with the service library loaded as the
// desktop application loads it and its declaration manager initialised.
// Members go in reverse order: the manager before the library, the
// library before the host.
struct TBenchLibrary {
    std::unique_ptr<taxdecl::host::THost> host;
    taxdecl::host::TServiceLibrary lib;
    taxdecl::ComPtr<taxdecl::IDeclareInfoService> service;
    taxdecl::ComPtr<taxdecl::IDeclareManager> manager;

    // False with the reason on stderr.
    bool Open(const std::string& dbPath, const std::string& dataDir, const std::string& workDir,
              const std::string& libraryPath) {
        taxdecl::host::THostOptions options;
        options.dbPath = dbPath;
        options.dataDir = dataDir;
        options.workDir = workDir;
        std::string error;
        host = taxdecl::host::THost::Open(options, error);
        if (!host) {
            std::cerr << "host: " << error << std::endl;
            return false;
        }
        if (!lib.Load(libraryPath, 1, host->Factory(), error)) {
            std::cerr << "library: " << error << std::endl;
            return false;
        }
        manager = lib.Create<taxdecl::IDeclareManager>(error);
        service = host->Global()->GetDeclareInfoService();
        if (!manager || !service || manager->Init() != 0) {
            std::cerr << "manager: " << error << std::endl;
            return false;
        }
        return true;
    }
};

}  // namespace bench
