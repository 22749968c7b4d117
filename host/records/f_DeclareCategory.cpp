#include "host/records/f_DeclareCategory.h"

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

}  // namespace taxdecl::host
