/*
 * Checks a declaration in two stages: each envelope is run through CheckEnvelopeFile with one
 * shared facts object, then the category is judged from those facts, with helpers to split request
 * text and join the collected reasons.
 */
#include "check/f_PackageCheck.h"

#include "check/f_CategoryCheck.h"
#include "check/f_EnvelopeCheck.h"

namespace taxdecl::check {

// The first pair with exactly this name wins, and the split is at its first '=', so "A=x=y" gives
// "x=y" for A.
std::string ParameterOf(const std::string& params, const std::string& name) {
    size_t start = 0;
    while (start <= params.size()) {
        size_t end = params.find(';', start);
        std::string pair = params.substr(start, end == std::string::npos ? std::string::npos : end - start);
        size_t eq = pair.find('=');
        if (eq != std::string::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return std::string();
}

// "1,,2" gives three items, and an empty text gives one empty item rather than none.
std::vector<std::string> SplitCommaList(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        out.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return out;
        start = comma + 1;
    }
}

void CheckDeclarationPackage(const std::vector<std::pair<std::string, std::string>>& envelopes,
                             const std::string& wysbh, const std::string& category, const TArchiveLimits& limits,
                             std::vector<std::string>& reasons) {
    if (envelopes.empty()) {
        reasons.push_back("请求中没有申报报文");
        return;
    }
    TDeclarationFacts facts;
    for (const auto& [name, path] : envelopes) CheckEnvelopeFile(path, name, wysbh, limits, reasons, &facts);
    std::string bblb = category;
    // Must follow the loop, since facts.jywysbh is read from the object handed to the envelope
    // checks.
    const std::string& number = wysbh.empty() ? facts.jywysbh : wysbh;
    // A number without '_' is taken whole, as find then returns npos.
    if (bblb.empty()) bblb = number.substr(0, number.find('_'));
    CheckDeclarationCategory(bblb, facts, reasons);
}

std::string JoinReasons(const std::vector<std::string>& reasons, size_t limit) {
    std::string text;
    for (size_t i = 0; i < reasons.size() && i < limit; ++i) text += (i == 0 ? "" : "\n") + reasons[i];
    // With 23 reasons and a limit of 20, the last line says 3 more.
    if (reasons.size() > limit) text += "\n（另有" + std::to_string(reasons.size() - limit) + "项）";
    return text;
}

}  // namespace taxdecl::check
