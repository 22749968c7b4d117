// The command line of taxauthd.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace taxdecl::authority {

struct TAuthorityOptions {
    std::string host;  // a loopback address ("127.0.0.1", "::1"); "localhost" becomes "127.0.0.1"
    int port = 0;      // 0: any free port
    std::string store;
    std::string portFile;
    int failCode = 0;                // answered to every request when not 0
    std::map<uint64_t, int> failNth;  // 6012 request number (from 1) -> code
    int stallMs = 0;
    uint64_t maxRequestBytes = 256ull << 20;
};

// Parses the arguments. Returns -1 when the program should go on, otherwise
// the exit code (0 after --help); messages go to stderr/stdout.
int ParseAuthorityOptions(int argc, char** argv, TAuthorityOptions& options);

// Splits "host:port" ("[::1]:port" for IPv6) and accepts only loopback
// hosts: 127.0.0.0/8, ::1 and localhost. False with the reason otherwise.
bool ParseListenAddress(const std::string& text, std::string& host, int& port, std::string& why);

}  // namespace taxdecl::authority
