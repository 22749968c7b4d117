/*
 * Turns the command lines of the authority server and of its media-feedback command into option
 * structs. Both entry points declare their options with CLI11, which writes many values straight
 * into the struct, and afterwards convert or check the rest. The small parsers report a malformed
 * text by returning false, and ParseAuthorityOptions prints the message. The entry points return
 * -1 when the program should go on and otherwise the exit code, so the options may be partly
 * filled unless the result is -1.
 */
#include "authority/f_AuthorityOptions.h"

#include <arpa/inet.h>

#include <CLI/CLI.hpp>
#include <cctype>
#include <charconv>
#include <iostream>

namespace taxdecl::authority {

namespace {

// The whole text must be a decimal number: from_chars stops at the x of "12x", so end falls short,
// and a value too large for long long sets ec. Leading blanks and "+" are refused too.
bool parseInt(const std::string& text, long long& value) {
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

bool isTranId(const std::string& text) {
    if (text.empty() || text.size() > 32) return false;
    // unsigned char matters: isalnum is undefined for negative values, which a byte above 0x7F
    // would give as a signed char.
    for (unsigned char c : text)
        if (!std::isalnum(c) && c != '_' && c != '-') return false;
    return true;
}

}  // namespace

// Splits at the last two colons: "6022:3:-5" gives 6022, 3 and -5, while "3:9999" has one colon
// and falls to 6012. tranId may be changed even when the result is false; number and code are not.
bool ParseFailNth(const std::string& text, std::string& tranId, uint64_t& number, int& code) {
    size_t last = text.rfind(':');
    if (last == std::string::npos) return false;
    // For ":5" the search from 0 finds the same colon again; the next line treats that as no first
    // colon, and the empty N is then refused.
    size_t first = text.rfind(':', last == 0 ? 0 : last - 1);
    if (first == last) first = std::string::npos;
    tranId = first == std::string::npos ? std::string("6012") : text.substr(0, first);
    const std::string n = text.substr(first == std::string::npos ? 0 : first + 1,
                                      last - (first == std::string::npos ? 0 : first + 1));
    long long value = 0, c = 0;
    if (!isTranId(tranId) || !parseInt(n, value) || value < 1 || !parseInt(text.substr(last + 1), c) ||
        c < INT32_MIN || c > INT32_MAX)
        return false;
    number = static_cast<uint64_t>(value);
    code = static_cast<int>(c);
    return true;
}

// "6012:250" gives 6012 and 250; "250" gives an empty tranId, which the caller takes as the
// general stall. ":250" is refused, because a colon needs an identifier before it.
bool ParseStall(const std::string& text, std::string& tranId, int& ms) {
    const size_t colon = text.find(':');
    tranId = colon == std::string::npos ? std::string() : text.substr(0, colon);
    long long value = 0;
    if ((colon != std::string::npos && !isTranId(tranId)) ||
        !parseInt(colon == std::string::npos ? text : text.substr(colon + 1), value) || value < 0 || value > 3600000)
        return false;
    ms = static_cast<int>(value);
    return true;
}

bool ParseListenAddress(const std::string& text, std::string& host, int& port, std::string& why) {
    std::string h, p;
    if (!text.empty() && text.front() == '[') {
        size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            why = "监听地址应为 主机:端口";
            return false;
        }
        // For "[::1]:8080" close is 4, so h is "::1" and p is "8080"; the brackets keep the
        // address's own colons apart from the port's.
        h = text.substr(1, close - 1);
        p = text.substr(close + 2);
    } else {
        size_t colon = text.rfind(':');
        if (colon == std::string::npos) {
            why = "监听地址应为 主机:端口";
            return false;
        }
        h = text.substr(0, colon);
        p = text.substr(colon + 1);
    }
    long long n = 0;
    // Port 0 passes and lets the system choose a free port when binding.
    if (!parseInt(p, n) || n < 0 || n > 65535) {
        why = "端口无效：" + p;
        return false;
    }
    in_addr v4;
    in6_addr v6;
    // The name is replaced by a literal address, so no name lookup decides what is bound; other
    // names end in the last branch.
    if (h == "localhost") {
        host = "127.0.0.1";
    } else if (inet_pton(AF_INET, h.c_str(), &v4) == 1) {
        // The top byte in host order is compared, so any address beginning with 127 passes, not
        // just 127.0.0.1.
        if ((ntohl(v4.s_addr) >> 24) != 127) {
            why = "只允许监听本机回环地址：" + h;
            return false;
        }
        host = h;
    } else if (inet_pton(AF_INET6, h.c_str(), &v6) == 1) {
        if (!IN6_IS_ADDR_LOOPBACK(&v6)) {
            why = "只允许监听本机回环地址：" + h;
            return false;
        }
        host = h;
    } else {
        why = "只允许监听本机回环地址：" + h;
        return false;
    }
    port = static_cast<int>(n);
    return true;
}

int ParseAuthorityOptions(int argc, char** argv, TAuthorityOptions& options) {
    CLI::App app{"taxauthd: the simulated tax authority (loopback only)"};
    std::string listen;
    std::vector<std::string> failNth;
    long long maxMb = 256;
    app.add_option("--listen", listen, "loopback address and port, e.g. 127.0.0.1:0")->required();
    app.add_option("--store", options.store, "folder of the received declarations")->required();
    app.add_option("--port-file", options.portFile, "file that receives the bound port number");
    app.add_option("--fail", options.failCode, "answer this code to every request");
    app.add_option("--fail-nth", failNth,
                   "[TRAN:]N:CODE, answer CODE to the Nth request of TRAN (default 6012) (repeatable)");
    app.add_option("--script", options.script, "feedback script (JSON), re-read for every feedback request");
    std::vector<std::string> stalls;
    app.add_option("--stall-ms", stalls,
                   "[TRAN:]MS, wait this long before answering (every request, or those of TRAN) (repeatable)");
    app.add_option("--max-request-mb", maxMb, "largest request accepted, in MiB")->check(CLI::Range(1, 4096));
    auto& limits = options.connections;
    // CLI11 fills plain integers here, seeded with the present durations as defaults; they go back
    // into limits after the parse.
    long long headMs = limits.headDeadline.count(), bodyMs = limits.bodyDeadline.count();
    long long idleMs = limits.idleTimeout.count();
    app.add_option("--head-deadline-ms", headMs, "time a request's head may take from the connection on, in ms")
        ->check(CLI::Range(1, 3600000));
    app.add_option("--body-deadline-ms", bodyMs, "time a request's body may take, and again its answer, in ms")
        ->check(CLI::Range(1, 86400000));
    app.add_option("--idle-timeout-ms", idleMs, "longest wait for the next bytes of a request, in ms")
        ->check(CLI::Range(1, 3600000));
    app.add_option("--max-client-connections", limits.perClient, "open connections allowed to one client address")
        ->check(CLI::Range(1, 65536));
    app.add_option("--max-connections", limits.total, "open connections allowed in all")->check(CLI::Range(1, 65536));
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : 2;  // --help, or a bad command line
    }
    std::string why;
    if (!ParseListenAddress(listen, options.host, options.port, why)) {
        std::cerr << "taxauthd: " << why << "\n";
        return 2;
    }
    for (const auto& item : failNth) {
        std::string tranId;
        uint64_t n = 0;
        int code = 0;
        if (!ParseFailNth(item, tranId, n, code)) {
            std::cerr << "taxauthd: --fail-nth expects [TRAN:]N:CODE with N counted from 1, got " << item << "\n";
            return 2;
        }
        // A repeated TRAN and N overwrites the earlier code.
        options.failNth[tranId][n] = code;
    }
    for (const auto& item : stalls) {
        std::string tranId;
        int ms = 0;
        if (!ParseStall(item, tranId, ms)) {
            std::cerr << "taxauthd: --stall-ms expects [TRAN:]MS with MS from 0 to 3600000, got " << item << "\n";
            return 2;
        }
        if (tranId.empty()) options.stallMs = ms;
        else options.stallByTran[tranId] = ms;
    }
    // MiB to bytes: 256 becomes 268435456, and the permitted maximum of 4096 becomes 4294967296,
    // which needs more than 32 bits.
    options.maxRequestBytes = static_cast<uint64_t>(maxMb) << 20;
    limits.headDeadline = std::chrono::milliseconds(headMs);
    limits.bodyDeadline = std::chrono::milliseconds(bodyMs);
    limits.idleTimeout = std::chrono::milliseconds(idleMs);
    return -1;
}

// Follows the same return codes; the package and key file are named here, not opened.
int ParseMediaFeedbackOptions(int argc, char** argv, TMediaFeedbackOptions& options) {
    CLI::App app{"taxauthd media-feedback: checks and stores a media declaration package and writes its feedback "
                 "package"};
    // A name set before parse is kept, so help shows the subcommand instead of argv[0].
    app.name("taxauthd media-feedback");
    long long maxMb = 512;
    app.add_option("--store", options.store, "folder of the received declarations")->required();
    app.add_option("--package", options.package, "the media declaration package")->required();
    app.add_option("--out", options.out, "folder that receives the feedback package")->required();
    app.add_flag("--plain", options.plain, "write a plain zip (..._0005.zip) instead of an enciphered one");
    app.add_option("--script", options.script, "feedback script (JSON)");
    app.add_option("--bureau-key-file", options.bureauKeyFile,
                   "file holding the bureau cipher's key text (default: the host's default text)");
    app.add_option("--max-package-mb", maxMb, "largest package accepted, in MiB")->check(CLI::Range(1, 4096));
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : 2;  // --help, or a bad command line
    }
    options.maxPackageBytes = static_cast<uint64_t>(maxMb) << 20;
    return -1;
}

}  // namespace taxdecl::authority
