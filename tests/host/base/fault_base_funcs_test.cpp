// The fault-injecting base functions fail exactly the chosen call of each
// kind, without touching a file, and pass everything else through.
#include <gtest/gtest.h>

#include <functional>

#include "host/base/f_FaultBaseFuncs.h"
#include "tests/host/base/base_test_util.h"

namespace taxdecl::test {
namespace {

// Runs a fault-injecting wrapper around real base functions and checks, call by call, which
// operations work and which fail. The fixture prepares a plain file, a zip and two enciphered
// forms with the unwrapped object, so the setup does not count against the plan. Test and wrapper
// share plan_: the test writes the position of the failure into it, and the wrapper keeps its
// counters there. One test gives each kind of operation its own position, the other uses a single
// position across kinds.
class FaultBaseFuncsTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteBytes(dir_.Path() + "a.txt", "alpha");
        ASSERT_TRUE(real_->CompressFiles(dir_.Path() + "a.txt", dir_.Path() + "a.zip"));
        ASSERT_TRUE(real_->EncipherFile(dir_.Path() + "a.txt", dir_.Path() + "a.enc", "key"));
        ASSERT_TRUE(real_->BureauCipher(dir_.Path() + "a.txt", dir_.Path() + "a.bc", "param", 1));
    }

    // The order matters: real_ needs the path of temp_, and faulty_ takes real_ and the address of
    // plan_. Members are destroyed in reverse, so the wrapper goes before the plan it points to.
    TTempDir dir_, temp_;
    ComPtr<host::THostBaseFuncs> real_ = NewBaseFuncs(temp_.Path());
    host::TBaseFuncsFaultPlan plan_;
    ComPtr<IBaseFuncs> faulty_ = host::MakeFaultBaseFuncs(real_, &plan_);
};

TEST_F(FaultBaseFuncsTest, FailsOnlyTheChosenCallOfEachKindAndTouchesNoFile) {
    struct TCase {
        const char* name;
        // Pointers to members let one loop set and read a different pair of fields for each row;
        // both zip rows share one pair and the three cipher rows another.
        int64_t host::TBaseFuncsFaultPlan::*failAt;
        int64_t host::TBaseFuncsFaultPlan::*count;
        // One call writing to out; true when it worked.
        std::function<bool(IBaseFuncs*, const std::string& out)> call;
    } cases[] = {
        {"temporary file", &host::TBaseFuncsFaultPlan::failTempFileAt, &host::TBaseFuncsFaultPlan::tempFiles,
         [](IBaseFuncs* b, const std::string&) { return !b->NewTempFileName(".~tmp").empty(); }},
        {"business zip", &host::TBaseFuncsFaultPlan::failZipAt, &host::TBaseFuncsFaultPlan::zips,
         [this](IBaseFuncs* b, const std::string& out) { return b->CompressFiles(dir_.Path() + "a.txt", out); }},
        {"package zip", &host::TBaseFuncsFaultPlan::failZipAt, &host::TBaseFuncsFaultPlan::zips,
         [this](IBaseFuncs* b, const std::string& out) { return b->CompressFiles2(dir_.Path() + "a.txt", out); }},
        {"extract", &host::TBaseFuncsFaultPlan::failExtractAt, &host::TBaseFuncsFaultPlan::extracts,
         [this](IBaseFuncs* b, const std::string& out) {
             std::filesystem::create_directory(out);
             // The old text must be replaced, not added to, for the comparison below to hold.
             std::string list = "stale";
             bool ok = b->ExtractZip(dir_.Path() + "a.zip", out, list);
             return ok && list == out + "/a.txt\r\n";
         }},
        {"encipher", &host::TBaseFuncsFaultPlan::failCipherAt, &host::TBaseFuncsFaultPlan::ciphers,
         [this](IBaseFuncs* b, const std::string& out) { return b->EncipherFile(dir_.Path() + "a.txt", out, "key"); }},
        {"decipher", &host::TBaseFuncsFaultPlan::failCipherAt, &host::TBaseFuncsFaultPlan::ciphers,
         [this](IBaseFuncs* b, const std::string& out) { return b->DecipherFile(dir_.Path() + "a.enc", out, "key"); }},
        {"bureau cipher", &host::TBaseFuncsFaultPlan::failCipherAt, &host::TBaseFuncsFaultPlan::ciphers,
         [this](IBaseFuncs* b, const std::string& out) {
             return b->BureauCipher(dir_.Path() + "a.bc", out, "param", 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh plan also clears the counters. Without it the package zip row would start with
        // zips at 3 and never reach position 2.
        plan_ = host::TBaseFuncsFaultPlan{};
        plan_.*c.failAt = 2;
        for (int k = 1; k <= 3; ++k) {
            const std::string out = dir_.Path() + c.name + std::to_string(k);
            // Taken again for every call, because calls that worked may have left files there.
            const auto tempBefore = Tree(temp_.Path());
            EXPECT_EQ(c.call(faulty_.get(), out), k != 2) << "call " << k;
            if (k == 2) {
                EXPECT_EQ(Tree(temp_.Path()), tempBefore);
                EXPECT_TRUE(Tree(out).empty());  // no output, or an empty folder
            }
        }
        // The failed call is counted too: three attempts give 3 and 3, with one of them injected.
        EXPECT_EQ(plan_.*c.count, 3);
        EXPECT_EQ(plan_.calls, 3);
        EXPECT_EQ(plan_.injected, 1);
    }
}

TEST_F(FaultBaseFuncsTest, AnyCallCountsTheFileKindsOnlyAndPersistentKeepsFailing) {
    // With persistent set, position 2 is where failing starts: calls 2, 3 and 4 fail whatever
    // their kind, which gives the 3 injected below.
    plan_.failAnyCallAt = 2;
    plan_.persistent = true;
    // Texts, dates and identifiers pass and are not counted.
    EXPECT_EQ(faulty_->XmlEscape("<&>"), "&lt;&amp;&gt;");
    EXPECT_EQ(faulty_->FirstDayOfMonth("202602"), "2026-02-01");
    EXPECT_EQ(faulty_->NewGuid().size(), 32u);
    EXPECT_EQ(faulty_->ExtractField("a;b", 1, ';'), "b");
    EXPECT_EQ(plan_.calls, 0);

    EXPECT_FALSE(faulty_->NewTempFileName("").empty());                                    // call 1
    EXPECT_FALSE(faulty_->CompressFiles(dir_.Path() + "a.txt", dir_.Path() + "b.zip"));    // call 2
    EXPECT_FALSE(faulty_->EncipherFile(dir_.Path() + "a.txt", dir_.Path() + "b.enc", "k"));  // call 3
    EXPECT_TRUE(faulty_->NewTempFileName("").empty());                                     // call 4
    EXPECT_EQ(plan_.calls, 4);
    EXPECT_EQ(plan_.injected, 3);
    // Only the counters go back to zero; the chosen position stays, so the same plan can be run
    // again.
    plan_.ResetCounts();
    EXPECT_EQ(plan_.calls, 0);
    EXPECT_EQ(plan_.failAnyCallAt, 2);
}

}  // namespace
}  // namespace taxdecl::test
