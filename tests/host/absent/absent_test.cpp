// The library loaded into a process whose host published nothing. Its own
// program: once loaded without a host, the library keeps that view.
#include <gtest/gtest.h>

#include "host/core/f_ServiceLibrary.h"

namespace taxdecl {
namespace {

TEST(HostAbsent, InitCompletesAndNothingIsFound) {
    host::TServiceLibrary lib;
    std::string error;
    ASSERT_TRUE(lib.Load(TAXDECL_LIB_PATH, 1, nullptr, error)) << error;
    const std::string guid = "{99F0D130-E561-4C1E-914F-3E796CAB6E79}";
    EXPECT_EQ(lib.GetServiceClass(guid, error), nullptr);
    EXPECT_FALSE(error.empty());
    lib.Unload();  // ServicesFinal completes too
    EXPECT_FALSE(lib.Loaded());
}

}  // namespace
}  // namespace taxdecl
