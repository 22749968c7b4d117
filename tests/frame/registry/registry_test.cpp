// The library registry as linked into this program: parameter parsing,
// procedure lists, class registration and lookup.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "frame/f_Registry.h"
#include "tests/support/test_host.h"

namespace taxdecl {
namespace {

struct ParamCase {
    const char* params;
    const char* key;
    const char* value;
};

// The search is case-sensitive and looks for the key plus "=" anywhere in the text; the value runs
// to the next semicolon or the end of the text. Spaces around a value are kept, so "A= 1 ;B=2"
// gives " 1 ". A missing key, an empty key and an empty value all give the same empty result.
TEST(ParamValue, FindsTheFirstOccurrenceUpToTheNextSemicolon) {
    const ParamCase cases[] = {
        {"SERVICEDLL=C:\\app\\svc\\lib.dll;MODE=1", "SERVICEDLL", "C:\\app\\svc\\lib.dll"},
        {"MODE=1;SERVICEDLL=/opt/tax/lib/libtaxdecl.so", "SERVICEDLL", "/opt/tax/lib/libtaxdecl.so"},
        {"MODE=1", "SERVICEDLL", ""},
        {"servicedll=/x/y.so", "SERVICEDLL", ""},
        {"A=1;A=2", "A", "1"},
        {"A= 1 ;B=2", "A", " 1 "},
        {"A=1", "", ""},
        {"A=", "A", ""},
        {"XA=1;A=2", "A", "1"},  // a plain text search: "A=" first occurs inside "XA="
    };
    for (const auto& c : cases) EXPECT_EQ(ParamValue(c.params, c.key), c.value) << c.params << " / " << c.key;
}

// Each SetLibraryParameters call replaces the parameters before it, so the last one, without
// SERVICEDLL, leaves an empty directory. Both "\" and "/" end a directory.
TEST(LibraryParameters, DirectoryKeepsItsSeparator) {
    SetLibraryParameters("SERVICEDLL=C:\\app\\svc\\lib.dll;MODE=1");
    EXPECT_EQ(ServiceLibraryParameter(), "C:\\app\\svc\\lib.dll");
    EXPECT_EQ(LibraryDirectory(), "C:\\app\\svc\\");
    SetLibraryParameters("SERVICEDLL=/opt/tax/lib/libtaxdecl.so");
    EXPECT_EQ(LibraryDirectory(), "/opt/tax/lib/");
    SetLibraryParameters("MODE=1");
    EXPECT_EQ(LibraryDirectory(), "");
}

// Shared log of the procedures below; it has to be cleared before each run whose order is checked.
std::vector<int> calls;
void ProcA() { calls.push_back(1); }
void ProcB() { calls.push_back(2); }
// Logs itself before throwing, so the log shows that it was reached.
void ProcThrows() {
    calls.push_back(3);
    throw std::runtime_error("unit failed");
}
void ProcC() { calls.push_back(4); }

TEST(ProcedureLists, InitInOrderFinalReversedFailuresSwallowed) {
    // Counts are compared with a starting value because the lists belong to the whole process and
    // may already hold entries.
    int initBefore = InitProcCount();
    RegisterInitProc(ProcA);
    RegisterInitProc(ProcThrows);
    RegisterInitProc(ProcA);  // duplicate: ignored
    RegisterInitProc(nullptr);
    RegisterInitProc(ProcC);
    EXPECT_EQ(InitProcCount(), initBefore + 3);

    int finalBefore = FinalProcCount();
    RegisterFinalProc(ProcA);
    RegisterFinalProc(ProcB);
    RegisterFinalProc(ProcThrows);
    RegisterFinalProc(ProcB);
    EXPECT_EQ(FinalProcCount(), finalBefore + 3);

    calls.clear();
    RunInitProcs();
    // ProcC's 4 after the 3 shows that the exception did not stop the run.
    EXPECT_EQ(calls, (std::vector<int>{1, 3, 4}));
    calls.clear();
    RunFinalProcs();
    // Registered as A, B, Throws and run backwards, so the throwing procedure comes first and the
    // other two must still run.
    EXPECT_EQ(calls, (std::vector<int>{3, 2, 1}));
}

struct TFakeClass final : TServiceClass {
    explicit TFakeClass(const char* n) : name(n) {}
    const char* ClassName() const override { return name; }
    ComPtr<IInterface> Create() const override { return {}; }
    const char* name;
};

constexpr TGUID TestIID = TGUID::Literal("{0B4C7A51-8E2D-4F6A-9C3B-1D2E3F405162}");

TEST(ServiceClasses, RegisterReplacesLookupReportsMissing) {
    test::ScopedHost host;
    TFakeClass first("TFirst"), second("TSecond");
    RegisterServiceClass(TestIID, &first);
    RegisterServiceClass(TestIID, &second);
    auto list = NamedClassList();
    ASSERT_TRUE(list);
    std::string name = TestIID.ToString();
    ASSERT_EQ(name, "{0B4C7A51-8E2D-4F6A-9C3B-1D2E3F405162}");
    int matches = 0;
    // The list holds the IID's text as the name; registering an IID twice must leave one entry,
    // not two.
    for (int i = 0; i < list->Count(); ++i) matches += list->Name(i) == name;
    EXPECT_EQ(matches, 1);

    // The old text shows that a successful lookup empties the error.
    std::string error = "stale";
    EXPECT_EQ(LookupServiceClass(name, error), &second);
    EXPECT_EQ(error, "");

    // The list hands back the registered pointer itself, so the entry is taken out while the local
    // objects still live.
    UnregisterServiceClass(TestIID);
    UnregisterServiceClass(TestIID);  // absent: nothing happens
    EXPECT_EQ(LookupServiceClass(name, error), nullptr);
    EXPECT_EQ(error, name + "服务不存在或尚未注册！");
}

TEST(ServiceClasses, WithoutHostNothingIsFound) {
    // Drops what earlier tests in this program may have cached of their host.
    ResetHostCaches();
    ASSERT_FALSE(HostPresent());
    TFakeClass cls("TX");
    RegisterServiceClass(TestIID, &cls);
    std::string error;
    EXPECT_EQ(LookupServiceClass(TestIID.ToString(), error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST(Guid, ParsesAndFormatsTheStandardText) {
    auto g = TGUID::Parse("{99f0d130-e561-4c1e-914f-3e796cab6e79}");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->ToString(), "{99F0D130-E561-4C1E-914F-3E796CAB6E79}");
    // In the fourth text a hyphen is moved to the end, so the length is right and only its
    // position is wrong.
    for (const char* bad : {"", "99F0D130-E561-4C1E-914F-3E796CAB6E79", "{99F0D130-E561-4C1E-914F-3E796CAB6E7G}",
                            "{99F0D130E561-4C1E-914F-3E796CAB6E79-}", "{99F0D130-E561-4C1E-914F-3E796CAB6E7}"})
        EXPECT_FALSE(TGUID::Parse(bad)) << bad;
}

}  // namespace
}  // namespace taxdecl
