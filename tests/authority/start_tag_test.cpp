// A start tag with a huge attribute list is refused before the parser reads
// it, in the envelope and in a business file alike, at once.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "tests/authority/authd_support.h"

namespace {

using namespace taxdecl::test::authd;

// Builds two declarations that carry 400,000 attributes on one start tag, first in the envelope's
// head and then in a packed file, and checks that each is received with code 0, refused for that
// single reason and answered within ten seconds. attributes() supplies the text and reserves
// twelve bytes per entry, which is exact for six-digit indexes such as a399999="v" with its
// leading space and ample for shorter ones.
std::string attributes(size_t count) {
    std::string out;
    out.reserve(count * 12);
    for (size_t i = 0; i < count; ++i) out += " a" + std::to_string(i) + "=\"v\"";
    return out;
}

TEST(TaxAuthdStartTags, FourHundredThousandAttributesAreRefusedAtOnce) {
    TAuthd authd;
    const std::string many = attributes(400000);
    std::string inEnvelope = envelope("W1", standardPackage());
    inEnvelope.replace(inEnvelope.find("<head>"), 6, "<head" + many + ">");
    TMembers members = standardPackage();
    members.emplace_back("extra.xml", "<?xml version=\"1.0\"?>\n<r" + many + "/>");
    const struct {
        const char* wysbh;
        std::string envelope;
        std::string reason;
    } cases[] = {
        {"W1", inEnvelope, "申报报文[W1.xml]：不是可接收的XML文档（第3行：元素的属性超过256个，不予接收）"},
        {"W2", envelope("W2", members), "业务报文[extra.xml]：第2行：元素的属性超过256个，不予接收"},
    };
    for (const auto& c : cases) {
        auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(declare(authd, c.wysbh, c.envelope).code, 0) << c.wysbh;
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 10.0);
        auto verdict = verdictOf(authd, c.wysbh);
        EXPECT_EQ(verdict["verdict"], "refused") << verdict.dump();
        // Exactly one reason is expected, so nothing else in the declaration may be reported
        // beside the attribute limit.
        ASSERT_EQ(verdict["reasons"].size(), 1u) << verdict.dump();
        EXPECT_EQ(verdict["reasons"][0], c.reason);
    }
}

}  // namespace
