// The tax authority's base URL: its parts, and the rule that plain HTTP
// goes only to this machine.
#pragma once

#include <string>

namespace taxdecl::host {

struct TAuthorityUrl {
    std::string scheme;    // "http" or "https", lower case
    std::string host;      // without brackets for an IPv6 address
    int port = 0;          // the scheme's default when the URL names none
    std::string basePath;  // "" or "/a/b" (no trailing "/")

    bool IsTls() const { return scheme == "https"; }
    // "scheme://host:port" with an IPv6 host in brackets.
    std::string Origin() const;
};

// Parses "http[s]://host[:port][/path]". User information, a query, a
// fragment, control characters or blanks make the URL invalid: false with
// the reason in error.
bool ParseAuthorityUrl(const std::string& text, TAuthorityUrl& url, std::string& error);

// 127.0.0.0/8, ::1 (also as an IPv4-mapped address) or "localhost". Names
// are not resolved, so a name that merely points here is not loopback.
bool IsLoopbackHost(const std::string& host);

}  // namespace taxdecl::host
