// The simulated tax authority as a child process of the test: started on
// an ephemeral loopback port, stopped (SIGTERM, then waited for) when the
// fixture goes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace taxdecl::test {

class TAuthorityProcess {
public:
    // store: the authority's store folder; extra: further flags.
    bool Start(const std::string& store, const std::string& portFile, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {TAXDECL_AUTHD_PATH, "--listen", "127.0.0.1:0", "--store", store,
                                         "--port-file", portFile};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Its own output would mix with the test's; the port comes by file.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            pid_ = -1;
            return false;
        }
        for (int i = 0; i < 200; ++i) {
            std::ifstream in(portFile);
            if (in >> port_ && port_ > 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }
    int Port() const { return port_; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 200; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    ~TAuthorityProcess() { Stop(); }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace taxdecl::test
