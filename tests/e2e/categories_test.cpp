// Restricted-share and specific-industry declarations from import (or the
// sample) to the simulated tax authority, alone and together with the
// withholding report of the same month.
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

// Takes restricted-share (SB0636) and specific-industry (SB0611) data through import or sample,
// generate and declare, and compares the local record with what the simulated authority stored.
// Generate has to come before declare, and StartAuthority before any declare, since it writes the
// address the command uses. Record reads the local side; its WYSBH then names the folder that
// Verdict and Members open in the authority's store. The later tests cover months with several
// categories, registration of a taxpayer, and BIMS mode, where one generate handles the whole
// month.
class CategoriesTest : public test::CliDataTest {
protected:
    void StartAuthority() {
        ASSERT_TRUE(authority.Start(dir.Path() + "store", dir.Path() + "authority.port"));
        ASSERT_EQ(Run({"config", "set", "authority.url", authority.Url()}).exitCode, 0);
    }
    // Returns a null value when the month has no record of the category; tests compare with an
    // empty json to assert that a record is absent.
    nlohmann::json Record(const std::string& month, const std::string& bblb) {
        auto r = Run({"--json", "records", "--month", month});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        for (const auto& e : nlohmann::json::parse(r.out, nullptr, false))
            if (e["BBLB"] == bblb) return e;
        return nlohmann::json();
    }
    // The authority files each declaration under its number, so WYSBH from Record leads straight
    // to the verdict.
    nlohmann::json Verdict(const std::string& wysbh) {
        std::ifstream in(fs::path(dir.Path()) / "store" / "6012" / wysbh / "verdict.json");
        return nlohmann::json::parse(in, nullptr, false);
    }
    // The business files of a declaration as the authority stored it.
    std::string Members(const std::string& wysbh) {
        std::ifstream in(fs::path(dir.Path()) / "store" / "6012" / wysbh / (wysbh + ".xml"), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t at = text.find("<ywbw><![CDATA[");
        if (at == std::string::npos) return "";
        // Skips the marker itself, which is 15 characters: 6 for the tag and 9 for the CDATA
        // opening.
        at += 15;
        std::string zip;
        // Base64 text contains no closing bracket, so the first one after the start marks the end
        // of the data.
        if (!host::Base64Decode(text.substr(at, text.find(']', at) - at), zip)) return "";
        const std::string path = dir.Path() + wysbh + ".zip";
        // The temporary stream is closed at the end of this statement, so the archive is complete
        // on disk before it is opened below.
        std::ofstream(path, std::ios::binary) << zip;
        std::string list;
        host::THostBaseFuncs base(host::TBaseFuncsSettings{});
        // Unpacks into a folder named after the number and returns the list of names. The files
        // stay there, and the registration test reads one of them afterwards. An empty string
        // stands for a failure at any step.
        return base.ExtractZip(path, dir.Path() + wysbh, list) ? list : "";
    }
    // Binary mode keeps the line ends exactly as the test wrote them, and the file is closed
    // before the next command reads it.
    void WriteCsv(const std::string& name, const std::string& text) {
        std::ofstream(dir.Path() + name, std::ios::binary) << text;
    }

    test::TAuthorityProcess authority;
};

// One category with the init flag that adds its sample rows and the file names its package must
// contain.
struct TCategoryCase {
    const char* bblb;
    const char* sampleFlag;
    std::vector<const char*> members;
};

// Adds GetParam to the shared fixture, so the parameterised test uses the same helpers as the
// plain ones.
class CategoryDeclaration : public CategoriesTest, public ::testing::WithParamInterface<TCategoryCase> {};

TEST_P(CategoryDeclaration, SampleMonthIsGeneratedDeclaredAndAccepted) {
    const TCategoryCase& c = GetParam();
    // The flag from the case is followed by 4, so both categories get a sample of the same size.
    auto r = Run({"init", "--sample", "12", "--month", "202610", "--seed", "5", c.sampleFlag, "4"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = Run({"generate", "--month", "202610", "--category", c.bblb});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    StartAuthority();
    r = Run({"declare", "--month", "202610", "--category", c.bblb});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    auto rec = Record("202610", c.bblb);
    // A delivered and accepted declaration leaves SBBZ at 2 and SBZT at 5; a record that is
    // generated but not sent has SBBZ 1.
    EXPECT_EQ(rec["SBBZ"], 2);
    EXPECT_EQ(rec["SBZT"], 5);
    // The withholding report of the month stays as it was.
    EXPECT_EQ(Record("202610", "SB0603"), nlohmann::json());
    const std::string wysbh = rec["WYSBH"];
    auto verdict = Verdict(wysbh);
    EXPECT_EQ(verdict["verdict"], "accepted") << verdict.dump();
    EXPECT_EQ(verdict["month"], "202610");
    EXPECT_EQ(verdict["category"], c.bblb);
    const std::string members = Members(wysbh);
    // Looks for each name in the list, so extra files or another order do not fail the test.
    for (const char* m : c.members) EXPECT_NE(members.find(m), std::string::npos) << m << " in " << members;
}

// The last argument names each instance after its category code, which is unique and purely
// alphanumeric, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Categories, CategoryDeclaration,
                         ::testing::Values(TCategoryCase{"SB0636",
                                                         "--restricted",
                                                         {"TaxMLBd_BDA0610137.xml", "TaxML_I_GS_SB_010_Request.xml"}},
                                           // The sample's foreign person needs registration.
                                           TCategoryCase{"SB0611",
                                                         "--industry",
                                                         {"TaxMLBd_BDA0610355.xml", "TaxMLBd_tdhyndsbfjxxcj_v1.0.xml",
                                                          "TaxML_I_GS_SB_010_Request.xml", "TaxMLBd_BDA0610416.xml",
                                                          "TaxMLBd_BDA0610800.xml"}}),
                         [](const ::testing::TestParamInfo<TCategoryCase>& i) { return std::string(i.param.bblb); });

TEST_F(CategoriesTest, ImportedRowsAreDeclared) {
    ASSERT_EQ(Run({"init", "--sample", "5", "--month", "202610", "--seed", "5"}).exitCode, 0);
    // Both rows belong to taxpayer 1 but to different shares. In the first, 12500 less 1030.5 is
    // 11469.5, and 20% of that is 2293.9; in the second, 8000 less 10 is 7990, giving 1598. Names
    // with an ampersand and angle brackets test the way into the package.
    WriteCsv("xsg.csv",
             "NSRID,SL,SRE,YZSFHJ,YNSSDE,SJYNSE,ZQZH,GPDM,GPMC,MGJSJG,ZRGS,XSGYZ,HLSF\n"
             "1,20,12500,1030.5,11469.5,2293.9,A&001,600001,示例<股份>,12.5,1000,1000,30.5\n"
             "1,20,8000,10,7990,1598,B002,000002,另一股份,8,1000,0,10\n");
    auto r = Run({"import", "--month", "202610", "--category", "SB0636", dir.Path() + "xsg.csv"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    ASSERT_EQ(Run({"generate", "--month", "202610", "--category", "SB0636"}).exitCode, 0);
    StartAuthority();
    r = Run({"declare", "--month", "202610", "--category", "SB0636"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    auto rec = Record("202610", "SB0636");
    EXPECT_EQ(rec["SBBZ"], 2);
    EXPECT_EQ(rec["SBZT"], 5);
    auto verdict = Verdict(rec["WYSBH"]);
    EXPECT_EQ(verdict["verdict"], "accepted") << verdict.dump();
    // The sum of both rows, 2293.90 and 1598.00, so neither may be dropped or merged away.
    EXPECT_EQ(verdict["tax_due"], "3891.90");
}

TEST_F(CategoriesTest, ABadFileIsRefusedWithItsLines) {
    ASSERT_EQ(Run({"init", "--sample", "5", "--month", "202610", "--seed", "5"}).exitCode, 0);
    WriteCsv("tdhy.csv", "NSRID,SL,SRE\n1,10,120000\n99,10,1000\n2,10,-5\n");
    auto r = Run({"import", "--month", "202610", "--category", "SB0611", dir.Path() + "tdhy.csv"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("第3行: 纳税人[99]不存在"), std::string::npos) << r.err;
    // Both faults are expected from one run: the import goes on checking after the first bad line.
    EXPECT_NE(r.err.find("第4行: [SRE]不能为负数"), std::string::npos) << r.err;
    // The row for taxpayer 1 is valid, yet it is not stored either; a file is taken whole or not
    // at all.
    EXPECT_EQ(Dump("SELECT COUNT(*) FROM TSHYGZXJB"), "0\n");
}

TEST_F(CategoriesTest, ARateOf100StopsTheDeclarationAndUnlocksTheRecord) {
    ASSERT_EQ(Run({"init", "--sample", "5", "--month", "202610", "--seed", "5"}).exitCode, 0);
    // The second row, with a rate of 100, passes import and generate; declare is the step that
    // stops on it.
    WriteCsv("xsg.csv", "NSRID,SL,SRE,YNSSDE,SJYNSE\n1,20,1000,1000,200\n2,100,1000,1000,1000\n");
    ASSERT_EQ(Run({"import", "--month", "202610", "--category", "SB0636", dir.Path() + "xsg.csv"}).exitCode, 0);
    ASSERT_EQ(Run({"generate", "--month", "202610", "--category", "SB0636"}).exitCode, 0);
    StartAuthority();
    auto r = Run({"declare", "--month", "202610", "--category", "SB0636"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.err.find("税率为100%的异常数据"), std::string::npos) << r.err;
    auto rec = Record("202610", "SB0636");
    // The record is back in its generated state, so it can be corrected and declared again.
    EXPECT_EQ(rec["SBBZ"], 1);
    EXPECT_FALSE(fs::exists(dir.Path() + "work/TaxMLBd_BDA0610137.xml"));
    // The missing folder shows that the authority received no declaration at all.
    EXPECT_FALSE(fs::exists(dir.Path() + "store/6012"));
}

TEST_F(CategoriesTest, AMonthOfAllThreeCategoriesIsThreeAcceptedPackages) {
    auto r =
        Run({"init", "--sample", "12", "--month", "202610", "--seed", "5", "--restricted", "3", "--industry", "4"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* bblb : {"SB0603", "SB0636", "SB0611"})
        ASSERT_EQ(Run({"generate", "--month", "202610", "--category", bblb}).exitCode, 0) << bblb;
    StartAuthority();
    // Without a category the command declares each record of the month, one package apiece.
    r = Run({"declare", "--month", "202610"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const char* bblb : {"SB0603", "SB0636", "SB0611"}) {
        auto rec = Record("202610", bblb);
        EXPECT_EQ(rec["SBBZ"], 2) << bblb;
        EXPECT_EQ(rec["SBZT"], 5) << bblb;
        EXPECT_EQ(Verdict(rec["WYSBH"])["verdict"], "accepted") << bblb;
    }
}

// A taxpayer with specific-industry wages only, who needs registration,
// is registered by the specific-industry package of a run that declares
// the withholding report first.
TEST_F(CategoriesTest, ATaxpayerOnlyInTheSecondPackageIsRegisteredByIt) {
    ASSERT_EQ(Run({"init", "--sample", "6", "--month", "202610", "--seed", "5"}).exitCode, 0);
    // The new person has no NSRID known to the test, so the wage file further down identifies him
    // by document type and number instead.
    WriteCsv("nsr.csv", "XM,ZZLX,ZZHM,GJ,SFGY\n周特,201,110101198001011232,156,0\n");
    auto r = Run({"import", "--taxpayers", dir.Path() + "nsr.csv"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // Clears the flag for everyone else, so the new person alone needs registration and the
    // withholding package has nobody to register.
    Dump("UPDATE NSRJCXXZB SET DJBZ = CASE XM WHEN '周特' THEN 1 ELSE 0 END");
    WriteCsv("tdhy.csv",
             "ZZLX,ZZHM,SL,SRE,FYKCBZ,YNSSDE,YNSE,SJYNSE\n201,110101198001011232,3,90000,60000,30000,900,900\n");
    r = Run({"import", "--month", "202610", "--category", "SB0611", dir.Path() + "tdhy.csv"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const char* bblb : {"SB0603", "SB0611"})
        ASSERT_EQ(Run({"generate", "--month", "202610", "--category", bblb}).exitCode, 0) << bblb;
    StartAuthority();
    r = Run({"declare", "--month", "202610"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string wysbh = Record("202610", "SB0611")["WYSBH"];
    // This call also unpacks the archive, so it must come before the form is opened below.
    ASSERT_NE(Members(wysbh).find("TaxMLBd_BDA0610416.xml"), std::string::npos);
    std::ifstream in(dir.Path() + wysbh + "/TaxMLBd_BDA0610416.xml", std::ios::binary);
    std::string form((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(form.find("<sfzjhm>110101198001011232</sfzjhm>"), std::string::npos) << form;
    // The taxpayer must carry the number of the specific-industry package, not that of the
    // withholding package sent before it.
    EXPECT_EQ(Dump("SELECT DJWYSBH FROM NSRJCXXZB WHERE XM = '周特'"), wysbh + "\n");
    for (const char* bblb : {"SB0603", "SB0611"})
        EXPECT_EQ(Verdict(Record("202610", bblb)["WYSBH"])["verdict"], "accepted") << bblb;
}

// BIMS mode: the withholding-report record stands for its month; one
// generate makes all three records, and an edit of a restricted-share row
// makes the month generatable again.
TEST_F(CategoriesTest, BimsModeGeneratesTheMonthsThreeRecordsAndFollowsEdits) {
    auto r =
        Run({"init", "--sample", "12", "--month", "202610", "--seed", "5", "--restricted", "3", "--industry", "4"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(Run({"config", "set", "BIMSMode", "1"}).exitCode, 0);
    // The order in which the records become generated.
    ASSERT_EQ(Dump("CREATE TABLE GENERATED_ORDER (ID INTEGER PRIMARY KEY, BBLB TEXT)"), "");
    // Fires when a record changes to SBBZ 1 from another value. The growing ID then gives the
    // order of generation, which the final states alone could not show.
    ASSERT_EQ(Dump("CREATE TRIGGER GENERATED_AT AFTER UPDATE OF SBBZ ON SBZB WHEN NEW.SBBZ = 1 AND OLD.SBBZ <> 1 "
                   "BEGIN INSERT INTO GENERATED_ORDER (BBLB) VALUES (NEW.BBLB); END"),
              "");
    r = Run({"generate", "--month", "202610"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const char* bblb : {"SB0603", "SB0636", "SB0611"}) EXPECT_EQ(Record("202610", bblb)["ZTZT"], 3) << bblb;
    // The withholding record comes last: it stands for the month, so the other two must be ready
    // before it.
    EXPECT_EQ(Dump("SELECT BBLB FROM GENERATED_ORDER ORDER BY ID"), "SB0636\nSB0611\nSB0603\n");
    // With nothing edited since, a second generate is refused; this is the baseline for the edit
    // below.
    auto again = Run({"generate", "--month", "202610"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("2003011"), std::string::npos) << again.err;

    // Changes the table directly, without an edit command, and the month's record must still drop
    // from 3 to 1.
    Dump("UPDATE XSGZRSDB SET SRE = SRE + 1 WHERE NSRID = 1");
    EXPECT_EQ(Record("202610", "SB0603")["ZTZT"], 1);
    r = Run({"generate", "--month", "202610"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // All three records return to 3, so the refusal seen earlier no longer applies after an edit.
    for (const char* bblb : {"SB0603", "SB0636", "SB0611"}) EXPECT_EQ(Record("202610", bblb)["ZTZT"], 3) << bblb;
}

// A BIMS run whose withholding step fails keeps the records an earlier
// step generated, and the month's record with them.
TEST_F(CategoriesTest, AFailedBimsRunKeepsWhatAnEarlierStepGenerated) {
    auto r = Run({"init", "--sample", "12", "--month", "202610", "--seed", "5", "--restricted", "3"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(Run({"config", "set", "BIMSMode", "1"}).exitCode, 0);
    // A wage row of a taxpayer without restricted shares loses its person.
    Dump("UPDATE NSRJCXXZB SET ZZHM = '' WHERE NSRID = 12");
    // The run as a whole fails, although its restricted-share step has already succeeded.
    r = Run({"generate", "--month", "202610"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(Record("202610", "SB0636")["ZTZT"], 3);
    EXPECT_NE(Record("202610", "SB0603"), nlohmann::json());
}

TEST_F(CategoriesTest, GenerateOfAMonthWithoutRowsSaysTheRecordWasRemoved) {
    ASSERT_EQ(Run({"init", "--sample", "5", "--month", "202610", "--seed", "5"}).exitCode, 0);
    auto r = Run({"generate", "--month", "202610", "--category", "SB0611"});
    // Having no rows is not an error, so the exit code is 0 and the message has to tell the user
    // what happened.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("申报记录已删除"), std::string::npos) << r.out;
    // The usual success text must be absent, since it would suggest that a record exists.
    EXPECT_EQ(r.out.find("生成申报数据成功"), std::string::npos) << r.out;
    EXPECT_EQ(Record("202610", "SB0611"), nlohmann::json());
}

}  // namespace
}  // namespace taxdecl
