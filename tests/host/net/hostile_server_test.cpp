// The network manager against an authority that misbehaves on purpose: an
// answer without end (in its body or its head), one dripped a byte at a
// time, a server that never reads the request, escape codes in the
// message. Each ends within the limits the settings give, and the envelope
// goes out of its file without being held in memory.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "host/net/f_NetManager.h"
#include "host/net/f_OutsideText.h"
#include "tests/host/net/net_fixture.h"
#include "tests/support/sanitizer.h"

namespace taxdecl::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// One connection at a time on 127.0.0.1: reads the request (unless told
// not to), then lets the behaviour write what it likes. Stops with its
// scope, cutting a behaviour short.
class THostileServer {
public:
    using TBehaviour = std::function<void(int fd, const std::atomic<bool>& stop)>;

    // Binds to port 0, so the system picks a free port, which getsockname then reads back for
    // Url(). port_ stays 0 unless bind, listen and getsockname all succeed. The thread starts
    // last, when the socket and the port are settled.
    explicit THostileServer(TBehaviour behaviour, bool readRequest = true)
        : behaviour_(std::move(behaviour)), readRequest_(readRequest) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(listen_, 8) == 0 &&
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // The order matters: the flag ends the loops, join waits for the thread, and only then is the
    // socket closed, since serve() polls it until it returns.
    ~THostileServer() {
        stop_ = true;
        thread_.join();
        ::close(listen_);
    }
    // The thread's lambda holds this and the object owns a socket, so a copy would close and join
    // what is not its own.
    THostileServer(const THostileServer&) = delete;
    THostileServer& operator=(const THostileServer&) = delete;

    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The sum over all connections, heads included; atomic because the server thread adds to it
    // while the test reads.
    uint64_t RequestBytes() const { return requestBytes_; }

    // True when the whole block was taken. A short write, as after the send timeout, counts as
    // failure and so ends the callers' loops. MSG_NOSIGNAL makes a closed peer an error result
    // instead of a SIGPIPE that would end the test process.
    static bool Write(int fd, const std::string& bytes) {
        return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Waits in steps of 5 ms, so that a stop cuts even a wait of 10 s short and the destructor's
    // join does not hang on it.
    static void Sleep(std::chrono::milliseconds d, const std::atomic<bool>& stop) {
        for (auto until = Clock::now() + d; !stop && Clock::now() < until;) std::this_thread::sleep_for(5ms);
    }

private:
    // Polls for 20 ms at a time instead of blocking in accept, so that stop_ is noticed when no
    // client comes. The behaviour runs on this same thread, so a second client waits until the
    // first is closed.
    void serve() {
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            // A client that gave up leaves its closed socket's window at
            // zero for a long while: a write that cannot go on ends the
            // behaviour instead.
            timeval patience{0, 200000};
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
            // With readRequest_ false the behaviour starts at once and the request stays in the
            // socket buffers. A client that leaves in the middle of its request gets no behaviour
            // at all.
            if (!readRequest_ || readWhole(fd)) behaviour_(fd, stop_);
            ::close(fd);
        }
    }
    // The head, then as many bytes as its Content-Length says.
    bool readWhole(int fd) {
        std::string head;
        uint64_t body = 0, want = 0;
        bool inBody = false;
        char buf[65536];
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return false;
            requestBytes_ += static_cast<uint64_t>(n);
            if (inBody) {
                body += static_cast<uint64_t>(n);
            } else {
                // The head may come in several pieces, so it is collected and searched again after
                // each read until the blank line is there.
                head.append(buf, static_cast<size_t>(n));
                size_t end = head.find("\r\n\r\n");
                if (end == std::string::npos) continue;
                size_t at = head.find("Content-Length: ");
                // 16 is the length of "Content-Length: "; without that header the request counts
                // as having no body.
                want = at == std::string::npos ? 0 : std::stoull(head.substr(at + 16));
                // What came after the blank line in the same read is body already: 200 bytes with
                // the blank line found at 150 leave 200 - 150 - 4 = 46.
                body = head.size() - end - 4;
                inBody = true;
            }
            if (body >= want) return true;
        }
        return false;
    }

    TBehaviour behaviour_;
    bool readRequest_;
    int listen_ = -1;
    int port_ = 0;
    // Set by the destructor, read by serve() and also handed to the behaviour, so one flag ends
    // all the loops.
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> requestBytes_{0};
    std::thread thread_;
};

// Leaves out the blank line that closes a head, so that each user can add its own framing header
// or keep the head open without end.
const std::string kHead200 = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n";

// size() counts bytes, as Content-Length does; the Chinese text takes three bytes per character in
// UTF-8.
std::string answerOf(const std::string& json) {
    return kHead200 + "Content-Length: " + std::to_string(json.size()) + "\r\n\r\n" + json;
}

class HostileServerTest : public NetManagerTest {
protected:
    struct TOutcome {
        int32_t code;
        std::string message;
        std::chrono::milliseconds took;
    };
    // Points the manager made in SetUp at the given server, so the new address has to take effect
    // at the next Send. Without a request it sends a declaration with no files. The message is
    // read right after the send, as the error info tells of the latest one.
    TOutcome SendTo(const THostileServer& server, ComPtr<INetRequest> request = {}) {
        Set("authority.url", server.Url());
        if (!request) request = Declaration({});
        auto started = Clock::now();
        int32_t code = net_->Send(request.get());
        return {code, net_->GetErrorInfo()->GetErrorMsg(),
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started)};
    }
};

// Floods the client in the body, in chunks and in the head, with a limit of 1 MiB. The deadline of
// 20 s is far off, so that size and not time is what ends the send.
TEST_F(HostileServerTest, AnAnswerWithoutEndIsCutAtTheSizeLimit) {
    Set("authority.max_answer_bytes", "1048576");
    Set("authority.deadline_ms", "20000");
    const std::string block(65536, 'a');
    struct TCase {
        const char* what;
        THostileServer::TBehaviour behaviour;
    } cases[] = {
        {"endless body",
         [&](int fd, const std::atomic<bool>& stop) {
             // Promises 100 GB and opens like an answer with code 0; the cut body must still count
             // as a missing answer and not as a received declaration.
             if (!THostileServer::Write(fd, kHead200 + "Content-Length: 100000000000\r\n\r\n{\"code\":0,\"message\":\""))
                 return;
             while (!stop && THostileServer::Write(fd, block)) {
             }
         }},
        {"endless chunks",
         [&](int fd, const std::atomic<bool>& stop) {
             if (!THostileServer::Write(fd, kHead200 + "Transfer-Encoding: chunked\r\n\r\n")) return;
             // The chunk size is hexadecimal: 10000 is 65536, the length of block.
             while (!stop && THostileServer::Write(fd, "10000\r\n" + block + "\r\n")) {
             }
         }},
        {"endless head",
         [&](int fd, const std::atomic<bool>& stop) {
             // No blank line follows, so each filler line is one more header and the head has no
             // end.
             if (!THostileServer::Write(fd, kHead200)) return;
             const std::string line = "X-Filler: " + std::string(4000, 'b') + "\r\n";
             while (!stop && THostileServer::Write(fd, line)) {
             }
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Lives for one case: its destructor stops the flood before the next case sets up its own
        // server.
        THostileServer server(c.behaviour);
        // The declaration went out whole before the flood: the authority
        // may hold it.
        TOutcome got = SendTo(server);
        EXPECT_EQ(got.code, host::SentAnswerMissing);
        EXPECT_NE(got.message.find("应答超过大小限制"), std::string::npos) << got.message;
        // Half the deadline, so a pass shows the limit at work; a sanitized build may be too slow
        // for it.
        if (!kSanitizedBuild) {
            EXPECT_LT(got.took, 10s);
        }
    }
}

TEST_F(HostileServerTest, ADrippedAnswerOrAServerThatNeverReadsEndsAtTheDeadline) {
    if (kSanitizedBuild) GTEST_SKIP() << "races the client's deadline";
    // Every byte comes well within the read timeout, which alone would
    // wait for all of them.
    Set("authority.read_timeout_ms", "2000");
    // Shorter than the read timeout, so it has to end the send by itself. At 100 ms a byte the 43
    // bytes of the body alone would take over 4 s.
    Set("authority.deadline_ms", "800");
    const std::string answer = answerOf(R"({"code":0,"message":"已接收","files":[]})");
    struct TCase {
        const char* what;
        bool readRequest;
        THostileServer::TBehaviour behaviour;
        // Only a declaration that went out whole may be held by the peer.
        int32_t code = host::SentAnswerMissing;
    } cases[] = {
        {"dripped answer", true,
         [&](int fd, const std::atomic<bool>& stop) {
             for (char ch : answer) {
                 if (stop || !THostileServer::Write(fd, std::string(1, ch))) return;
                 THostileServer::Sleep(100ms, stop);
             }
         }},
        {"dripped body", true,
         [&](int fd, const std::atomic<bool>& stop) {
             // Sends the head in one piece, blank line included (the + 4), so that the deadline is
             // tested while the body is read and not just during the head.
             const size_t headEnd = answer.find("\r\n\r\n") + 4;
             if (!THostileServer::Write(fd, answer.substr(0, headEnd))) return;
             for (size_t i = headEnd; i < answer.size(); ++i) {
                 if (stop || !THostileServer::Write(fd, answer.substr(i, 1))) return;
                 THostileServer::Sleep(100ms, stop);
             }
         }},
        {"request never read", false, [](int, const std::atomic<bool>& stop) { THostileServer::Sleep(10s, stop); },
         -1},
    };
    // Large enough that the socket buffers cannot take it all.
    const std::string envelope = WriteFile("big.xml", std::string(size_t{32} << 20, 'e'));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        THostileServer server(c.behaviour, c.readRequest);
        TOutcome got = SendTo(server, Declaration({{"W202611000001.xml", envelope}}));
        EXPECT_EQ(got.code, c.code);
        EXPECT_NE(got.message.find("总时限"), std::string::npos) << got.message;
        // The lower bound leaves 100 ms of slack below the deadline of 800 ms; the upper one stays
        // under the read timeout of 2000 ms, so that timeout cannot be what ended the send.
        EXPECT_GE(got.took, 700ms);
        EXPECT_LT(got.took, 1800ms);
    }
}

TEST_F(HostileServerTest, TheAuthoritysMessageCannotDriveTheTerminal) {
    // Terminal escape sequences, a bell, a C1 control, a carriage return and a right-to-left
    // override. The literal is split before "31m" because a hex escape would take in the digits
    // that follow it.
    const std::string nasty = "\x1b[2J\x1b]0;owned\x07\xc2\x9b" "31m\r已接收\xe2\x80\xae" + std::string(5000, 'x');
    nlohmann::json answer = {{"code", 0}, {"message", nasty}, {"files", nlohmann::json::array()}};
    THostileServer server([&](int fd, const std::atomic<bool>&) { THostileServer::Write(fd, answerOf(answer.dump())); });
    TOutcome got = SendTo(server);
    EXPECT_EQ(got.code, 0);
    for (const char* bad : {"\x1b", "\x07", "\r", "\xc2\x9b", "\xe2\x80\xae"})
        EXPECT_EQ(got.message.find(bad), std::string::npos) << got.message.substr(0, 40);
    // One "?" stands for each control character, not for each byte: the two bytes c2 9b give one.
    // The printable remains of the sequences stay as plain text.
    EXPECT_EQ(got.message.rfind("?[2J?]0;owned??31m?已接收?xxx", 0), 0u) << got.message.substr(0, 40);
    // The 3 is the ellipsis that marks the cut, which takes three bytes in UTF-8.
    EXPECT_LE(got.message.size(), host::ShownTextBytes + 3);
    EXPECT_EQ(got.message.substr(got.message.size() - 3), "\u2026");
}

// Code 0 says the declaration was taken in, while the file name that climbs out of its folder
// spoils the answer. The result must tell both and list no files, so that the declaration is not
// treated as refused.
TEST_F(HostileServerTest, AReceivedDeclarationWithAnUnreadableAnswerIsNotTakenForRefused) {
    THostileServer server([](int fd, const std::atomic<bool>&) {
        THostileServer::Write(fd, answerOf(R"({"code":0,"message":"已接收","files":[{"name":"../x","data":"QQ=="}]})"));
    });
    TOutcome got = SendTo(server);
    EXPECT_EQ(got.code, host::ReceivedAnswerUnreadable);
    EXPECT_NE(got.message.find("税务机关已接收申报，但应答无法识别"), std::string::npos) << got.message;
    EXPECT_EQ(net_->GetResponseFiles(), "");
}

// Makes the peak memory of this process (VmHWM) its present size.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}
// Finds the line that starts with the key and returns its number: "VmRSS:   1234 kB" gives 1234,
// as stoull skips the blanks and stops at the unit. A missing key gives 0.
uint64_t StatusKb(const std::string& key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + ":", 0) == 0) return std::stoull(line.substr(key.size() + 1));
    return 0;
}

// Compares the process's peak memory during the send with its size just before it. The 96 MiB
// envelope may add less than 24 MiB, which leaves room for buffers but not for a copy.
TEST_F(HostileServerTest, TheEnvelopeIsSentFromItsFileNotFromMemory) {
    if (kSanitizedBuild) GTEST_SKIP() << "the sanitizer's own memory blurs the peak";
    const size_t size = size_t{96} << 20;
    std::string path = files_.Path() + "big.xml";
    {
        // Written in 96 blocks of 1 MiB, so the test does not hold the envelope itself; the inner
        // scope closes and flushes the file before it is sent.
        std::ofstream out(path, std::ios::binary);
        const std::string block(1 << 20, 'e');
        for (size_t i = 0; i < size / block.size(); ++i) out << block;
    }
    THostileServer server([](int fd, const std::atomic<bool>&) {
        THostileServer::Write(fd, answerOf(R"({"code":0,"message":"已接收","files":[]})"));
    });
    // Comes after the file is written and the server is up, so that their memory does not count
    // towards the peak.
    ResetPeak();
    const uint64_t before = StatusKb("VmRSS");
    TOutcome got = SendTo(server, Declaration({{"W202611000001.xml", path}}));
    const uint64_t peak = StatusKb("VmHWM");
    ASSERT_EQ(got.code, 0) << got.message;
    // More than the file, since the head and the multipart framing are counted too. This rules out
    // a low peak that comes from not sending the envelope.
    EXPECT_GT(server.RequestBytes(), size);
    // A copy of the envelope would be 96 MiB of it.
    EXPECT_LT(peak - before, uint64_t{24} << 10) << "peak grew by " << (peak - before) << " kB";
}

}  // namespace
}  // namespace taxdecl::test
