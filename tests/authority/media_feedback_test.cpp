// taxauthd media-feedback: a media declaration package in, its declarations
// checked and stored, one feedback package out (enciphered with the bureau
// cipher, or plain).
#include <regex>

#include <gtest/gtest.h>

#include "host/base/f_Cipher.h"
#include "host/base/f_Zip.h"
#include "tests/authority/feedback_support.h"
#include "tests/cli/cli_fixture.h"
#include "tests/support/run_process.h"

namespace {

using namespace taxdecl;
using namespace taxdecl::test::authd;

// Must equal the key taxauthd uses when no --bureau-key-file is given, because the tests encipher
// with it and then run the command without that option.
const std::string kKey = "taxdecl-bureau-v1";

// The envelope of a media declaration: its head names the declaration and
// the agent.
std::string mediaEnvelope(const std::string& w, const TMembers& members, const std::string& agent = kAgent) {
    std::string e = envelope(w, members);
    // Inserts the two name and value pairs just before the head is closed. A media package has no
    // request head beside it, so the number and the agent have to travel in the envelope. Should
    // the closing tag be missing, replace throws on npos.
    e.replace(e.find("  </head>"), 0,
              "    <expand>        <name>jywysbh</name>        <value>" + w +
                  "</value>    </expand>    <expand>        <name>nsrsbh</name>        <value>" + agent +
                  "</value>    </expand>");
    return e;
}

// The standard report with a period added. Nothing else in the media package states one as params
// do for a network declaration, and this date is what makes the month 202610. totals overrides
// sums, for reports that are to be refused.
std::string reportWithPeriod(const TValues& totals = {}) {
    std::string r = report(kRows, totals);
    r.replace(r.find("<kjrs>"), 0, "<skssqq>2026-10-01</skssqq>");
    return r;
}

// The package as the declaring side makes it: per declaration the envelope
// zipped and enciphered as "<wysbh>00040.zip", all of them zipped.
// members: (member name, envelope bytes); a name without "00040.zip" is
// put in as it is, not enciphered; "<member>|<name>" names the envelope
// inside the member.
std::string mediaPackage(const std::string& dir, const std::vector<std::pair<std::string, std::string>>& members,
                         const std::string& key = kKey) {
    std::vector<std::string> files;
    int n = 0;
    for (const auto& [given, bytes] : members) {
        // Each member gets its own folder, m1, m2 and so on, because the envelopes inside usually
        // share one file name and would overwrite each other. Missing parent folders are created
        // as well.
        const std::string folder = dir + "m" + std::to_string(++n) + "/";
        std::filesystem::create_directories(folder);
        const size_t bar = given.find('|');
        // Without a bar, find gives npos and substr takes the whole text.
        // "A00040.zip|verdict.json" splits into the member A00040.zip and the inner name
        // verdict.json.
        const std::string name = given.substr(0, bar);
        const std::string inner = bar == std::string::npos ? "technic_file_KJSDSBGB.xml" : given.substr(bar + 1);
        std::string error;
        if (name.find("00040.zip") == std::string::npos) {
            std::ofstream(folder + name, std::ios::binary) << bytes;
        } else {
            std::ofstream(folder + inner, std::ios::binary) << bytes;
            // First zipped, then enciphered; the server has to undo the two steps in the opposite
            // order. EXPECT is used because the ASSERT macros cannot stand in a function that
            // returns a value.
            EXPECT_TRUE(host::ZipFiles({folder + inner}, folder + "inner.zip", host::TZipForm::Best, error)) << error;
            EXPECT_TRUE(host::BureauEncipherFile(folder + "inner.zip", folder + name, key, error)) << error;
        }
        files.push_back(folder + name);
    }
    // The package name is the same on every call, so two packages made in one test need different
    // folders.
    const std::string package = dir + "SQSB06_" + kAgent + "_20261115100000001.zip";
    std::string error;
    EXPECT_TRUE(host::ZipFiles(files, package, host::TZipForm::Business, error)) << error;
    return package;
}

// Runs the real program as its own process, so the tests see just what a caller sees: exit code,
// standard output and standard error.
test::TProcessResult mediaFeedback(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {TAXDECL_AUTHD_PATH, "media-feedback"};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::RunProcess(argv, {}, 60);
}

// The feedback package's zip bytes (deciphered first when it is enciphered).
std::string openFeedback(const std::string& path, const std::string& key = kKey) {
    // The ending of the name tells the two forms apart: 0005 is written with --plain and can be
    // read as it is, any other name is taken as enciphered.
    if (path.find("_0005.zip") != std::string::npos) return readFile(path);
    const std::string plain = path + ".plain";
    std::string error;
    EXPECT_TRUE(host::BureauDecipherFile(path, plain, key, error)) << error;
    std::string bytes = readFile(plain);
    // The deciphered copy lies next to the package in the output folder and is removed, so that a
    // later listing of that folder is not changed by it.
    std::filesystem::remove(plain);
    return bytes;
}

// Leaves of the first document in the declaration's feedback zip, which is sbfk: [0] is the
// number, [1] sfcg, [2] fkxx. The list is empty when the package has no file for the number.
std::vector<std::string> sbfkLeaves(const std::string& packageZip, const std::string& w) {
    for (const auto& [name, bytes] : unzipped(packageZip))
        if (name == "FK_" + w + ".zip") return leaves(unzipped(bytes).at(0).second);
    return {};
}

std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    // A folder that was never created counts as empty. The checks that nothing was written thus
    // hold whether or not the command made the folder.
    if (!std::filesystem::exists(dir)) return names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // A directory iterator has no defined order; sorting makes the lists comparable.
    std::sort(names.begin(), names.end());
    return names;
}

// Every test gets a new fixture object and with it its own folder. Store and Out are only paths
// below it; the fixture does not create them.
class MediaFeedbackTest : public ::testing::Test {
protected:
    std::string Store() const { return dir.Path() + "store"; }
    std::string Out() const { return dir.Path() + "out"; }
    nlohmann::json Verdict(const std::string& w) const {
        // With exceptions turned off, a missing or broken verdict gives a discarded value instead
        // of throwing from the parser.
        return nlohmann::json::parse(readFile(Store() + "/6012/" + w + "/verdict.json"), nullptr, false);
    }
    test::TTempDir dir;
};

// One good and one bad declaration travel in the same package. The bad one must not fail the run:
// the exit code is 0, both are stored and each has its own answer.
TEST_F(MediaFeedbackTest, ChecksStoresAndAnswersEveryDeclarationInAnEncipheredPackage) {
    const std::string ok = numberOf(1), bad = numberOf(2);
    const std::string okEnvelope = mediaEnvelope(ok, {{"TaxMLBd_BDA0610135.xml", reportWithPeriod()}});
    // The rows add up to a tax of 290.00, as the accepted declaration shows, so a stated total of
    // 1.00 must be refused and quoted in the reason.
    const std::string badEnvelope =
        mediaEnvelope(bad, {{"TaxMLBd_BDA0610135.xml", reportWithPeriod({{"hjYbtse", "1.00"}})}});
    const std::string package =
        mediaPackage(dir.Path(), {{ok + "00040.zip", okEnvelope}, {bad + "00040.zip", badEnvelope}});
    // A server's staging folder on the same store stays.
    std::filesystem::create_directories(Store() + "/.incoming/r-server");

    auto r = mediaFeedback({"--store", Store(), "--package", package, "--out", Out()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string path = r.out.substr(0, r.out.find('\n'));
    // Standard output holds the path of the feedback package and a line end, nothing more, so that
    // a script can take it over directly.
    EXPECT_EQ(r.out, path + "\n");
    EXPECT_TRUE(std::regex_match(std::filesystem::path(path).filename().string(),
                                 std::regex("FK_" + kAgent + "_\\d{17}_0001\\.zip")))
        << path;
    // The package is the only file left in the output folder; no intermediate file may remain
    // beside it.
    EXPECT_EQ(filesIn(Out()), std::vector<std::string>{std::filesystem::path(path).filename().string()});
    // The length is given explicitly because the mark ends in a zero byte, which a plain C string
    // would lose.
    EXPECT_EQ(readFile(path).substr(0, 6), std::string("TDBC1\0", 6));
    EXPECT_TRUE(std::filesystem::exists(Store() + "/.incoming/r-server"));

    const std::string zip = openFeedback(path);
    // The head file comes first, then the declarations in the order they had in the package, not
    // sorted by verdict.
    EXPECT_EQ(memberNames(unzipped(zip)),
              (std::vector<std::string>{"SB_HEAD.xml", "FK_" + ok + ".zip", "FK_" + bad + ".zip"}));
    for (const auto& [name, bytes] : unzipped(zip)) {
        if (name != "FK_" + ok + ".zip") continue;
        EXPECT_EQ(memberNames(unzipped(bytes)),
                  (std::vector<std::string>{"sbfk_" + ok + ".xml", "kkfk_" + ok + ".xml", "fkxx_" + ok + ".xml"}));
        // [2] is the fkxx document and [1] its sdyf leaf. The month 202610 comes from the period
        // that reportWithPeriod put into the report.
        EXPECT_EQ(leaves(unzipped(bytes)[2].second)[1], "taxML/fkxxbody/sdyf=202610");
    }
    EXPECT_EQ(sbfkLeaves(zip, ok)[1], "taxML/sbfkbody/sbfkmx/sfcg=1");
    EXPECT_EQ(sbfkLeaves(zip, bad)[1], "taxML/sbfkbody/sbfkmx/sfcg=0");
    EXPECT_NE(sbfkLeaves(zip, bad)[2].find("合计hjYbtse为1.00"), std::string::npos);

    // Stored as a network declaration would be, the envelope byte for byte.
    EXPECT_EQ(readFile(Store() + "/6012/" + ok + "/technic_file_KJSDSBGB.xml"), okEnvelope);
    nlohmann::json v = Verdict(ok);
    EXPECT_EQ(v["verdict"], "accepted");
    EXPECT_EQ(v["channel"], "media");
    EXPECT_EQ(v["nsrsbh"], kAgent);
    EXPECT_EQ(v["month"], "202610");
    EXPECT_EQ(v["tax_due"], "290.00");
    // The refused declaration is stored with its verdict as well, not only answered.
    EXPECT_EQ(Verdict(bad)["verdict"], "refused");
}

TEST_F(MediaFeedbackTest, PlainPackageWithAScriptAndAnotherKey) {
    const std::string w = numberOf(1);
    const std::string keyFile = dir.Path() + "key.txt";
    // The file ends in a line break while the package below is enciphered with the bare key, so
    // the command must drop the line end when it reads the key.
    std::ofstream(keyFile) << "site-key\n";
    const std::string script = dir.Path() + "script.json";
    std::ofstream(script) << "{\"*\": {\"sfcg\": 0, \"fkxx\": \"请补充资料\"}}";
    const std::string package =
        mediaPackage(dir.Path(), {{w + "00040.zip", mediaEnvelope(w, standardPackage())}}, "site-key");

    auto r = mediaFeedback({"--store", Store(), "--package", package, "--out", Out(), "--plain", "--script", script,
                            "--bureau-key-file", keyFile});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string path = r.out.substr(0, r.out.find('\n'));
    // --plain changes the ending from 0001 to 0005, and the file is then read below without
    // deciphering.
    EXPECT_TRUE(std::regex_search(path, std::regex("/FK_" + kAgent + "_\\d{17}_0005\\.zip$"))) << path;
    // The declaration itself is in order; sfcg 0 and the text come from the script, which works
    // here as it does for transaction 6022.
    EXPECT_EQ(sbfkLeaves(readFile(path), w)[1], "taxML/sbfkbody/sbfkmx/sfcg=0");
    EXPECT_EQ(sbfkLeaves(readFile(path), w)[2], "taxML/sbfkbody/sbfkmx/fkxx=请补充资料");

    // With the default key the package cannot be deciphered: the
    // declaration is refused under the number its name gives.
    const std::string w2 = numberOf(2);
    // A folder of its own, since the package name would otherwise be that of the first package.
    const std::string other =
        mediaPackage(dir.Path() + "b/", {{w2 + "00040.zip", mediaEnvelope(w2, standardPackage())}}, "site-key");
    r = mediaFeedback({"--store", Store(), "--package", other, "--out", Out()});
    // Still exit code 0: one member that cannot be opened is a refused declaration, not a failed
    // run. The answer is enciphered with the default key, which openFeedback uses here.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string second = r.out.substr(0, r.out.find('\n'));
    EXPECT_NE(sbfkLeaves(openFeedback(second), w2)[2].find("无法解密"), std::string::npos);
    EXPECT_EQ(Verdict(w2)["verdict"], "refused");
}

// The whole package is taken or none of it. Several cases put a good declaration first, so these
// fail if a member is stored before all the others have been looked at.
TEST_F(MediaFeedbackTest, APackageItCannotTakeInWritesAndStoresNothing) {
    const std::string w = numberOf(1);
    const std::string good = mediaEnvelope(w, standardPackage());
    const std::string script = dir.Path() + "bad.json";
    // A boolean is valid JSON but not an integer, so the script is readable and fails only on the
    // type of sfcg.
    std::ofstream(script) << "{\"*\": {\"sfcg\": true}}";
    const std::string emptyKey = dir.Path() + "empty.key";
    // Only a line break: once it is dropped no key is left, which must be an error and not a
    // silent fall back to the default key.
    std::ofstream(emptyKey) << "\n";
    std::ofstream(dir.Path() + "notzip.zip") << "not a zip";
    struct TCase {
        const char* what;
        std::vector<std::pair<std::string, std::string>> members;  // empty: the file notzip.zip
        std::vector<std::string> extra;
        const char* message;
    } cases[] = {
        {"not a zip", {}, {}, "无法解压"},
        {"a member that names no declaration", {{w + "00040.zip", good}, {"readme.txt", "hello"}}, {},
         "[readme.txt]无法识别申报流水号"},
        {"two agents",
         {{w + "00040.zip", good},
          {numberOf(2) + "00040.zip", mediaEnvelope(numberOf(2), standardPackage(), "91110000MA0000000Y")}},
         {},
         "多个扣缴义务人"},
        {"one declaration twice", {{w + "00040.zip", good}, {"copy00040.zip", good}}, {}, "申报流水号重复"},
        {"a malformed script", {{w + "00040.zip", good}}, {"--script", script}, "[*].sfcg：应为整数"},
        {"an empty key file", {{w + "00040.zip", good}}, {"--bureau-key-file", emptyKey}, "密钥文件为空"},
        {"an envelope named as the verdict", {{w + "00040.zip|verdict.json", good}}, {}, "文件名无效：verdict.json"},
        {"an agent number that is no file name", {{w + "00040.zip", mediaEnvelope(w, standardPackage(), "../x")}}, {},
         "纳税人识别号无效"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The cases have separate package folders but share the store and the output folder, so
        // anything one case leaves behind also shows up in the cases after it.
        const std::string folder = dir.Path() + "p" + std::to_string(++n) + "/";
        std::filesystem::create_directories(folder);
        const std::string package = c.members.empty() ? dir.Path() + "notzip.zip" : mediaPackage(folder, c.members);
        std::vector<std::string> args = {"--store", Store(), "--package", package, "--out", Out()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        auto r = mediaFeedback(args);
        EXPECT_EQ(r.exitCode, 1) << c.what;
        // No path may be printed on failure, since a caller would take it for a finished package.
        // The reason goes to standard error.
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(filesIn(Out()), std::vector<std::string>{}) << c.what;
        EXPECT_EQ(filesIn(Store() + "/6012"), std::vector<std::string>{}) << c.what;
    }
    EXPECT_EQ(mediaFeedback({"--store", Store(), "--package", dir.Path() + "missing.zip", "--out", Out()}).exitCode, 1);
    // A missing option is a usage error and gives 2, while a package that is named but cannot be
    // read gives 1.
    EXPECT_EQ(mediaFeedback({"--store", Store(), "--out", Out()}).exitCode, 2);
}

// Declarations exactly as taxdecl makes them.
class FeedbackOfARealDeclaration : public test::CliDataTest {
protected:
    // Both steps are needed before declaring: the sample data for the month, then the reports
    // generated from it. The fixed seed asks for the same sample in every run.
    void SetUp() override {
        ASSERT_EQ(Run({"init", "--sample", "12", "--month", "202610", "--seed", "5"}).exitCode, 0);
        ASSERT_EQ(Run({"generate", "--month", "202610"}).exitCode, 0);
    }
};

TEST_F(FeedbackOfARealDeclaration, NetworkDeclarationKeepsTheRecordsMonthCategoryAndTax) {
    TAuthd authd;
    // The port is known only once the server runs, so the address is configured after TAuthd has
    // been constructed.
    ASSERT_EQ(Run({"config", "set", "authority.url", "http://127.0.0.1:" + std::to_string(authd.Port())}).exitCode, 0);
    auto r = Run({"declare", "--month", "202610"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    auto records = nlohmann::json::parse(Run({"--json", "records", "--month", "202610"}).out, nullptr, false);
    // Guards records[0] below; a failed parse gives a discarded value, which is not an array and
    // stops the test here.
    ASSERT_TRUE(records.is_array() && !records.empty());
    const nlohmann::json record = records[0];
    const std::string w = record["WYSBH"];
    // The agent number starts at position 7 of the declaration number and ends before the next
    // underscore. With an underscore at 25 this takes 25 - 7 = 18 characters.
    const std::string agent = w.substr(7, w.find('_', 7) - 7);
    nlohmann::json v = verdictOf(authd, w);
    EXPECT_EQ(v["verdict"], "accepted") << v.dump();
    // The server works these values out of what it received, the record holds what the declaring
    // side noted. Comparing the two catches a disagreement that tests with made-up envelopes
    // cannot show.
    EXPECT_EQ(v["month"], record["SDYF"]);
    EXPECT_EQ(v["category"], record["BBLB"]);
    EXPECT_EQ(v["declaration_type"], record["SBLX"]);
    EXPECT_EQ(v["tax_due"], record["YKKJE"]);
    EXPECT_EQ(v["nsrsbh"], agent);

    TAnswer a = post(authd.Port(), "6022", feedbackHead({w}, agent), {{w + ".zip", requestDoc(agent)}});
    ASSERT_EQ(a.code, 0) << a.message;
    const auto members = unzipped(fileOf(a, "FK_" + w + ".zip"));
    // Three documents mean that the sample has tax to pay; without it there would be no debit and
    // members[1] would be the summary.
    ASSERT_EQ(members.size(), 3u);
    // The fourth leaf of the debit document is ykkhj, which must carry the amount from the record
    // in the same spelling.
    EXPECT_EQ(leaves(members[1].second)[3], "taxML/kkfkbody/kkfkmx/ykkhj=" + record["YKKJE"].get<std::string>());
}

TEST_F(FeedbackOfARealDeclaration, MediaDeclarationKeepsTheRecordsMonthCategoryAndTax) {
    const std::string media = dir.Path() + "media";
    ASSERT_EQ(Run({"config", "set", "media.dir", media}).exitCode, 0);
    auto r = Run({"declare", "--media", "--month", "202610"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    auto records = nlohmann::json::parse(Run({"--json", "records", "--month", "202610"}).out, nullptr, false);
    ASSERT_TRUE(records.is_array() && !records.empty());
    const nlohmann::json record = records[0];
    const std::string w = record["WYSBH"];
    const std::vector<std::string> packages = filesIn(media);
    // All declarations of the month go into one package, and packages[0] below relies on there
    // being one.
    ASSERT_EQ(packages.size(), 1u);

    // No key file is given: the package made by taxdecl has to open with the default key of
    // taxauthd, so both programs must agree on it.
    r = mediaFeedback({"--store", dir.Path() + "store", "--package", media + "/" + packages[0], "--out",
                       dir.Path() + "out"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto v = nlohmann::json::parse(readFile(dir.Path() + "store/6012/" + w + "/verdict.json"), nullptr, false);
    EXPECT_EQ(v["verdict"], "accepted") << v.dump();
    EXPECT_EQ(v["month"], "202610");
    EXPECT_EQ(v["category"], record["BBLB"]);
    EXPECT_EQ(v["declaration_type"], record["SBLX"]);
    EXPECT_EQ(v["tax_due"], record["YKKJE"]);
    // Without a request head the agent can be learned only from the package; it has to be the one
    // contained in the declaration number.
    EXPECT_EQ(v["nsrsbh"], w.substr(7, w.find('_', 7) - 7));
    const std::string zip = openFeedback(r.out.substr(0, r.out.find('\n')));
    EXPECT_EQ(sbfkLeaves(zip, w)[0], "taxML/sbfkbody/sbfkmx/jywysbh=" + w);
    // sfcg 1 means accepted with tax to pay; an accepted declaration without tax would have 3.
    EXPECT_EQ(sbfkLeaves(zip, w)[1], "taxML/sbfkbody/sbfkmx/sfcg=1");
}

}  // namespace
