#include "host/records/f_DeclareCategory.h"

#include <cstdio>

namespace taxdecl::host {
namespace {

// SB0603 counts the detail tables of its item managers; the other
// categories are entered straight into their report tables. SB0639 has no
// name of its own, so its records carry the code.
const std::vector<TDeclareCategory>& categoryTable() {
    static const std::vector<TDeclareCategory> list = {
        {"SB0603", "扣缴所得税报告表", "KJSDSBGB", {"ZCGZXJMXB", "QNYCXSR", "NTBCB"}},
        {"SB0636", "限售股转让所得报告表", "XSGZRSDB", {"XSGZRSDB"}},
        {"SB0611", "特定行业工资薪金报告表", "TSHYGZXJB", {"TSHYGZXJB"}},
        {"SB0639", "SB0639", "SHGXHLMXB", {"SHGXHLMXB"}},
    };
    return list;
}

}  // namespace

const std::vector<TDeclareCategory>& DeclareCategories() { return categoryTable(); }

const TDeclareCategory* FindDeclareCategory(const std::string& bblb) {
    for (const auto& c : categoryTable())
        if (c.BBLB == bblb) return &c;
    return nullptr;
}

bool IsValidMonth(const std::string& sdyf) {
    if (sdyf.size() != 6) return false;
    for (char c : sdyf)
        if (c < '0' || c > '9') return false;
    int year = std::stoi(sdyf.substr(0, 4));
    int month = std::stoi(sdyf.substr(4, 2));
    return year >= 1 && month >= 1 && month <= 12;
}

std::string AddMonths(const std::string& sdyf, int64_t delta) {
    int64_t index = std::stoll(sdyf.substr(0, 4)) * 12 + (std::stoll(sdyf.substr(4, 2)) - 1);
    const int64_t lowest = 1 * 12, highest = 9999 * 12 + 11;
    if (delta > highest - index) delta = highest - index;
    if (delta < lowest - index) delta = lowest - index;
    index += delta;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d", static_cast<int>(index / 12), static_cast<int>(index % 12 + 1));
    return buf;
}

}  // namespace taxdecl::host
