// taxauthd as a whole: started on an ephemeral loopback port, sent requests
// built here, its answers and its store checked.
#include <fcntl.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "host/net/f_Http.h"
#include "tests/authority/authd_support.h"
#include "tests/support/run_process.h"
#include "tests/support/sanitizer.h"
#include "tests/support/test_host.h"

// Most tests start a daemon through TAuthd, post a declaration to it and compare the answer's
// code, the verdict and the files in the store; bad command lines go through RunProcess, since
// there the start itself must fail. Code 0 means only that a declaration was received: whether it
// was accepted or refused stands in verdict.json, under the transaction and the declaration
// number. The tables whose cases are stored share one daemon, so they give each case a number of
// its own.
extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using namespace taxdecl::test::authd;

// ---- tests -------------------------------------------------------------

TEST(TaxAuthd, ReportsItsPortAndStoresAnAcceptedDeclarationByteForByte) {
    TAuthd authd;
    ASSERT_GT(authd.Port(), 0);
    // The whole output is compared, so the daemon may print nothing but this one line before the
    // test reads it.
    EXPECT_EQ(authd.Output(), "listening on 127.0.0.1:" + std::to_string(authd.Port()) + "\n");

    const std::string env = envelope("W0001", standardPackage());
    TAnswer a = declare(authd, "W0001", env);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.code, 0) << a.message;

    EXPECT_EQ(readFile(authd.Store() + "/6012/W0001/W0001.xml"), env);
    // The complete tree is compared in order. .incoming remains as a folder but must hold nothing
    // once the declaration has moved to its final place.
    EXPECT_EQ(storedEntries(authd),
              (std::vector<std::string>{".incoming", "6012", "6012/W0001", "6012/W0001/W0001.xml",
                                        "6012/W0001/verdict.json"}));
    nlohmann::json v = verdictOf(authd, "W0001");
    ASSERT_TRUE(v.is_object());
    // Comparing the full key set makes the test fail on an added field as well as on a missing
    // one; sorting keeps it independent of the order of iteration.
    std::vector<std::string> keys;
    for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"category", "channel", "channel_id", "declaration_type", "month",
                                              "nsrsbh", "reasons", "received", "tax_due", "tran_id", "verdict",
                                              "wysbh"}));
    EXPECT_EQ(v["tran_id"], "6012");
    EXPECT_EQ(v["wysbh"], "W0001");
    EXPECT_EQ(v["verdict"], "accepted") << v.dump();
    EXPECT_EQ(v["reasons"], nlohmann::json::array());
    EXPECT_TRUE(std::regex_match(v["received"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    // What feedback answers with: the head's agent, channel and period,
    // the request's declaration type and the report's tax to pay.
    EXPECT_EQ(v["nsrsbh"], "91330000MA0000000X");
    EXPECT_EQ(v["month"], "202611");
    EXPECT_EQ(v["category"], "SB0603");
    EXPECT_EQ(v["declaration_type"], 0);
    // The amount is text with two decimals, not a JSON number, so 290 or 290.0 would fail here.
    EXPECT_EQ(v["tax_due"], "290.00");
    EXPECT_EQ(v["channel"], "network");
    EXPECT_EQ(v["channel_id"], "TAXDECL");
}

TEST(TaxAuthd, AcceptsTheFormsOfAGoodPackage) {
    // The four bytes in NSRMC are not valid UTF-8, so this file is well-formed only for a reader
    // that follows the encoding named in its declaration.
    const std::string gbk = "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<DZSBB><NSRMC>\xd6\xd0\xce\xc4</NSRMC></DZSBB>";
    // A package that must be accepted, with a label for failure messages. In the real number case
    // the rows give 1000.5 + 499.5 = 1500 and the total reads 1.5e+3, so the sums have to be
    // compared as numbers and not as text.
    struct TCase {
        const char* what;
        TMembers members;
    } cases[] = {
        {"standard report with side files", standardPackage()},
        {"extended report: only direct children of rows and totals count",
         {{"TaxMLBd_BDA0619908.xml", report(kRows, {}, true)}}},
        {"totals in a real number's text form",
         {{"TaxMLBd_BDA0610135.xml", report({{{"sre", "1000.5"}}, {{"sre", "499.5"}}}, {{"hjSre", "1.5e+3"}})}}},
        {"every side file with its type, one without an XML declaration",
         {{"I_SHGS_SB_099.xml", "<taxML xsi:type=\"cshgzRequest\" xmlns:xsi=\"" + kXsiNs +
                                    "\"><cshgzList></cshgzList></taxML>"},
          {"TaxMLBd_BDA0610800.xml", taxml("syjkbxYwbw")},
          {"TaxMLBd_I_DKDJ_BSYXX_Request_v1.0.xml", taxml("bsyxxYwbw")},
          {"TaxMLBd_zrrxxdjbkjcj_v1.0.xml", taxml("zrrxxdjbkjFjxxcjYwbw")},
          {"TaxML_I_DKDJ_ZRRXX_Request.xml", taxml("zrrxxrequest")},
          {"TaxMLBd_BDA0610752.xml", taxml("grsdsjmssxbgbYwbw")}}},
        {"GBK document and a file of unknown name, checked to be well-formed",
         {{"SB_0601_91330000MA0000000X.XML", gbk}, {"readme.xml", "<note/>"}}},
    };
    TAuthd authd;
    int n = 0;
    for (const auto& c : cases) {
        // The number goes into both the request and the envelope, because a declaration whose two
        // numbers differ is refused.
        const std::string wysbh = "A" + std::to_string(++n);
        TAnswer a = declare(authd, wysbh, envelope(wysbh, c.members));
        EXPECT_EQ(a.code, 0) << c.what;
        nlohmann::json v = verdictOf(authd, wysbh);
        EXPECT_EQ(v["verdict"], "accepted") << c.what << ": " << v.dump();
    }
}

TEST(TaxAuthd, RefusesWhatIsNotADeclarationAndSaysWhy) {
    // Adds one file to an otherwise good package, so that a refusal can only come from the added
    // file.
    auto withReport = [](const std::string& name, const std::string& bytes) {
        TMembers m = standardPackage();
        m.emplace_back(name, bytes);
        return m;
    };
    // The rows' sre adds up to 18000.50, so this total is short by 0.01, the smallest difference
    // two decimals can show; a check with any tolerance of that size would let it pass.
    TValues offByOneFen = {{"hjSre", "18000.49"}};
    // reason is only a fragment of the expected text, and the verdict may hold more around it or
    // beside it.
    struct TCase {
        const char* what;
        std::string envelope;  // "%W" is replaced by the declaration number
        const char* reason;
    } cases[] = {
        {"not XML", "this is not a declaration", "不是可接收的XML文档"},
        {"DOCTYPE in the envelope",
         "<?xml version=\"1.0\"?><!DOCTYPE service [<!ENTITY e \"x\">]><service><head/><body>&e;</body></service>",
         "DOCTYPE"},
        {"root is not service", "<other><head/><body/></other>", "应为service"},
        {"no body", "<service><head/></service>", "缺少body"},
        {"body holds no request", "<service><head/><body></body></service>", "body中没有请求报文"},
        {"request not well-formed", envelopeWithBody("<taxML><ywbw>"), "body中的请求报文不可接收"},
        {"request of another type",
         envelopeWithBody("<taxML xsi:type=\"other\" xmlns:xsi=\"" + kXsiNs + "\"><ywbw>QUJD</ywbw></taxML>"),
         "应为[sbxxbcrequest]"},
        {"no ywbw",
         envelopeWithBody("<taxML xsi:type=\"sbxxbcrequest\" xmlns:xsi=\"" + kXsiNs + "\"><jywysbh>%W</jywysbh></taxML>"),
         "缺少ywbw"},
        {"bad Base64", envelopeWithBody(requestDocument("%W", "@@not*base64@@")), "Base64"},
        {"Base64 of something that is not a zip", envelopeWithBody(requestDocument("%W", base64("hello, world"))),
         "不是有效的zip文件"},
        {"jywysbh of another declaration", envelope("OTHER", standardPackage()), "与申报流水号"},
        {"member of the wrong type",
         envelope("%W", withReport("TaxMLBd_BDA0610752.xml", taxml("zrrxxrequest"))), "应为[grsdsjmssxbgbYwbw]"},
        {"known member whose root is not taxML",
         envelope("%W", {{"TaxML_I_GS_SB_010_Request.xml", "<sbbyzxx/>"}}), "应为taxML"},
        {"totals that do not add up", envelope("%W", {{"TaxMLBd_BDA0610135.xml", report(kRows, offByOneFen)}}),
         "合计hjSre为18000.49，明细sre之和为18000.50"},
        {"a total left out", envelope("%W", {{"TaxMLBd_BDA0610135.xml", report(kRows, {{"hjYbtse", ""}})}}),
         "缺少合计hjYbtse"},
        {"an amount that is not a number",
         envelope("%W", {{"TaxMLBd_BDA0610135.xml", report({{{"ynse", "12,00"}}}, {{"hjYnse", "12.00"}})}}),
         "不是金额"},
        {"member not well-formed", envelope("%W", withReport("notes.xml", "<a><b></a>")), "业务报文[notes.xml]"},
        {"member with a DOCTYPE",
         envelope("%W", {{"readme.xml", "<?xml version=\"1.0\"?><!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a/>"}}),
         "DOCTYPE"},
        {"member with an undeclared entity", envelope("%W", {{"readme.xml", "<a>&xxe;</a>"}}), "业务报文[readme.xml]"},
        {"member name with a folder", envelope("%W", {{"../up.xml", "<a/>"}}), "文件名无效"},
    };
    TAuthd authd;
    int n = 0;
    for (const auto& c : cases) {
        const std::string wysbh = "R" + std::to_string(++n);
        // Puts the case's own number into the envelope. The packed zip cannot be changed by this,
        // since the Base64 alphabet has no percent sign.
        std::string env = std::regex_replace(c.envelope, std::regex("%W"), wysbh);
        TAnswer a = declare(authd, wysbh, env);
        EXPECT_EQ(a.code, 0) << c.what << ": a refused declaration is still received";
        nlohmann::json v = verdictOf(authd, wysbh);
        ASSERT_TRUE(v.is_object()) << c.what;
        EXPECT_EQ(v["verdict"], "refused") << c.what;
        // dump() leaves Chinese text as it is unless told to escape it, so the fragment can be
        // searched for in the whole list at once.
        EXPECT_NE(v["reasons"].dump().find(c.reason), std::string::npos) << c.what << ": " << v["reasons"].dump();
        // Even an envelope that is not XML at all is kept byte for byte next to its verdict.
        EXPECT_EQ(readFile(authd.Store() + "/6012/" + wysbh + "/" + wysbh + ".xml"), env) << c.what;
    }
}

// Here the names that would become paths, or the head itself, are unusable. Such a request gets an
// error code and leaves no folder or verdict, unlike a refused declaration, which is stored.
TEST(TaxAuthd, RequestsItCannotTakeInAnswer9999AndStoreNothing) {
    const std::string env = envelope("W1", standardPackage());
    struct TCase {
        const char* what;
        nlohmann::json head;
        // The NUL case passes the length 7 explicitly, because a string built from the bare
        // literal would end at the NUL and become the harmless name W1.
        std::string fileName;
    } cases[] = {
        {"file name climbing up", headOf("W1"), "../W1.xml"},
        {"file name with a folder", headOf("W1"), "sub/W1.xml"},
        {"file name with a backslash", headOf("W1"), "..\\W1.xml"},
        {"hidden file name", headOf("W1"), ".W1.xml"},
        {"file name of the verdict", headOf("W1"), "verdict.json"},
        {"file name with NUL", headOf("W1"), std::string("W1\0.xml", 7)},
        {"wysbh climbing up", headOf(".."), "W1.xml"},
        {"wysbh with a folder", headOf("../../etc"), "W1.xml"},
        {"wysbh with a slash", headOf("a/b"), "W1.xml"},
        {"empty wysbh", headOf(""), "W1.xml"},
        {"tran_id of another transaction", headOf("W1", "6022"), "W1.xml"},
        {"head that is not an object", nlohmann::json::array({1, 2}), "W1.xml"},
    };
    TAuthd authd;
    for (const auto& c : cases) {
        // Every case is posted as transaction 6012, so the head that names 6022 contradicts the
        // request that carries it.
        TAnswer a = post(authd.Port(), "6012", c.head, {{c.fileName, env}});
        // Failures travel in the answer's code; the HTTP status stays 200 for them too.
        EXPECT_EQ(a.status, 200) << c.what;
        EXPECT_EQ(a.code, 9999) << c.what << ": " << a.message;
    }
    EXPECT_EQ(storedEntries(authd), std::vector<std::string>{".incoming"});
    // The list above covers only the inside of the store. This looks one folder higher, where
    // ../W1.xml would land if it were resolved against the store itself.
    EXPECT_FALSE(fs::exists(fs::path(authd.Store()).parent_path() / "W1.xml"));
}

TEST(TaxAuthd, AnOversizeRequestIsRefusedAndTheServerGoesOn) {
    TAuthd authd({"--max-request-mb", "1"});
    // 1536 KiB is half as much again as the 1 MB limit, so the request is too large whichever way
    // a megabyte is counted.
    std::string big(1536 * 1024, 'x');
    TAnswer a = post(authd.Port(), "6012", headOf("BIG"), {{"BIG.xml", big}});
    // The client must get a proper answer with a message, not a dropped connection.
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.code, 9999);
    EXPECT_NE(a.message.find("大小限制"), std::string::npos) << a.message;
    EXPECT_EQ(storedEntries(authd), std::vector<std::string>{".incoming"});
    // The same daemon takes a normal declaration afterwards, so the refusal must not have left it
    // stuck or stopped.
    EXPECT_EQ(declare(authd, "W2", envelope("W2", standardPackage())).code, 0);
    EXPECT_EQ(verdictOf(authd, "W2")["verdict"], "accepted");
}

TEST(TaxAuthd, UnknownTransactionsAnswer9002) {
    TAuthd authd;
    // Request and head agree on 6099, so the answer is 9002 for the unknown transaction and not
    // 9999 for a contradiction between the two.
    TAnswer a = post(authd.Port(), "6099", headOf("W1", "6099"), {{"W1.xml", "<a/>"}});
    EXPECT_EQ(a.code, 9002);
    EXPECT_EQ(a.message, "未知的交易");
    EXPECT_EQ(storedEntries(authd), std::vector<std::string>{".incoming"});
}

TEST(TaxAuthd, ChosenFailureCodesForAllOrForTheNthDeclaration) {
    const std::string env = envelope("W", standardPackage());
    {
        TAuthd authd({"--fail", "8001"});
        EXPECT_EQ(declare(authd, "W", env).code, 8001);
        EXPECT_EQ(declare(authd, "W", env).code, 8001);
        // The chosen code applies to every transaction and comes before the lookup, since 6099
        // would otherwise answer 9002.
        EXPECT_EQ(post(authd.Port(), "6099", headOf("W", "6099"), {}).code, 8001);
        EXPECT_EQ(storedEntries(authd), std::vector<std::string>{".incoming"});
    }
    {
        // The flag can be repeated, each time as position:code, with positions counted from 1.
        TAuthd authd({"--fail-nth", "2:9001", "--fail-nth", "3:9999"});
        std::vector<int> codes;
        for (int i = 1; i <= 4; ++i) {
            // A request of another transaction does not count.
            if (i == 2) {
                // Sent between the first and second declarations. If it were counted, it would use
                // up position 2 and the declarations would answer 0, 9999, 0, 0.
                EXPECT_EQ(post(authd.Port(), "6099", headOf("X", "6099"), {}).code, 9002);
            }
            codes.push_back(declare(authd, "N" + std::to_string(i), envelope("N" + std::to_string(i), standardPackage())).code);
        }
        EXPECT_EQ(codes, (std::vector<int>{0, 9001, 9999, 0}));
        EXPECT_TRUE(fs::exists(authd.Store() + "/6012/N1/verdict.json"));
        // A declaration answered with a chosen failure leaves no folder, while its neighbours N1
        // and N4 are stored as usual.
        EXPECT_FALSE(fs::exists(authd.Store() + "/6012/N2"));
        EXPECT_FALSE(fs::exists(authd.Store() + "/6012/N3"));
        EXPECT_TRUE(fs::exists(authd.Store() + "/6012/N4/verdict.json"));
    }
}

TEST(TaxAuthd, StallsBeforeAnsweringAndStillStopsAtOnce) {
    TAuthd authd({"--stall-ms", "600"});
    const std::string env = envelope("S1", standardPackage());
    // The client gives up after 150 ms of a 600 ms stall; status 0 stands for no answer at all.
    TAnswer impatient = post(authd.Port(), "6012", headOf("S1"), {{"S1.xml", env}}, 150ms);
    EXPECT_EQ(impatient.status, 0) << "no answer within the client's timeout";

    auto started = std::chrono::steady_clock::now();
    TAnswer patient = post(authd.Port(), "6012", headOf("S2"), {{"S2.xml", envelope("S2", standardPackage())}});
    EXPECT_EQ(patient.code, 0);
    // The bound lies 50 ms under the stall to leave room for timer inaccuracy.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 550ms);

    // Holds a request open so that the stop arrives in the middle of its stall: it is sent about
    // 100 ms before the signal and would wait 600 ms. Its answer does not matter and is not
    // checked.
    std::thread pending([&] { post(authd.Port(), "6012", headOf("S3"), {{"S3.xml", env}}, 5s); });
    std::this_thread::sleep_for(100ms);
    started = std::chrono::steady_clock::now();
    auto status = authd.Stop(SIGTERM, 5s);
    // Joined before the first ASSERT, because a failed ASSERT returns from the test and destroying
    // a thread that is still joinable ends the whole process.
    pending.join();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << authd.Errors();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST(TaxAuthd, AStallCanBeGivenForOneTransaction) {
    // A sanitized build runs slower, so a call without a stall could pass the 550 ms mark and be
    // taken for a stalled one.
    if (taxdecl::test::kSanitizedBuild) GTEST_SKIP() << "measures the wait";
    // A bare number stalls all transactions, transaction:milliseconds only the one named, and the
    // named value wins. With 600 and 6099:0, a declaration waits 600 ms while 6099 answers without
    // a wait.
    struct TCase {
        std::vector<std::string> flags;
        bool declarationStalls, otherStalls;
    } cases[] = {
        {{"--stall-ms", "6099:600"}, false, true},
        {{"--stall-ms", "600", "--stall-ms", "6099:0"}, true, false},
        {{"--stall-ms", "6012:600"}, true, false},
    };
    auto took = [](const std::function<void()>& f) {
        auto started = std::chrono::steady_clock::now();
        f();
        return std::chrono::steady_clock::now() - started;
    };
    for (const auto& c : cases) {
        // The last flag differs in every case and so tells which one failed.
        SCOPED_TRACE(c.flags.back());
        TAuthd authd(c.flags);
        auto declaration = took([&] {
            EXPECT_EQ(post(authd.Port(), "6012", headOf("T1"), {{"T1.xml", envelope("T1", standardPackage())}}).code, 0);
        });
        auto other = took([&] { EXPECT_EQ(post(authd.Port(), "6099", headOf("T2", "6099"), {{"T2.xml", "<a/>"}}).code, 9002); });
        // Both directions are checked: a call that should not stall must also finish in under 550
        // ms.
        EXPECT_EQ(declaration >= 550ms, c.declarationStalls);
        EXPECT_EQ(other >= 550ms, c.otherStalls);
    }
    taxdecl::test::TTempDir dir;
    // In order: no time, no transaction, a negative time, a time beyond the accepted range, a
    // space in the transaction, and no number at all.
    for (const char* bad : {"6012:", ":600", "6012:-1", "6012:3600001", "60 12:5", "x"}) {
        auto r = taxdecl::test::RunProcess(
            {TAXDECL_AUTHD_PATH, "--listen", "127.0.0.1:0", "--store", dir.Path() + "s", "--stall-ms", bad}, {}, 10);
        EXPECT_EQ(r.exitCode, 2) << bad << ": " << r.err;
        // The message has to name the flag, so that the user can tell which argument was wrong.
        EXPECT_NE(r.err.find("--stall-ms"), std::string::npos) << r.err;
    }
}

TEST(TaxAuthd, StopsOnTermAndIntAndFreesItsPort) {
    for (int sig : {SIGTERM, SIGINT}) {
        TAuthd authd;
        ASSERT_GT(authd.Port(), 0);
        int port = authd.Port();
        auto status = authd.Stop(sig, 5s);
        ASSERT_TRUE(status.has_value()) << sig;
        // WIFEXITED holds only if the process ended by itself. Death by the unhandled signal would
        // fail here, so both signals need a handler that shuts down in order.
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << sig;
        // Nothing may listen on the old port any more, so the post ends without an answer.
        EXPECT_EQ(post(port, "6012", headOf("W"), {}, 500ms).status, 0) << sig;
    }
}

TEST(TaxAuthd, ListensOnlyOnLoopback) {
    taxdecl::test::TTempDir dir;
    // Addresses beyond loopback, a host name, a missing port and a port above 65535 are all
    // refused as usage errors with exit code 2.
    for (const char* address : {"0.0.0.0:0", "192.168.1.10:0", "[::]:0", "example.com:0", "127.0.0.1", "127.0.0.1:70000"}) {
        auto r = taxdecl::test::RunProcess({TAXDECL_AUTHD_PATH, "--listen", address, "--store", dir.Path() + "s"}, {}, 10);
        EXPECT_EQ(r.exitCode, 2) << address << ": " << r.err;
        // No "listening on" line may appear, as a caller waiting for it would believe the daemon
        // had started.
        EXPECT_EQ(r.out, "") << address;
    }
}

TEST(TaxAuthd, ADeclarationReceivedAgainReplacesTheEarlierOne) {
    TAuthd authd;
    // The first upload is broken XML under another file name. It is still received with code 0 and
    // leaves first.xml and a refused verdict behind.
    ASSERT_EQ(post(authd.Port(), "6012", headOf("W7"), {{"first.xml", "<bad"}}).code, 0);
    EXPECT_EQ(verdictOf(authd, "W7")["verdict"], "refused");
    const std::string env = envelope("W7", standardPackage());
    ASSERT_EQ(declare(authd, "W7", env).code, 0);
    EXPECT_EQ(verdictOf(authd, "W7")["verdict"], "accepted");
    // The names differ, so merely writing the new file would leave the old one lying there; the
    // folder's earlier contents have to go.
    EXPECT_FALSE(fs::exists(authd.Store() + "/6012/W7/first.xml"));
    EXPECT_EQ(readFile(authd.Store() + "/6012/W7/W7.xml"), env);
    EXPECT_EQ(storedEntries(authd), (std::vector<std::string>{".incoming", "6012", "6012/W7", "6012/W7/W7.xml",
                                                              "6012/W7/verdict.json"}));
}

}  // namespace
