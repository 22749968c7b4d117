// Unloading: the handle saved last is restored and the lists are freed.
// Its own program, since unloading ends the registry for the process.
#include <gtest/gtest.h>

#include "frame/f_Registry.h"

namespace taxdecl {
namespace {

void Proc() {}

TEST(Unload, RestoresTheHandleSavedLastAndFreesTheLists) {
    SetApplicationHandle(100);
    SetApplicationHandle(200);
    EXPECT_EQ(SavedApplicationHandle(), 100u);
    EXPECT_EQ(ApplicationHandle(), 200u);
    SetLibraryParameters("SERVICEDLL=/opt/tax/lib/libtaxdecl.so");
    RegisterInitProc(Proc);
    RegisterFinalProc(Proc);

    ShutdownRegistry();
    EXPECT_EQ(ApplicationHandle(), 100u);
    EXPECT_EQ(InitProcCount(), 0);
    EXPECT_EQ(FinalProcCount(), 0);
    EXPECT_EQ(LibraryDirectory(), "");
}

}  // namespace
}  // namespace taxdecl
