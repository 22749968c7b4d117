// An accepted annual report amended end to end against the simulated
// authority: the amendment completed, declared and accepted with its new
// amounts, or voided by the authority's feedback with the accepted data
// back and a number the report never had.
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "host/base/f_BaseFuncs.h"
#include "host/net/f_Base64.h"
#include "tests/cli/cli_fixture.h"
#include "tests/e2e/authority_fixture.h"

namespace taxdecl {
namespace {

namespace fs = std::filesystem;

class AnnualAmendTest : public test::CliDataTest {
protected:
    void SetUp() override {
        auto r = Run({"init", "--sample", "40", "--year", "2025", "--seed", "3"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        for (int m = 1; m <= 12; ++m) {
            r = Run({"generate", "--month", "2025" + std::string(m < 10 ? "0" : "") + std::to_string(m)});
            ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        }
        r = Run({"annual", "prepare", "--year", "2025"});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        WriteFile("script.json", "{}");
        ASSERT_TRUE(authority.Start(dir.Path() + "store", dir.Path() + "authority.port",
                                    {"--script", dir.Path() + "script.json"}));
        ASSERT_EQ(Run({"config", "set", "authority.url", authority.Url()}).exitCode, 0);
        // Taxpayer 2 is just above the line; his report is declared and
        // accepted.
        ASSERT_EQ(Annual("declare").exitCode, 0);
        ASSERT_EQ(Annual("feedback").exitCode, 0);
        ASSERT_EQ(Report()["SBZT"], 2);
        accepted = Report();
        acceptedData = Data();
    }

    test::TProcessResult Annual(const std::string& what) {
        return Run({"annual", what, "--year", "2025", "--taxpayer", std::to_string(kTaxpayer)});
    }
    nlohmann::json Report() {
        auto r = Run({"--json", "annual", "list", "--year", "2025"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const auto doc = nlohmann::json::parse(r.out, nullptr, false);
        for (const auto& e : doc["reports"])
            if (e["NSRID"].get<int>() == kTaxpayer) return e;
        ADD_FAILURE() << r.out;
        return nlohmann::json();
    }
    // The taxpayer's amounts: the report row's and every item row's.
    std::string Data() {
        const std::string where = " WHERE NSRID = " + std::to_string(kTaxpayer);
        return Dump("SELECT JNSDE, SDEHJ, YNSE, YKJSE, YBSE, YTSE, BZ, JYDWNSRMC FROM GRSDS12WSBB" + where) +
               Dump("SELECT * FROM GRSDS12WSBMXB" + where + " ORDER BY NDSDXM");
    }
    nlohmann::json Verdict(const std::string& wysbh) {
        std::ifstream in(fs::path(dir.Path()) / "store" / "6012" / wysbh / "verdict.json");
        return nlohmann::json::parse(in, nullptr, false);
    }
    // The annual business file the authority received under a number.
    std::string BusinessFile(const std::string& wysbh) {
        std::ifstream in(fs::path(dir.Path()) / "store" / "6012" / wysbh / (wysbh + ".xml"), std::ios::binary);
        const std::string doc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The request travels as a CDATA section inside the body's own.
        const std::string open = "<ywbw><![CDATA[";
        const size_t start = doc.find(open);
        if (start == std::string::npos) return "";
        const size_t end = doc.find("]]", start + open.size());
        std::string zip;
        if (!host::Base64Decode(doc.substr(start + open.size(), end - start - open.size()), zip)) return "";
        const std::string path = dir.Path() + wysbh + ".zip";
        std::ofstream(path, std::ios::binary) << zip;
        std::string list;
        host::THostBaseFuncs base(host::TBaseFuncsSettings{});
        if (!base.ExtractZip(path, dir.Path() + wysbh, list)) return "";
        std::string member = list.substr(0, list.find_first_of("\r\n"));
        std::ifstream file(member, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }
    // Amends the accepted report: type 1, state 0, count 2, "…_1_02", the
    // accepted rows kept as generation 1.
    void Amend() {
        auto r = Annual("amend");
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        const auto now = Report();
        EXPECT_EQ(now["SBLX"], 1);
        EXPECT_EQ(now["SBZT"], 0);
        EXPECT_EQ(now["SBCS"], 2);
        const std::string number = accepted["WYSBH"];
        EXPECT_EQ(now["WYSBH"], number.substr(0, number.size() - 4) + "1_02");
        const std::string where = " WHERE NSRID = " + std::to_string(kTaxpayer);
        EXPECT_EQ(Dump("SELECT DISTINCT XZCS FROM GRSDS12WSBB_BAK" + where), "1\n");
        EXPECT_EQ(Dump("SELECT DISTINCT XZCS FROM GRSDS12WSBMXB_BAK" + where), "1\n");
        EXPECT_EQ(Dump("SELECT COUNT(*) FROM GRSDS12WSBMXB_BAK" + where),
                  Dump("SELECT COUNT(*) FROM GRSDS12WSBMXB" + where));
    }
    // Raises the wage item's domestic income by 1,000.00 through the import.
    void ImportRaise() {
        const std::string jnsde = Dump("SELECT printf('%.2f', JNSDE + 1000) FROM GRSDS12WSBMXB WHERE NSRID = " +
                                       std::to_string(kTaxpayer) + " AND NDSDXM = '01'");
        ASSERT_FALSE(jnsde.empty());
        raised = jnsde.substr(0, jnsde.size() - 1);
        auto r = Run({"annual", "import", "--year", "2025",
                      WriteFile("raise.csv", "NSRID,NDSDXM,JNSDE\n" + std::to_string(kTaxpayer) + ",01," + raised +
                                                 "\n")});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    }

    static constexpr int kTaxpayer = 2;
    test::TAuthorityProcess authority;
    nlohmann::json accepted;
    std::string acceptedData, raised;
};

TEST_F(AnnualAmendTest, AnAmendmentIsCompletedDeclaredAndAcceptedWithItsNewAmounts) {
    ASSERT_NO_FATAL_FAILURE(Amend());
    ASSERT_NO_FATAL_FAILURE(ImportRaise());
    const std::string amendedData = Data();
    ASSERT_NE(amendedData, acceptedData);
    EXPECT_EQ(Report()["SDEHJ"], "121000.01");

    auto r = Annual("declare");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string number = Report()["WYSBH"];
    EXPECT_EQ(Report()["SBZT"], 1);
    r = Annual("feedback");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const auto now = Report();
    EXPECT_EQ(now["SBZT"], 2);
    EXPECT_EQ(now["SBLX"], 1);
    EXPECT_EQ(now["SBCS"], 2);
    EXPECT_EQ(now["WYSBH"], number);
    EXPECT_EQ(Data(), amendedData);
    // The authority accepted an amendment carrying the new amounts.
    const auto verdict = Verdict(number);
    EXPECT_EQ(verdict["verdict"], "accepted") << verdict.dump();
    EXPECT_EQ(verdict["declaration_type"], 1);
    const std::string file = BusinessFile(number);
    EXPECT_NE(file.find("<gzxjJnsde>" + raised + "</gzxjJnsde>"), std::string::npos) << file.substr(0, 2000);
    EXPECT_NE(file.find("<allSdehj>121000.01</allSdehj>"), std::string::npos);
    // The accepted declaration's backup is still there.
    EXPECT_EQ(Dump("SELECT DISTINCT XZCS FROM GRSDS12WSBB_BAK WHERE NSRID = 2"), "1\n");
}

// The authority voids the declared amendment: the report is a first,
// undeclared declaration again with the accepted data (generation 1) and
// a number it has never had, although every run reads the same fixed
// clock.
TEST_F(AnnualAmendTest, AVoidInTheFeedbackRestoresTheAcceptedDataUnderAFreshNumber) {
    ASSERT_NO_FATAL_FAILURE(Amend());
    ASSERT_NO_FATAL_FAILURE(ImportRaise());
    ASSERT_EQ(Annual("declare").exitCode, 0);
    const std::string amended = Report()["WYSBH"];
    WriteFile("script.json", "{\"" + amended + "\": {\"sfcg\": 6}}");
    auto r = Annual("feedback");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("申报已作废"), std::string::npos) << r.out;
    const auto now = Report();
    EXPECT_EQ(now["SBZT"], 0);
    EXPECT_EQ(now["SBLX"], 0);
    EXPECT_EQ(now["SBCS"], 1);
    EXPECT_EQ(now["FKXX"], "申报已作废");
    const std::string fresh = now["WYSBH"];
    EXPECT_EQ(fresh.substr(fresh.size() - 5), "_0_01");
    EXPECT_NE(fresh, accepted["WYSBH"]);
    EXPECT_NE(fresh.substr(0, fresh.size() - 5), amended.substr(0, amended.size() - 5));
    EXPECT_EQ(Data(), acceptedData);
    EXPECT_EQ(now["SDEHJ"], accepted["SDEHJ"]);
    EXPECT_EQ(Dump("SELECT COUNT(*) FROM GRSDS12WSBB_BAK WHERE NSRID = 2"), "0\n");
    EXPECT_EQ(Dump("SELECT COUNT(*) FROM GRSDS12WSBMXB_BAK WHERE NSRID = 2"), "0\n");

    // Declared again under that number, it is a new declaration the
    // authority accepts.
    WriteFile("script.json", "{}");
    ASSERT_EQ(Annual("declare").exitCode, 0);
    ASSERT_EQ(Annual("feedback").exitCode, 0);
    EXPECT_EQ(Report()["SBZT"], 2);
    EXPECT_EQ(Verdict(fresh)["verdict"], "accepted");
}

}  // namespace
}  // namespace taxdecl
