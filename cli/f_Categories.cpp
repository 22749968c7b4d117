/*
 * Copies the category codes out of the host's table, keeping that table's order.
 */
#include "cli/f_Categories.h"

#include "host/records/f_DeclareCategory.h"

namespace taxdecl::cli {

std::vector<std::string> CategoryCodes() {
    std::vector<std::string> codes;
    for (const auto& c : host::DeclareCategories()) codes.push_back(c.BBLB);
    return codes;
}

}  // namespace taxdecl::cli
