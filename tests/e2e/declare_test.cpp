// Whole-system declaring: taxdecl against the simulated tax authority on
// an ephemeral loopback port.
#include <filesystem>
#include <nlohmann/json.hpp>

#include "tests/cli/cli_fixture.h"
#include "tests/e2e/authority_fixture.h"
#include "host/base/f_BaseFuncs.h"

namespace taxdecl {
namespace {

namespace fs = std::filesystem;

// Runs the taxdecl command line through whole declarations and compares three places: the record,
// the authority's store and the packages written to a folder. SetUp leaves 202610 generated, and
// AddMonth adds further months in the same state. StartAuthority has to come before a network
// declaration, since it starts the server process and also writes its address into the
// configuration. Record then reads the outcome back through the program's own JSON listing, so the
// tests see what a user would.
class DeclareTest : public test::CliDataTest {
protected:
    void SetUp() override {
        auto r = Run({"init", "--sample", "12", "--month", "202610", "--seed", "5"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = Run({"generate", "--month", "202610"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // A further generated month of the same taxpayers.
    void AddMonth(const std::string& month) {
        auto r = Run({"init", "--sample", "12", "--month", month, "--seed", "5"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        r = Run({"generate", "--month", month});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    }
    void StartAuthority(const std::vector<std::string>& flags = {}) {
        ASSERT_TRUE(authority.Start(Store(), dir.Path() + "authority.port", flags));
        // The port is known only once the process is up, so the address is asked for after Start.
        auto r = Run({"config", "set", "authority.url", authority.Url()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    std::string Store() const { return dir.Path() + "store"; }
    // Picks the SB0603 entry from the month's listing. A month without one gives a null value,
    // whose fields compare unequal to the expected numbers.
    nlohmann::json Record(const std::string& month) {
        auto r = Run({"--json", "records", "--month", month});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        auto list = nlohmann::json::parse(r.out, nullptr, false);
        for (const auto& e : list)
            if (e["BBLB"] == "SB0603") return e;
        return nlohmann::json();
    }

    test::TAuthorityProcess authority;
};

TEST_F(DeclareTest, NetworkDeclarationLocksTheRecordAndReachesTheAuthority) {
    StartAuthority();
    auto r = Run({"declare", "--month", "202610"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    auto rec = Record("202610");
    EXPECT_EQ(rec["SBBZ"], 2);
    // These values mark the network path: SBZT 5, SBQD 0 and ZTZT 5. A media declaration ends with
    // 0, 1 and 4 instead.
    EXPECT_EQ(rec["SBZT"], 5);
    EXPECT_EQ(rec["SBQD"], 0);
    EXPECT_EQ(rec["ZTZT"], 5);
    // The exact text can be expected because the runs use a fixed clock.
    EXPECT_EQ(rec["SBSJ"], "2026-11-15 10:00:00");
    std::string wysbh = rec["WYSBH"];
    ASSERT_FALSE(wysbh.empty());
    // The record's number names both the folder below 6012 and the XML file in it, which ties the
    // stored declaration to this record.
    fs::path stored = fs::path(Store()) / "6012" / wysbh;
    EXPECT_TRUE(fs::exists(stored / (wysbh + ".xml"))) << stored;
    std::ifstream in(stored / "verdict.json");
    auto verdict = nlohmann::json::parse(in, nullptr, false);
    EXPECT_EQ(verdict["verdict"], "accepted") << verdict.dump();

    // The cloud context of the declared record went to the outbox.
    std::string outbox = Dump("SELECT NR FROM TZFSX ORDER BY ID");
    ASSERT_FALSE(outbox.empty());
    // Takes the first outbox row, up to its newline. Parsing without exceptions gives a discarded
    // value on bad text, and the next check stops before it is indexed.
    auto context = nlohmann::json::parse(outbox.substr(0, outbox.find('\n')), nullptr, false);
    ASSERT_FALSE(context.is_discarded()) << outbox;
    EXPECT_EQ(context["skssq"], "202610");
    EXPECT_EQ(context["sbinfos"][0]["sbzldm"], "SB0603");
    // The context carries its own status as text: "3" here, while the record's SBZT is 5.
    EXPECT_EQ(context["sbinfos"][0]["sbzt"], "3");
}

TEST_F(DeclareTest, AFailureCodeOfTheAuthorityUnlocksTheRecord) {
    StartAuthority({"--fail", "8001"});
    auto r = Run({"declare", "--month", "202610"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("8001"), std::string::npos) << r.err;
    auto rec = Record("202610");
    // After the refusal the record is back where generating left it: unlocked, no declaration
    // time, and ZTZT 3, so it can be declared again.
    EXPECT_EQ(rec["SBBZ"], 1);
    EXPECT_EQ(rec["SBZT"], 0);
    EXPECT_EQ(rec["SBSJ"], "");
    EXPECT_EQ(rec["ZTZT"], 3);
}

TEST_F(DeclareTest, ARefusedMonthInTheMiddleKeepsTheEarlierDeclaredAndTheLaterUntouched) {
    AddMonth("202609");
    AddMonth("202608");
    // The second declaration is refused with 9001. Months go out in the order given, so that is
    // 202609.
    StartAuthority({"--fail-nth", "2:9001"});
    auto r = Run({"declare", "--month", "202608", "--month", "202609", "--month", "202610"});
    // One refused month makes the whole run exit 1, although 202608 stays declared.
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(Record("202608")["ZTZT"], 5);
    EXPECT_EQ(Record("202609")["SBBZ"], 1);
    EXPECT_EQ(Record("202609")["ZTZT"], 3);
    auto third = Record("202610");
    EXPECT_EQ(third["ZTZT"], 3);
    EXPECT_EQ(third["SBSJ"], "");
}

TEST_F(DeclareTest, NoAuthorityListeningFailsClearlyAndLocksNothing) {
    // A port that was free a moment ago.
    StartAuthority();
    // Stopping the server leaves its address in the configuration, so the declaration goes to a
    // port where nothing listens. The address is kept to check that the message names it.
    std::string url = authority.Url();
    authority.Stop();
    auto r = Run({"declare", "--month", "202610"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find(url), std::string::npos) << r.err;
    auto rec = Record("202610");
    EXPECT_EQ(rec["SBBZ"], 1);
    EXPECT_EQ(rec["ZTZT"], 3);
}

TEST_F(DeclareTest, MediaDeclarationMakesOneZipPerMonthInOrder) {
    AddMonth("202609");
    std::string media = dir.Path() + "media";
    ASSERT_EQ(Run({"config", "set", "media.dir", media}).exitCode, 0);
    // The later month is named first on purpose, so the order of the packages shows the order of
    // the arguments and not of the calendar.
    auto r = Run({"declare", "--media", "--month", "202610", "--month", "202609"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    std::vector<fs::path> zips;
    for (const auto& e : fs::directory_iterator(media)) zips.push_back(e.path());
    // A directory lists its entries in no fixed order. Sorting by name puts the earliest time text
    // first.
    std::sort(zips.begin(), zips.end());
    ASSERT_EQ(zips.size(), 2u);
    for (const char* month : {"202610", "202609"}) {
        auto rec = Record(month);
        EXPECT_EQ(rec["SBBZ"], 2) << month;
        EXPECT_EQ(rec["SBZT"], 0) << month;
        EXPECT_EQ(rec["SBQD"], 1) << month;
        EXPECT_EQ(rec["ZTZT"], 4) << month;
    }
    // The first zip (earliest time text) holds the package of the month
    // named first; it deciphers and unpacks to the envelope of that
    // declaration.
    host::THostBaseFuncs base(host::TBaseFuncsSettings{});
    std::string list;
    fs::path out = dir.Path() + "unpacked";
    ASSERT_TRUE(base.ExtractZip(zips[0].string(), out.string(), list)) << zips[0];
    std::string wysbh = Record("202610")["WYSBH"];
    fs::path package = out / (wysbh + "00040.zip");
    ASSERT_TRUE(fs::exists(package)) << list;
    fs::path plain = dir.Path() + "plain.zip";
    // The outer zip holds an enciphered package, so it takes two steps: this call turns it into a
    // readable zip, and the next unpacks that.
    ASSERT_TRUE(base.BureauCipher(package.string(), plain.string(), "taxdecl-bureau-v1", 0));
    std::string members;
    ASSERT_TRUE(base.ExtractZip(plain.string(), (out / "plain").string(), members));
    ASSERT_NE(members.find("technic_file_KJSDSBGB.xml"), std::string::npos) << members;
    std::ifstream envelope(out / "plain" / "technic_file_KJSDSBGB.xml", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(envelope)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("<ywbw>"), std::string::npos);
    EXPECT_NE(text.find(wysbh), std::string::npos);
}

TEST_F(DeclareTest, ExportIntoAFolderWithoutTrailingSeparator) {
    // Path() ends in a separator but this target does not. If the program simply joined folder and
    // file name, the zip would land beside the folder and the count below would be 0.
    std::string target = dir.Path() + "usb";
    fs::create_directories(target);
    auto r = Run({"declare", "--export", target, "--month", "202610"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("介质申报文件导出成功，请尽快带至税局大厅完成申报。"), std::string::npos) << r.out;
    int zips = 0;
    for (const auto& e : fs::directory_iterator(target)) zips += e.path().extension() == ".zip";
    EXPECT_EQ(zips, 1);
    auto rec = Record("202610");
    EXPECT_EQ(rec["SBBZ"], 2);
    EXPECT_EQ(rec["SBZT"], 0);
}

TEST_F(DeclareTest, ARecordThatIsNotGeneratedIsRefusedBeforeAnythingIsSent) {
    StartAuthority();
    // SetUp generated 202610 alone, so this month has no record to declare.
    auto r = Run({"declare", "--month", "202609"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("没有可申报的申报表"), std::string::npos) << r.err;
    // Received declarations are stored below 6012, so a missing folder shows that none arrived.
    EXPECT_FALSE(fs::exists(fs::path(Store()) / "6012"));
}

}  // namespace
}  // namespace taxdecl
