/*
 * Splits a base URL into scheme, host, port and path, and tells from a host's text alone whether
 * it means this machine. ParseAuthorityUrl resets its result and stops at the first broken rule,
 * so after false the result may be partly filled and must not be used.
 */
#include "host/net/f_AuthorityUrl.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace taxdecl::host {

namespace {

std::string lower(std::string s) {
    // Taking unsigned char matters: tolower is undefined for negative values, which bytes above
    // 0x7F can be as plain char.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

}  // namespace

std::string TAuthorityUrl::Origin() const {
    std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return scheme + "://" + h + ":" + std::to_string(port);
}

bool ParseAuthorityUrl(const std::string& text, TAuthorityUrl& url, std::string& error) {
    url = TAuthorityUrl();
    for (unsigned char c : text) {
        if (c <= 0x20 || c == 0x7F) {
            error = "地址含有空白或控制字符";
            return false;
        }
    }
    size_t sep = text.find("://");
    if (sep == std::string::npos) {
        error = "地址缺少协议（http:// 或 https://）";
        return false;
    }
    url.scheme = lower(text.substr(0, sep));
    if (url.scheme != "http" && url.scheme != "https") {
        error = "不支持的协议“" + url.scheme + "”";
        return false;
    }
    std::string rest = text.substr(sep + 3);
    if (rest.find_first_of("?#") != std::string::npos) {
        error = "地址不能含有查询或片段";
        return false;
    }
    size_t slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    std::string path = slash == std::string::npos ? "" : rest.substr(slash);
    if (authority.find('@') != std::string::npos) {
        error = "地址不能含有用户信息";
        return false;
    }
    std::string portText;
    if (!authority.empty() && authority[0] == '[') {
        size_t close = authority.find(']');
        if (close == std::string::npos) {
            error = "IPv6 地址缺少“]”";
            return false;
        }
        url.host = authority.substr(1, close - 1);
        std::string after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') {
                error = "端口格式错误";
                return false;
            }
            portText = after.substr(1);
        }
        in6_addr a6{};
        if (inet_pton(AF_INET6, url.host.c_str(), &a6) != 1) {
            error = "IPv6 地址无效";
            return false;
        }
    } else {
        // An IPv6 address without brackets does not get through as one: "::1" is cut at its first
        // colon, leaving an empty host that is refused below.
        size_t colon = authority.find(':');
        url.host = authority.substr(0, colon);
        if (colon != std::string::npos) portText = authority.substr(colon + 1);
    }
    if (url.host.empty()) {
        error = "地址缺少主机名";
        return false;
    }
    url.port = url.IsTls() ? 443 : 80;
    // A bare trailing colon, as in "host:", leaves the text empty and keeps the default port.
    if (!portText.empty()) {
        int port = 0;
        auto [p, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
        // The number must use up the whole text, so "80a" is refused; an overflowing number is
        // reported through ec.
        if (ec != std::errc() || p != portText.data() + portText.size() || port < 1 || port > 65535) {
            error = "端口无效";
            return false;
        }
        url.port = port;
    }
    while (!path.empty() && path.back() == '/') path.pop_back();
    url.basePath = path;
    return true;
}

bool IsLoopbackHost(const std::string& host) {
    if (lower(host) == "localhost") return true;
    in_addr a4{};
    if (inet_pton(AF_INET, host.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
    in6_addr a6{};
    if (inet_pton(AF_INET6, host.c_str(), &a6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&a6)) return true;
        // A mapped address holds its IPv4 part in bytes 12 to 15, so byte 12 is the first octet.
        if (IN6_IS_ADDR_V4MAPPED(&a6)) return a6.s6_addr[12] == 127;
    }
    return false;
}

}  // namespace taxdecl::host
