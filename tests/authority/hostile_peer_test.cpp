// taxauthd against clients that connect and then hold back: idle
// connections, heads and bodies sent a byte at a time, more connections
// than one address is allowed. None of them may keep an honest client from
// its answer, and each is cut at its deadline.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>

#include "tests/authority/authd_support.h"
#include "tests/support/sanitizer.h"

namespace taxdecl::test::authd {
namespace {

using TClock = std::chrono::steady_clock;

// A raw connection from a chosen loopback address (127.0.0.2 lets the
// hostile side and the honest client count as different clients).
class TRawPeer {
public:
    TRawPeer(int port, const char* from) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~TRawPeer() {
        if (fd_ >= 0) ::close(fd_);
    }
    TRawPeer(const TRawPeer&) = delete;
    TRawPeer& operator=(const TRawPeer&) = delete;

    bool Connected() const { return fd_ >= 0; }
    bool Send(const std::string& bytes) const {
        return fd_ >= 0 && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Reads what the server sends until it closes or within passes; true
    // when it closed.
    bool ReadUntilClosed(std::chrono::milliseconds within, std::string* got = nullptr) const {
        for (auto until = TClock::now() + within; TClock::now() < until;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buf[4096];
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return true;
            if (got) got->append(buf, static_cast<size_t>(n));
        }
        return false;
    }
    // Sends bytes one at a time every gap until the server closes; the
    // time that took, or nullopt when it was still open after within.
    std::optional<std::chrono::milliseconds> Drip(const std::string& bytes, std::chrono::milliseconds gap,
                                                  std::chrono::milliseconds within) const {
        const auto started = TClock::now();
        for (size_t i = 0; TClock::now() - started < within; ++i) {
            if (!Send(std::string(1, bytes[i % bytes.size()])) || ReadUntilClosed(gap))
                return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - started);
        }
        return std::nullopt;
    }

private:
    int fd_ = -1;
};

const std::string kHead =
    "POST /tran/6099 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/octet-stream\r\n"
    "Content-Length: 100000\r\n\r\n";

// The honest client's request and the time its answer took.
std::chrono::milliseconds timedHonestRequest(const TAuthd& authd, int& code) {
    const auto started = TClock::now();
    code = post(authd.Port(), "6099", headOf("W1", "6099"), {{"W1.xml", "<a/>"}}, 5s).code;
    return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - started);
}

TEST(TaxAuthdHostilePeers, AHeadOrABodySentAByteAtATimeIsCutAtItsDeadline) {
    if (kSanitizedBuild) GTEST_SKIP() << "races the server's deadlines";
    // The idle timeout alone would never end them: every byte comes well
    // within it.
    TAuthd authd({"--head-deadline-ms", "800", "--body-deadline-ms", "800", "--idle-timeout-ms", "5000"});
    ASSERT_GT(authd.Port(), 0);
    struct TCase {
        const char* what;
        std::string before;  // sent at once
        std::string dripped;
    } cases[] = {
        {"head", "", kHead},
        {"endless head line", "POST /tran/6099 HTTP/1.1\r\nX-A: ", "a"},
        {"body", kHead, std::string(100000, 'x')},
    };
    for (const auto& c : cases) {
        TRawPeer peer(authd.Port(), "127.0.0.2");
        ASSERT_TRUE(peer.Connected());
        ASSERT_TRUE(c.before.empty() || peer.Send(c.before));
        auto took = peer.Drip(c.dripped, 100ms, 5s);
        ASSERT_TRUE(took.has_value()) << c.what << " still open after 5 s";
        EXPECT_GE(*took, 600ms) << c.what;
        EXPECT_LT(*took, 2500ms) << c.what;
    }
    int code = 0;
    timedHonestRequest(authd, code);
    EXPECT_EQ(code, 9002);
}

TEST(TaxAuthdHostilePeers, SlowAndIdleConnectionsDoNotKeepOthersFromTheirAnswer) {
    if (kSanitizedBuild) GTEST_SKIP() << "measures answer times";
    // Deadlines far beyond the test: only the cap and the connection
    // threads can let the honest client through.
    TAuthd authd({"--head-deadline-ms", "60000", "--body-deadline-ms", "60000", "--max-client-connections", "16"});
    ASSERT_GT(authd.Port(), 0);
    std::vector<std::unique_ptr<TRawPeer>> peers;
    // Four that drip their bodies (one worker each, before), the rest idle.
    for (int i = 0; i < 4; ++i) {
        peers.push_back(std::make_unique<TRawPeer>(authd.Port(), "127.0.0.2"));
        ASSERT_TRUE(peers.back()->Send(kHead + "x"));
    }
    for (int i = 0; i < 300; ++i) peers.push_back(std::make_unique<TRawPeer>(authd.Port(), "127.0.0.2"));
    std::this_thread::sleep_for(200ms);

    int code = 0;
    auto took = timedHonestRequest(authd, code);
    EXPECT_EQ(code, 9002);
    EXPECT_LT(took, 1500ms);

    // Past the cap the server says it is busy and closes at once.
    size_t open = 0, refused = 0;
    for (const auto& p : peers) {
        std::string got;
        if (p->ReadUntilClosed(5ms, &got)) {
            ++refused;
            EXPECT_TRUE(got.empty() || got.rfind("HTTP/1.1 503", 0) == 0) << got;
        } else {
            ++open;
        }
    }
    EXPECT_EQ(open, 16u);
    EXPECT_EQ(refused, peers.size() - 16);

    // The held connections do not hold up a stop either.
    auto started = TClock::now();
    auto status = authd.Stop(SIGTERM, 5s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_LT(TClock::now() - started, 2s);
}

TEST(TaxAuthdHostilePeers, AClientGetsItsConnectionsBackOnceTheyAreClosed) {
    TAuthd authd({"--max-client-connections", "2"});
    ASSERT_GT(authd.Port(), 0);
    {
        TRawPeer a(authd.Port(), "127.0.0.1"), b(authd.Port(), "127.0.0.1");
        std::this_thread::sleep_for(100ms);
        TAnswer refused = post(authd.Port(), "6099", headOf("W1", "6099"), {}, 5s);
        EXPECT_EQ(refused.status, 503);
    }
    for (auto until = TClock::now() + 5s; TClock::now() < until;) {
        if (post(authd.Port(), "6099", headOf("W1", "6099"), {}, 5s).code == 9002) return;
        std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "the client's connections were never given back";
}

}  // namespace
}  // namespace taxdecl::test::authd
