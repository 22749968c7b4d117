// The cached getters of host services.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "frame/f_HostAccess.h"
#include "frame/f_Registry.h"
#include "tests/support/test_host.h"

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

// Every getter: the GUID it registers under, and what a failed creation
// gives (the failure text thrown, or the tag and text logged).
struct TGetterCase {
    const char* guid;
    bool (*call)();  // true when the getter handed out a service
    const char* failText;
    const char* tag;  // empty for getters that throw
};

template <class T>
bool Got(ComPtr<T> (*getter)()) {
    return static_cast<bool>(getter());
}

const TGetterCase GetterCases[] = {
    {"{5C139B2E-E55D-406F-918F-31B4A9740291}", [] { return Got(GlobalAccess); }, "创建全局访问接口失败！", ""},
    {"{99F0D130-E561-4C1E-914F-3E796CAB6E79}", [] { return Got(DeclareManagerService); }, "创建申报管理服务失败！",
     ""},
    {"{B87C6B38-FDDC-4316-9C4F-FBF0D438FEB0}", [] { return Got(KjywrInfoManager); },
     "创建扣缴义务人信息管理接口失败！", "[TKjywrInfoManager]"},
    {"{523BB025-5142-4072-9513-CB89218CAE6A}", [] { return Got(TaxNsrManager); }, "创建纳税人管理接口失败！",
     "[TaxNsrManager]"},
    {"{5E66734C-D7F6-412E-BB11-75A736E78733}", [] { return Got(CodeDictionary); }, "创建编码字典访问接口失败！", ""},
    {"{C1810D96-E286-489C-8E01-EF12C6D8859E}", [] { return Got(ReportManagement); }, "创建报表管理服务接口失败！",
     ""},
    {"{B7E141A8-EFD5-4E26-BC7F-95422C6F76D4}", [] { return Got(JMXXManager); }, "创建减免信息管理接口失败！",
     "[TaxNsrManager]"},
    {"{781AFD33-7C8F-4C8F-BA31-7E269213EEC0}", [] { return Got(SYJKBXManager); }, "创建商业健康保险管理接口失败！",
     ""},
    {"{5F10B84F-FC93-4507-808B-EE152B65CB87}", [] { return Got(ReportFillModeManager); },
     "创建填写报表模式管理接口失败！", "[ReportFillModeManager]"},
    {"{0D711BC9-FEB6-4550-BCF1-40AB1FDAAFE9}", [] { return Got(DKDJManager); }, "创建打扣代缴系统管理接口失败！",
     "[DKDJManager]"},
    {"{847FD422-DE46-450E-AED2-368BF7E2837E}", [] { return Got(CZYManager); }, "创建操作员信息管理单元出错。",
     "[ICZYManager]"},
};

TEST(CachedGetter, EachGetterRegistersTheServiceUnderItsGuid) {
    test::ScopedHost host;
    auto* factory = host.Host().Factory();
    for (const auto& c : GetterCases) {
        TGUID iid = *TGUID::Parse(c.guid);
        // The declaration manager is the library's own class, which this
        // program does not register (the loader test covers it); the
        // reference host offers no tax-reduction manager yet.
        if (iid == IDeclareManager::IID || iid == IJMXXManager::IID) continue;
        EXPECT_TRUE(c.call()) << c.guid;
        EXPECT_TRUE(factory->FindService(iid)) << c.guid;
    }
    EXPECT_TRUE(host.Debugger().Texts(test::TRecordingDebugger::ErrorW).empty());
}

TEST(CachedGetter, EachGetterFailsWithItsOwnTextOrTag) {
    for (const auto& c : GetterCases) {
        SCOPED_TRACE(c.guid);
        TGUID iid = *TGUID::Parse(c.guid);
        test::ScopedHost host;
        auto* factory = host.Host().Factory();
        // A host that has no instance and cannot make one.
        factory->UnregisterService(iid);
        factory->RegisterHostClass(iid, [] { return ComPtr<IInterface>(); });
        if (*c.tag == 0) {
            try {
                c.call();
                ADD_FAILURE() << "no exception";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), c.failText);
            }
        } else {
            EXPECT_FALSE(c.call());
            EXPECT_EQ(host.Debugger().Texts(test::TRecordingDebugger::ErrorW),
                      std::vector<std::string>{std::string(c.tag) + c.failText});
        }
    }
}

TEST(CachedGetter, TaggedGetterAnswersEmptyWhateverTheHostThrows) {
    test::ScopedHost host;
    host.Host().Factory()->RegisterHostClass(ICZYManager::IID, []() -> ComPtr<IInterface> { throw 7; });
    bool got = true;
    EXPECT_NO_THROW(got = static_cast<bool>(CZYManager()));
    EXPECT_FALSE(got);
    EXPECT_EQ(host.Debugger().Texts(test::TRecordingDebugger::ErrorW),
              std::vector<std::string>{"[ICZYManager]创建操作员信息管理单元出错。"});
}

TEST(CachedGetter, WithoutHostGlobalAccessFails) {
    ResetHostCaches();
    EXPECT_THROW(GlobalAccess(), std::runtime_error);
    EXPECT_FALSE(KjywrInfoManager());
}

}  // namespace
}  // namespace taxdecl
