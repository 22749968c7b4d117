// Loading the real shared library the way the desktop application does.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "frame/f_LibraryIntf.h"
#include "host/core/f_ServiceLibrary.h"
#include "tests/support/test_host.h"

namespace taxdecl {
namespace {

// Loads the built shared library into a host's factory and checks what it registers, what can be
// created from it and what remains after unloading. Load registers the service classes in the
// factory it is given, objects are then made by interface type or by GUID text, and Unload removes
// the registrations. Objects made this way must be released before Unload, since their code lives
// in the library. The remaining tests cover a second host in the same process and the messages for
// services, entry points and files that are not found.
const std::string DeclareManagerGuid = "{99F0D130-E561-4C1E-914F-3E796CAB6E79}";
const std::string AnnualManagerGuid = "{9AFED254-64CB-40F3-853B-64B0324380FC}";

TEST(ServiceLibrary, RegistersBothServicesAndUnregistersThemAtFinal) {
    test::ScopedHost host(false);
    host::TServiceLibrary lib;
    std::string error;
    ASSERT_TRUE(lib.Load(TAXDECL_LIB_PATH, 1, host.Host().Factory(), error)) << error;

    auto entries = host::ListServiceClasses(host.Host().Factory()->ServiceClasses().get());
    // Fatal on a wrong count, because the lines below index both entries; they fix the order of
    // registration too.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].guid, DeclareManagerGuid);
    EXPECT_EQ(entries[0].className, std::string("TDeclareManager"));
    EXPECT_EQ(entries[1].guid, AnnualManagerGuid);
    EXPECT_EQ(entries[1].className, std::string("T12WDeclareFeedMgr"));

    const TServiceClass* cls = lib.GetServiceClass(DeclareManagerGuid, error);
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(error, "");
    auto manager = lib.Create<IDeclareManager>(error);
    ASSERT_TRUE(manager) << error;
    EXPECT_TRUE(manager->GetErrorInfo());
    auto annual = lib.Create<I12WDeclareFeedMgr>(error);
    ASSERT_TRUE(annual) << error;
    EXPECT_TRUE(annual->GetErrorInfo());
    // The host can also create it from the GUID text, as the getters do.
    ComPtr<IInterface> created;
    EXPECT_TRUE(host.Host().Factory()->CreateService(DeclareManagerGuid, created));
    EXPECT_TRUE(created.As<IDeclareManager>());
    // The last release runs code inside the library, so all three references must go while it is
    // still mapped.
    manager.reset();
    annual.reset();
    created.reset();

    lib.Unload();
    EXPECT_EQ(host.Host().Factory()->ServiceClasses()->Count(), 0);
    // Really unloaded: a later load starts from a clean registry.
    EXPECT_EQ(dlopen(TAXDECL_LIB_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST(ServiceLibrary, ReloadUnderAnotherHostRegistersThere) {
    for (int round = 0; round < 2; ++round) {
        // Declared before lib, so at the end of a round the library goes first, while the factory
        // it registered in still exists. Round 1 must again find 2 classes, now in a new factory.
        test::ScopedHost host(false);
        host::TServiceLibrary lib;
        std::string error;
        ASSERT_TRUE(lib.Load(TAXDECL_LIB_PATH, 1, host.Host().Factory(), error)) << error;
        EXPECT_EQ(host.Host().Factory()->ServiceClasses()->Count(), 2) << "round " << round;
    }
}

TEST(ServiceLibrary, UnknownServiceGivesTheMessage) {
    test::ScopedHost host(false);
    host::TServiceLibrary lib;
    std::string error;
    ASSERT_TRUE(lib.Load(TAXDECL_LIB_PATH, 1, host.Host().Factory(), error)) << error;
    EXPECT_EQ(lib.GetServiceClass("{00000000-0000-0000-0000-000000000001}", error), nullptr);
    EXPECT_EQ(error, "{00000000-0000-0000-0000-000000000001}服务不存在或尚未注册！");
    // A short error buffer is cut, never overrun.
    char16_t small[4] = {u'x', u'x', u'x', u'x'};
    std::u16string name = u"nope";
    // The size 3 includes the terminator: two characters of the message, then the zero in
    // small[2]. small[3] lies beyond that size and must keep its x.
    EXPECT_EQ(lib.getServiceClass(name.c_str(), small, 3), nullptr);
    EXPECT_EQ(small[2], u'\0');
    EXPECT_EQ(small[3], u'x');
}

TEST(ServiceLibrary, MissingEntryPointsAreNamed) {
    test::ScopedHost host(false);
    host::TServiceLibrary lib;
    std::string error;
    // The host library is a shared library without the five entry points.
    std::string hostLib = std::string(TAXDECL_LIB_PATH);
    // Keeps the folder with its slash, so /x/libtaxdecl.so becomes /x/libtaxhost.so. Without a
    // slash, npos + 1 wraps to 0 and the bare file name is left.
    hostLib = hostLib.substr(0, hostLib.rfind('/') + 1) + "libtaxhost.so";
    EXPECT_FALSE(lib.Load(hostLib, 1, host.Host().Factory(), error));
    // Both names are looked for in one message, so Load may not stop at the first entry point it
    // misses.
    EXPECT_NE(error.find("SetAppHandle_50F165E61988"), std::string::npos) << error;
    EXPECT_NE(error.find("GetServiceClass_50F165E61988"), std::string::npos) << error;
    EXPECT_FALSE(lib.Load("/nonexistent/libtaxdecl.so", 1, host.Host().Factory(), error));
    EXPECT_NE(error.find("/nonexistent/libtaxdecl.so"), std::string::npos);
}

}  // namespace
}  // namespace taxdecl
