// The host's view of the monthly report categories (BBLB): the name a
// declaration record carries, the report table of its rows and the tables
// whose rows count as the month's entered data.
#pragma once

#include <string>
#include <vector>

namespace taxdecl::host {

struct TDeclareCategory {
    std::string BBLB;
    std::string BBMC;                      // the record's category name
    std::string ReportTable;               // rows of the declaration
    std::vector<std::string> DetailTables; // rows the user enters for the month
};

// Every category with SBZB records: SB0603, SB0636, SB0611, SB0639.
const std::vector<TDeclareCategory>& DeclareCategories();

// The categories that have SBZB records: "SB0603", "SB0636", "SB0611" and
// "SB0639" (exact codes). The annual category keeps its own tables and has
// none. Null for any other code.
const TDeclareCategory* FindDeclareCategory(const std::string& bblb);

}  // namespace taxdecl::host
