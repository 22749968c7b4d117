/*
 * Compares the facts gathered from a declaration with the rule of its category: document code,
 * version, files in the archive and two tax amounts. The facts must be complete before the call,
 * since they are read here and never filled. Reasons are added in a fixed order, and a missing
 * certificate ends the comparison.
 */
#include "check/f_CategoryCheck.h"

#include <algorithm>

#include "check/f_Amount.h"

namespace taxdecl::check {
namespace {

constexpr const char* kCertificateFile = "TaxML_I_GS_SB_010_Request.xml";

struct TCategoryRule {
    const char* category;
    std::vector<const char*> reportCodes;  // yzpzzlDm, each with its report file
    std::vector<const char*> reportFiles;
    const char* version;
};

const TCategoryRule kRules[] = {
    {"SB0636", {"BDA0610137"}, {"TaxMLBd_BDA0610137.xml"}, "v1.0"},
    {"SB0611", {"BDA0610355"}, {"TaxMLBd_BDA0610355.xml"}, "v1.0"},
};

bool holds(const std::vector<std::string>& members, const std::string& name) {
    return std::find(members.begin(), members.end(), name) != members.end();
}

}  // namespace

void CheckDeclarationCategory(const std::string& category, const TDeclarationFacts& facts,
                              std::vector<std::string>& reasons) {
    const TCategoryRule* rule = nullptr;
    for (const auto& r : kRules)
        if (category == r.category) rule = &r;
    if (rule == nullptr || !reasons.empty()) return;

    const std::string prefix = "报表类别" + category + "：";
    // One past the last index stands for no match. A found index also picks the report file at the
    // same place, so the two lists of a rule must stay equally long and in step.
    size_t code = rule->reportCodes.size();
    for (size_t i = 0; i < rule->reportCodes.size(); ++i)
        if (facts.reportCode == rule->reportCodes[i]) code = i;
    if (code == rule->reportCodes.size()) {
        reasons.push_back(prefix + "请求报文的yzpzzlDm为[" + facts.reportCode + "]");
    } else if (!holds(facts.members, rule->reportFiles[code])) {
        reasons.push_back(prefix + "业务报文压缩包中没有" + rule->reportFiles[code]);
    }
    if (facts.version != rule->version)
        reasons.push_back(prefix + "请求报文的version为[" + facts.version + "]，应为[" + rule->version + "]");
    if (!holds(facts.members, kCertificateFile)) {
        reasons.push_back(prefix + "业务报文压缩包中没有" + kCertificateFile);
        return;
    }
    // Empty amounts are refused whatever Parse makes of them, so two absent amounts cannot pass as
    // equal.
    TAmount report, certificate;
    if (!TAmount::Parse(facts.taxDue, report) || !TAmount::Parse(facts.certificateTax, certificate) ||
        facts.taxDue.empty() || facts.certificateTax.empty() || !certificate.Matches(report))
        reasons.push_back(prefix + "完税凭证的税额[" + facts.certificateTax + "]与报表的应纳税额[" + facts.taxDue +
                          "]不符");
}

}  // namespace taxdecl::check
