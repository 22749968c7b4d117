// The cached getters of host services.
#include <gtest/gtest.h>

#include <stdexcept>

#include "f_HostAccess.h"
#include "f_Registry.h"
#include "support/test_host.h"

namespace taxdecl {
namespace {

TEST(CachedGetter, CreatesRegistersAndCachesTheService) {
    test::ScopedHost host;
    auto* factory = host.Host().Factory();
    EXPECT_FALSE(factory->FindService(IKjywrInfoManager::IID));
    auto first = KjywrInfoManager();
    ASSERT_TRUE(first);
    // The host's registration now owns it; the getter hands out the same one.
    EXPECT_TRUE(factory->FindService(IKjywrInfoManager::IID));
    EXPECT_EQ(KjywrInfoManager().get(), first.get());
    EXPECT_EQ(GlobalAccess().get(), GlobalAccess().get());
}

TEST(CachedGetter, HostReleaseClearsTheCacheAndTheNextCallFetchesAgain) {
    test::ScopedHost host;
    auto* factory = host.Host().Factory();
    ASSERT_TRUE(KjywrInfoManager());
    size_t tracked = factory->TrackedCount();
    EXPECT_GE(tracked, 1u);
    factory->UnregisterService(IKjywrInfoManager::IID);
    EXPECT_FALSE(factory->FindService(IKjywrInfoManager::IID));
    auto again = KjywrInfoManager();
    ASSERT_TRUE(again);
    EXPECT_TRUE(factory->FindService(IKjywrInfoManager::IID));
}

TEST(CachedGetter, TaggedGetterLogsAndAnswersEmpty) {
    test::ScopedHost host;
    // A host whose creation of the service fails.
    host.Host().Factory()->RegisterHostClass(IDKDJManager::IID, [] { return ComPtr<IInterface>(); });
    EXPECT_FALSE(DKDJManager());
    auto errors = host.Debugger().Texts(test::TRecordingDebugger::ErrorW);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "[DKDJManager]创建打扣代缴系统管理接口失败！");
}

TEST(CachedGetter, UntaggedGetterThrowsItsFailureText) {
    test::ScopedHost host;
    // A host whose creation of the service fails.
    host.Host().Factory()->RegisterHostClass(ISYJKBXManager::IID, [] { return ComPtr<IInterface>(); });
    try {
        SYJKBXManager();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "创建商业健康保险管理接口失败！");
    }
}

TEST(CachedGetter, WithoutHostGlobalAccessFails) {
    ResetHostCaches();
    EXPECT_THROW(GlobalAccess(), std::runtime_error);
    EXPECT_FALSE(KjywrInfoManager());
}

}  // namespace
}  // namespace taxdecl
