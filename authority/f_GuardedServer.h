// The authority's HTTP server with the limits a service open to strangers
// needs: one deadline for a request's whole head and another for its whole
// body and answer (a client that sends a byte now and then cannot hold a
// connection, as a timeout restarted by every byte lets it), a cap on the
// connections of one client address and of all together, and a thread per
// connection, so that slow or idle clients never keep the others waiting.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "host/net/f_Http.h"

namespace taxdecl::authority {

struct TConnectionLimits {
    std::chrono::milliseconds headDeadline{10000};   // from accept to the end of the head
    std::chrono::milliseconds bodyDeadline{300000};  // from the end of the head; again for the answer
    std::chrono::milliseconds idleTimeout{30000};    // the longest wait for one read or write
    size_t perClient = 16;                           // open connections of one address
    size_t total = 256;                              // open connections of all
};

class TGuardedServer : public httplib::Server {
public:
    explicit TGuardedServer(const TConnectionLimits& limits);
    ~TGuardedServer() override;
    TGuardedServer(const TGuardedServer&) = delete;
    TGuardedServer& operator=(const TGuardedServer&) = delete;

    // After binding: a queue of connections not yet accepted long enough
    // for a burst of them (the library's own is 5, so that a few dozen
    // connections at once get some of their SYNs dropped, a second lost each).
    void WidenBacklog();
    // On the thread of a handler: the deadline of the request it handles
    // runs anew from now (the body's, then the answer's).
    static void RestartDeadline();
    // Shuts every open connection down, so that a stop never waits for a
    // slow client's deadline.
    void CutAll();
    // Connections closed at once because a cap was reached, so far.
    size_t Refused() const;

private:
    bool process_and_close_socket(socket_t sock) override;
    bool admit(socket_t sock, const std::string& client);
    void release(socket_t sock, const std::string& client);

    TConnectionLimits limits_;
    mutable std::mutex mutex_;
    std::map<std::string, size_t> perClient_;
    std::set<socket_t> open_;
    size_t refused_ = 0;
    bool cut_ = false;
};

}  // namespace taxdecl::authority
