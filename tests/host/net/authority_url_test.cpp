// The authority's URL: its parts and which hosts count as this machine.
#include <gtest/gtest.h>

#include "host/net/f_AuthorityUrl.h"
#include "host/net/f_WireName.h"

namespace taxdecl::test {
namespace {

// The scheme is stored in lower case, a missing port becomes 80 for http and 443 for https, and
// slashes at the end of the path are dropped, so /a/b// gives /a/b. An IPv6 host loses its
// brackets in host and gets them back in Origin(), which writes the port even when it is the
// default.
TEST(AuthorityUrlTest, PartsOfValidUrls) {
    struct Case {
        std::string text, scheme, host;
        int port;
        std::string basePath, origin;
    };
    const std::vector<Case> cases = {
        {"http://127.0.0.1:8765", "http", "127.0.0.1", 8765, "", "http://127.0.0.1:8765"},
        {"HTTPS://tax.example.cn", "https", "tax.example.cn", 443, "", "https://tax.example.cn:443"},
        {"http://localhost/a/b//", "http", "localhost", 80, "/a/b", "http://localhost:80"},
        {"https://[::1]:9443/gw", "https", "::1", 9443, "/gw", "https://[::1]:9443"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        host::TAuthorityUrl url;
        std::string error;
        ASSERT_TRUE(host::ParseAuthorityUrl(c.text, url, error)) << error;
        EXPECT_EQ(url.scheme, c.scheme);
        EXPECT_EQ(url.host, c.host);
        EXPECT_EQ(url.port, c.port);
        EXPECT_EQ(url.basePath, c.basePath);
        EXPECT_EQ(url.Origin(), c.origin);
    }
    host::TAuthorityUrl url;
    std::string error;
    // Among these are a port of 0, a port with a letter after its digits, brackets without an IPv6
    // address, a fragment and a control character.
    for (const std::string& bad : std::vector<std::string>{"", "http://", "http://:80", "http://h:0", "http://h:8a", "http://[zz]:1",
                                   "http://h#x", "gopher://h", "http://h\t"}) {
        EXPECT_FALSE(host::ParseAuthorityUrl(bad, url, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST(AuthorityUrlTest, OnlyThisMachineIsLoopback) {
    struct Case {
        std::string host;
        bool loopback;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1", true},        {"127.255.10.3", true},    {"localhost", true},
        {"LocalHost", true},        {"::1", true},             {"::ffff:127.0.0.9", true},
        {"128.0.0.1", false},       {"10.0.0.1", false},       {"0.0.0.0", false},
        {"127.1", false},           {"127.0.0.1.example.com", false}, {"localhost.example.com", false},
        {"::2", false},             {"::", false},             {"::ffff:10.0.0.1", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(host::IsLoopbackHost(c.host), c.loopback) << c.host;
}

// Only the exact names "." and ".." are barred for their dots, so "..a" passes. The limit is 255
// bytes.
TEST(WireNameTest, OnlyBareNamesPass) {
    for (const std::string& ok : std::vector<std::string>{"a.xml", "W2026.zip", "回执 1.xml", "..a", "a..", std::string(255, 'n')})
        EXPECT_TRUE(host::IsBareFileName(ok)) << ok;
    // Both kinds of slash are refused. The explicit length of 3 keeps the zero byte inside the
    // name; otherwise the case would test a plain "a".
    for (const std::string& bad : std::vector<std::string>{"", ".", "..", "../a", "a/b", "/a", "a\\b", std::string("a\0b", 3), "a\nb",
                                   std::string(256, 'n')})
        EXPECT_FALSE(host::IsBareFileName(bad)) << bad;
}

}  // namespace
}  // namespace taxdecl::test
