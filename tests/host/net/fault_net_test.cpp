// The fault-injecting network manager and media service: the chosen call
// fails without reaching the authority or the medium; the others pass.
#include <filesystem>

#include <nlohmann/json.hpp>

#include "host/core/f_Lists.h"
#include "host/net/f_Base64.h"
#include "tests/host/net/net_fixture.h"
#include "tests/support/fault_scope.h"

namespace taxdecl::test {
namespace {

namespace fs = std::filesystem;

// Each case makes three sends, of which the one numbered failAt is to fail: with failAt 2 the
// results are 0, -1, 0. The result 9999 shows that the plan's code is passed on as it is.
TEST_F(NetManagerTest, AFailedSendReachesNoAuthorityAndAnswersThePlansCode) {
    const std::string answer =
        nlohmann::json{{"code", 0},
                       {"message", "已接收"},
                       {"files", {{{"name", "FK.xml"}, {"data", host::Base64Encode("<fk/>")}}}}}
            .dump();
    authority_.Reply({200, answer});
    const std::string file = WriteFile("a.xml", "<a/>");
    struct TCase {
        int64_t failAt;
        int32_t result;  // what the failed send answers
    } cases[] = {{1, -1}, {2, -1}, {3, 9999}};
    // Counts over all cases, because authority_ keeps its record for the whole test: each case
    // adds two requests, which makes six at the end.
    size_t received = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("failing send " + std::to_string(c.failAt));
        // A new scope per case starts the counters afresh and restores the manager when the case
        // ends.
        TFaultScope faults(host_.Host());
        faults.net.failSendAt = c.failAt;
        faults.net.sendResult = c.result;
        // Fetched after the scope has begun; net_ comes from SetUp and is the real manager, so
        // sends through it would miss the plan.
        auto net = host_.Host().Global()->GetNetManager();
        for (int64_t k = 1; k <= 3; ++k) {
            const bool fails = k == c.failAt;
            EXPECT_EQ(net->Send(Declaration({{"a.xml", file}}).get()), fails ? c.result : 0) << "send " << k;
            EXPECT_EQ(net->GetErrorInfo()->GetErrorCode(), fails ? c.result : 0);
            EXPECT_EQ(net->GetErrorInfo()->GetErrorMsg(), fails ? "injected fault" : "已接收");
            // The failed send has no answer and so no files.
            EXPECT_EQ(net->GetResponseFiles().empty(), fails);
            if (!fails) ++received;
            EXPECT_EQ(authority_.Received().size(), received);
        }
        EXPECT_EQ(faults.net.sends, 3);
        EXPECT_EQ(faults.net.injected, 1);
    }
    // The real manager is back in place.
    EXPECT_EQ(host_.Host().Global()->GetNetManager(), net_);
}

// The medium's folder does not exist at first and appears with the save that works, so its absence
// after the first save shows that nothing was touched.
TEST_F(NetManagerTest, AFailedMediaSaveCopiesNothingAndTheNextOneWorks) {
    const std::string media = files_.Path() + "medium/";
    Set("media.dir", media);
    auto paths = MakeCom<host::TStringList>();
    paths->Add(WriteFile("SQSB06_1.zip", "PK"));
    auto real = host_.Host().Global()->GetCAManager();
    TFaultScope faults(host_.Host());
    faults.net.failMediaSaveAt = 1;
    auto ca = host_.Host().Global()->GetCAManager();
    std::string message;
    EXPECT_EQ(ca->SaveSBFileToMedia(paths.get(), message), -1);
    EXPECT_EQ(message, "injected fault");
    // The call itself returns -1, while the error info holds code 1.
    EXPECT_EQ(ca->GetErrorInfo()->GetErrorCode(), 1);
    EXPECT_EQ(ca->GetErrorInfo()->GetErrorMsg(), "injected fault");
    EXPECT_FALSE(fs::exists(media));
    EXPECT_EQ(ca->SaveSBFileToMedia(paths.get(), message), 0) << message;
    EXPECT_TRUE(fs::exists(media + "SQSB06_1.zip"));
    // The counters are the real service's.
    ca->SetDeclareCount(7);
    EXPECT_EQ(real->GetDeclareCount(), 7);
    // Both saves count, the failed one too; the call that sets the declare count leaves calls at
    // 2.
    EXPECT_EQ(faults.net.mediaSaves, 2);
    EXPECT_EQ(faults.net.calls, 2);
}

}  // namespace
}  // namespace taxdecl::test
