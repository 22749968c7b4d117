// Sample values of the package's further files, written inside the
// sample data's transaction: what the report attachment, the taxpayer
// registration files and the tax-reduction report show. Each returns
// false with the reason in error.
#pragma once

#include <cstdint>
#include <string>

#include "frame/f_DBIntf.h"

namespace taxdecl::cli {

// After the taxpayers were added (f_SampleNsr.cpp).
bool WriteSampleRegistration(IDBMechanism* db, int32_t kjywrid, uint64_t seed, std::string& error);
// After the month's income rows were added (f_SampleAttach.cpp).
bool WriteSampleAttachmentValues(IDBMechanism* db, int32_t kjywrid, const std::string& month, uint64_t seed,
                                 std::string& error);
// Restricted-share transfers and specific-industry rows of the month for
// the first taxpayers (f_SampleCategories.cpp); a count of 0 adds none.
bool WriteSampleCategoryRows(IDBMechanism* db, int32_t kjywrid, const std::string& month, int32_t restricted,
                             int32_t industry, int32_t& restrictedRows, int32_t& industryRows, std::string& error);
// After the month's income rows were added (f_SampleNsr.cpp).
bool WriteSampleReductions(IDBMechanism* db, int32_t kjywrid, const std::string& month, uint64_t seed,
                           std::string& error);

}  // namespace taxdecl::cli
