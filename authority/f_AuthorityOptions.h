// The command line of taxauthd.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "authority/f_GuardedServer.h"

namespace taxdecl::authority {

struct TAuthorityOptions {
    std::string host;  // a loopback address ("127.0.0.1", "::1"); "localhost" becomes "127.0.0.1"
    int port = 0;      // 0: any free port
    std::string store;
    std::string portFile;
    int failCode = 0;  // answered to every request when not 0
    // transaction id -> request number of that transaction (from 1) -> code
    std::map<std::string, std::map<uint64_t, int>> failNth;
    int stallMs = 0;  // before answering any request
    // transaction id -> its own stall, instead of stallMs
    std::map<std::string, int> stallByTran;
    uint64_t maxRequestBytes = 256ull << 20;
    std::string script;  // the feedback script, re-read for every feedback request; empty: none
    TConnectionLimits connections;
};

// Parses the arguments. Returns -1 when the program should go on, otherwise
// the exit code (0 after --help); messages go to stderr/stdout.
int ParseAuthorityOptions(int argc, char** argv, TAuthorityOptions& options);

// One --fail-nth value: "N:CODE" (the Nth 6012 request) or "TRAN:N:CODE".
bool ParseFailNth(const std::string& text, std::string& tranId, uint64_t& number, int& code);

// taxauthd media-feedback: the answer to a media declaration package.
struct TMediaFeedbackOptions {
    std::string store, package, out, script;
    bool plain = false;
    std::string bureauKeyFile;  // holds the bureau cipher's key text; empty: the default text
    uint64_t maxPackageBytes = 512ull << 20;
};

// Parses the arguments after "media-feedback"; as ParseAuthorityOptions.
int ParseMediaFeedbackOptions(int argc, char** argv, TMediaFeedbackOptions& options);

// One --stall-ms value: "MS" (every transaction, tranId left empty) or
// "TRAN:MS"; MS from 0 to 3600000.
bool ParseStall(const std::string& text, std::string& tranId, int& ms);

// Splits "host:port" ("[::1]:port" for IPv6) and accepts only loopback
// hosts: 127.0.0.0/8, ::1 and localhost. False with the reason otherwise.
bool ParseListenAddress(const std::string& text, std::string& host, int& port, std::string& why);

}  // namespace taxdecl::authority
