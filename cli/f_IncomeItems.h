// The income items (SDXM) income rows may be imported for, and the detail
// table each one's rows live in.
#pragma once

#include <string>
#include <vector>

namespace taxdecl::cli {

// "0101", "0108", "0103", "0107".
std::vector<std::string> IncomeItemCodes();
// The codes for people: "0101, 0108, 0103 or 0107".
std::string IncomeItemList();
// The detail table of an income item: "0101"/"0108" ZCGZXJMXB, "0103"
// QNYCXSR, "0107" NTBCB; "" for any other code.
std::string DetailTableOf(const std::string& sdxm);

}  // namespace taxdecl::cli
