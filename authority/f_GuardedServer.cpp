/*
 * Serves connections on threads of their own, under caps and deadlines. The library hands an
 * accepted socket to the task queue, whose thread runs process_and_close_socket; that admits or
 * refuses the client, wraps the socket in a stream bound to a deadline and lets the library
 * process the request. RestartDeadline reaches that stream through a thread-local pointer, so it
 * has to be called on the serving thread. mutex_ guards the counts and the set of open sockets
 * that admission, release and CutAll share.
 */
#include "authority/f_GuardedServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace taxdecl::authority {

namespace {

using TClock = std::chrono::steady_clock;

// A socket stream whose every wait ends at the connection's deadline at
// the latest.
class TDeadlineStream final : public httplib::Stream {
public:
    TDeadlineStream(socket_t fd, std::chrono::milliseconds idle, TClock::time_point deadline)
        : fd_(fd), idle_(idle), deadline_(deadline) {}

    void SetDeadline(TClock::time_point deadline) { deadline_ = deadline; }

    // Bytes left in the buffer count as readable, since poll no longer knows of them once recv has
    // taken them.
    bool is_readable() const override { return begin_ < end_ || wait(POLLIN); }
    bool is_writable() const override { return wait(POLLOUT); }

    ssize_t read(char* ptr, size_t size) override {
        if (size == 0) return 0;
        if (begin_ == end_) {
            if (!wait(POLLIN)) return -1;
            ssize_t n = 0;
            do {
                n = ::recv(fd_, buffer_, sizeof buffer_, 0);
            } while (n < 0 && errno == EINTR);
            if (n <= 0) return n;
            begin_ = 0;
            end_ = static_cast<size_t>(n);
        }
        const size_t n = std::min(size, end_ - begin_);
        std::memcpy(ptr, buffer_ + begin_, n);
        begin_ += n;
        return static_cast<ssize_t>(n);
    }

    // May send less than size and returns the count sent. MSG_NOSIGNAL turns a closed peer into an
    // error return rather than a SIGPIPE, which by default ends the process.
    ssize_t write(const char* ptr, size_t size) override {
        if (!wait(POLLOUT)) return -1;
        ssize_t n = 0;
        do {
            n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { address(true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address(false, ip, port); }
    socket_t socket() const override { return fd_; }

private:
    bool wait(short events) const {
        for (;;) {
            // Worked out anew in every round, so interruptions can't stretch the deadline. With 5
            // s left and an idle limit of 30 s, poll waits 5 s at most; with 200 s left, 30 s.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - TClock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd_, events, 0};
            int rc = ::poll(&p, 1, static_cast<int>(std::min(left, idle_).count()));
            if (rc < 0 && errno == EINTR) continue;
            if (rc <= 0) return false;
            return true;
        }
    }

    void address(bool remote, std::string& ip, int& port) const {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        auto* sa = reinterpret_cast<sockaddr*>(&addr);
        if ((remote ? ::getpeername(fd_, sa, &len) : ::getsockname(fd_, sa, &len)) != 0) return;
        char text[INET6_ADDRSTRLEN] = {};
        if (addr.ss_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
            ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            port = ntohs(in->sin_port);
        } else if (addr.ss_family == AF_INET6) {
            const auto* in = reinterpret_cast<const sockaddr_in6*>(&addr);
            ::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
            port = ntohs(in->sin6_port);
        }
        ip = text;
    }

    socket_t fd_;
    std::chrono::milliseconds idle_;
    TClock::time_point deadline_;
    char buffer_[64 * 1024];
    size_t begin_ = 0, end_ = 0;
};

// The stream and deadline of the connection this thread serves.
struct TCurrent {
    TDeadlineStream* stream = nullptr;
    std::chrono::milliseconds bodyDeadline{0};
};
// Set for the length of one connection and reset before its stream goes out of scope, so no
// pointer to a dead stream stays on the thread.
thread_local TCurrent current;

// A thread for every connection; shutdown joins all of them. Their number
// is bounded by the server's connection cap and their time by the
// deadlines. Threads are joined, not detached: a thread that has merely
// signalled its end may still be running its thread-local teardown (the
// XML parser's state among it) when the process cleans up and exits.
class TConnectionThreads final : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> fn) override {
        std::unique_lock<std::mutex> lock(mutex_);
        reapFinished();
        auto slot = threads_.emplace(threads_.end());
        try {
            // The lock is held while the thread starts, so it can't report its slot as finished
            // before slot->thread has been assigned. The captured iterator stays valid as other
            // slots come and go, as list iterators do.
            slot->thread = std::thread([this, slot, fn] {
                fn();
                std::lock_guard<std::mutex> done(mutex_);
                finished_.push_back(slot);
            });
            return;
        } catch (const std::system_error&) {
            threads_.erase(slot);
        }
        lock.unlock();
        fn();  // no thread to be had: the connection is served (or refused) here
    }
    void shutdown() override {
        for (;;) {
            std::list<TSlot> running;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (threads_.empty()) return;
                // Slots move to a local list and are joined without the lock, because an ending
                // thread takes it to report itself. The iterators it reports stay valid through
                // splice.
                running.splice(running.end(), threads_);
            }
            for (auto& t : running) t.thread.join();
            std::lock_guard<std::mutex> lock(mutex_);
            finished_.clear();  // every entry named a thread just joined
        }
    }

private:
    struct TSlot {
        std::thread thread;
    };
    // Called with mutex_ held. Joining comes before erasing, since destroying a joinable
    // std::thread terminates the program; the wait is short because a thread lists its slot as its
    // function's last step.
    void reapFinished() {
        for (auto slot : finished_) {
            slot->thread.join();
            threads_.erase(slot);
        }
        finished_.clear();
    }

    std::mutex mutex_;
    std::list<TSlot> threads_;
    std::vector<std::list<TSlot>::iterator> finished_;
};

// Gives the address without the port, as the key for the per-client cap. An unknown family or a
// failed lookup gives an empty text, so such connections share one count.
std::string peerAddress(socket_t sock) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return {};
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&addr)->sin_addr, text, sizeof text);
    else if (addr.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&addr)->sin6_addr, text, sizeof text);
    return text;
}

}  // namespace

TGuardedServer::TGuardedServer(const TConnectionLimits& limits) : limits_(limits) {
    new_task_queue = [] { return new TConnectionThreads(); };
}

TGuardedServer::~TGuardedServer() = default;

void TGuardedServer::WidenBacklog() {
    socket_t s = svr_sock_;
    if (s != INVALID_SOCKET) ::listen(s, SOMAXCONN);
}

void TGuardedServer::RestartDeadline() {
    if (current.stream) current.stream->SetDeadline(TClock::now() + current.bodyDeadline);
}

void TGuardedServer::CutAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stays set, so a connection that reaches admit after the loop is refused instead of escaping
    // the cut.
    cut_ = true;
    // Shut down but not closed: the serving thread's waits end, and that thread closes its own
    // descriptor.
    for (socket_t s : open_) ::shutdown(s, SHUT_RDWR);
}

size_t TGuardedServer::Refused() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return refused_;
}

// With perClient 16 the sixteenth connection is let in, as 15 is below the cap, and the
// seventeenth is refused. Check and count happen under one lock, so two threads can't both take
// the last place.
bool TGuardedServer::admit(socket_t sock, const std::string& client) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t& mine = perClient_[client];
    if (cut_ || mine >= limits_.perClient || open_.size() >= limits_.total) {
        // Indexing has created the client's entry, so a zero count is removed again; otherwise
        // refused addresses would pile up in the map.
        if (mine == 0) perClient_.erase(client);
        ++refused_;
        return false;
    }
    ++mine;
    open_.insert(sock);
    return true;
}

void TGuardedServer::release(socket_t sock, const std::string& client) {
    std::lock_guard<std::mutex> lock(mutex_);
    open_.erase(sock);
    if (auto it = perClient_.find(client); it != perClient_.end() && --it->second == 0) perClient_.erase(it);
}

bool TGuardedServer::process_and_close_socket(socket_t sock) {
    const std::string client = peerAddress(sock);
    if (!admit(sock, client)) {
        // Told without waiting: a client that does not read gets nothing.
        static constexpr char kBusy[] =
            "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        (void)::send(sock, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        ::shutdown(sock, SHUT_WR);
        // What the client already sent is read away for a moment, so that
        // closing does not reset the connection before it reads the answer.
        const auto until = TClock::now() + std::chrono::milliseconds(100);
        char scrap[4096];
        // Ends at 1 MB, after about 100 ms or when the client closes, whichever comes first, so a
        // refused client holds this thread only briefly.
        for (size_t drained = 0; drained < (size_t{1} << 20) && TClock::now() < until;) {
            pollfd p{sock, POLLIN, 0};
            if (::poll(&p, 1, 20) < 0 && errno != EINTR) break;
            if ((p.revents & POLLIN) == 0) continue;
            ssize_t n = ::recv(sock, scrap, sizeof scrap, MSG_DONTWAIT);
            if (n <= 0) break;
            drained += static_cast<size_t>(n);
        }
        ::close(sock);
        return false;
    }
    TDeadlineStream stream(sock, limits_.idleTimeout, TClock::now() + limits_.headDeadline);
    current = {&stream, limits_.bodyDeadline};
    bool closed = false;
    bool ok = false;
    try {
        // The true is the library's close_connection: one request per connection, so the deadlines
        // don't have to span a second one.
        ok = process_request(stream, true, closed, [](httplib::Request&) {});
    } catch (...) {
        ok = false;  // the connection is closed below either way
    }
    current = {};
    ::shutdown(sock, SHUT_RDWR);
    // Released before close: once closed, the number can be given to a new connection, whose entry
    // in open_ this would then remove.
    release(sock, client);
    ::close(sock);
    return ok;
}

}  // namespace taxdecl::authority
