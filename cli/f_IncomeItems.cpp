/*
 * Answers which income items can be imported and where their rows go, all from one array, so an
 * entry added there reaches the lookup and both lists.
 */
#include "cli/f_IncomeItems.h"

#include <iterator>

namespace taxdecl::cli {
namespace {

struct TIncomeItem {
    const char* sdxm;
    const char* table;
};

const TIncomeItem incomeItems[] = {
    {"0101", "ZCGZXJMXB"},
    {"0108", "ZCGZXJMXB"},
    {"0103", "QNYCXSR"},
    {"0107", "NTBCB"},
};

}  // namespace

std::vector<std::string> IncomeItemCodes() {
    std::vector<std::string> codes;
    for (const auto& item : incomeItems) codes.push_back(item.sdxm);
    return codes;
}

std::string IncomeItemList() {
    std::string list;
    const size_t n = std::size(incomeItems);
    // With four codes, i=0 gets no separator, i=1 and i=2 get a comma, and i=3 gets " or ".
    for (size_t i = 0; i < n; ++i)
        list += (i == 0 ? "" : i + 1 == n ? " or " : ", ") + std::string(incomeItems[i].sdxm);
    return list;
}

std::string DetailTableOf(const std::string& sdxm) {
    for (const auto& item : incomeItems)
        if (sdxm == item.sdxm) return item.table;
    return "";
}

}  // namespace taxdecl::cli
