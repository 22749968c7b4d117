// The network manager against a scripted authority on this machine: what
// goes on the wire, how answers are read and where their files go.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "host/net/f_Base64.h"
#include "host/net/f_NetManager.h"
#include "tests/host/net/net_fixture.h"

namespace taxdecl::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A file that cannot be opened reads as an empty string, so an expected empty file has to be
// checked in another way.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Splits a list of paths in which each entry ends with CR LF: "a\r\nb\r\n" gives "a" and "b", and
// an empty text gives no lines. A rest without a line end is not returned but fails the check on
// start.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        out.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
    return out;
}

// Uses the steady clock, so a change of the system time cannot disturb the limits that the tests
// check.
int64_t MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Builds an authority's answer as JSON. The data is Base64, so the bytes may be anything, while
// the names go in unchanged, which lets the tests pass names that must be refused.
std::string AnswerWithFiles(int code, const std::vector<std::pair<std::string, std::string>>& files) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [name, bytes] : files) list.push_back({{"name", name}, {"data", host::Base64Encode(bytes)}});
    return nlohmann::json{{"code", code}, {"message", "已接收"}, {"files", list}}.dump();
}

// Lists the names directly below the work directory, in no fixed order. A directory that does not
// exist counts as empty, where the iterator would throw.
std::vector<std::string> AnswerFolders(const std::string& workDir) {
    std::vector<std::string> out;
    if (!fs::exists(workDir)) return out;
    for (const auto& e : fs::directory_iterator(workDir)) out.push_back(e.path().filename().string());
    return out;
}

// Checks one request part by part: method, path, the JSON head and then the files in the order
// they were added, with their bytes unchanged.
TEST_F(NetManagerTest, SendsTheHeadAndTheFilesAsOneMultipartPost) {
    // The explicit length keeps the bytes after the embedded zero, where a plain C string would
    // end; the bytes ff and fe are not valid UTF-8, so any treatment as text would show.
    const std::string envelope = std::string("<?xml?>\r\n\0\xff\xfe", 13) + "体";
    const std::string second(70000, '\x5a');
    auto request = Declaration({{"W202611000001.xml", WriteFile("a.xml", envelope)},
                                {"附件.bin", WriteFile("b.bin", second)}});
    authority_.Reply({200, R"({"code":0,"message":"已接收申报","files":[]})"});

    EXPECT_EQ(net_->Send(request.get()), 0);
    EXPECT_EQ(net_->GetErrorInfo()->GetErrorCode(), 0);
    EXPECT_EQ(net_->GetErrorInfo()->GetErrorMsg(), "已接收申报");
    EXPECT_EQ(net_->GetResponseFiles(), "");

    auto received = authority_.Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].path, "/tran/6012");
    // Only the start is compared, because the boundary parameter follows it.
    EXPECT_EQ(received[0].contentType.rfind("multipart/form-data", 0), 0u) << received[0].contentType;
    // The head and two files.
    ASSERT_EQ(received[0].parts.size(), 3u);
    const auto& head = received[0].parts[0];
    EXPECT_EQ(head.name, "head");
    EXPECT_EQ(head.contentType, "application/json");
    // Compared as parsed JSON, so the order of keys is free, but one key too many fails as well.
    // The nsrsbh value comes from the row that SetUp inserts.
    const nlohmann::json expectedHead = {{"tran_id", "6012"},
                                         {"channel", "TAXDECL"},
                                         {"wysbh", "W202611000001"},
                                         {"file_name", "W202611000001.zip"},
                                         {"params", "QSRQ=20261101;ZZRQ=20261130;BBLB=SB0603;"},
                                         {"nsrsbh", "91330000000000001X"}};
    EXPECT_EQ(nlohmann::json::parse(head.content), expectedHead);
    EXPECT_EQ(received[0].parts[1].name, "file");
    EXPECT_EQ(received[0].parts[1].filename, "W202611000001.xml");
    EXPECT_EQ(received[0].parts[1].content, envelope);
    EXPECT_EQ(received[0].parts[2].name, "file");
    EXPECT_EQ(received[0].parts[2].filename, "附件.bin");
    EXPECT_EQ(received[0].parts[2].content, second);
}

// Transaction 6047 goes out under the void channel, 6012 and 6013 under the declare channel. The
// settings change after SetUp has fetched the manager, so they must be read later than that. The
// base path's trailing "/" must not be doubled in the request path.
TEST_F(NetManagerTest, TheChannelFollowsTheTransaction) {
    Set("DeclareChannelId", "DECL-CH");
    Set("VoidChannelId", "VOID-CH");
    Set("authority.url", authority_.Url() + "/gateway/");  // a base path, with a trailing "/"
    struct Case {
        std::string tranId, channel;
    };
    for (const Case& c : {Case{"6012", "DECL-CH"}, Case{"6047", "VOID-CH"}, Case{"6013", "DECL-CH"}}) {
        EXPECT_EQ(net_->Send(Declaration({}, c.tranId).get()), 0) << net_->GetErrorInfo()->GetErrorMsg();
        auto received = authority_.Received();
        // Stops the test here if nothing arrived, since back() needs a non-empty list.
        ASSERT_FALSE(received.empty());
        EXPECT_EQ(received.back().path, "/gateway/tran/" + c.tranId);
        // Just the head, as the declaration has no files.
        ASSERT_EQ(received.back().parts.size(), 1u);
        auto head = nlohmann::json::parse(received.back().parts[0].content);
        EXPECT_EQ(head["tran_id"], c.tranId);
        EXPECT_EQ(head["channel"], c.channel);
    }
}

// Sends each answer of the table twice, once for 6022 and once for the declaration 6012. The table
// holds the results for 6022; those for 6012 differ where the answer has code 0 but cannot be
// read.
TEST_F(NetManagerTest, AnswersGiveTheirCodeOrCountAsUnrecognised) {
    struct Case {
        const char* what;
        int status;
        std::string body;
        int32_t code;
        std::string message;  // exact, or the start when it ends with "："
    };
    // The common start of the messages; the rows that end with it leave the detail after it open.
    const std::string bad = "税务机关应答无法识别（HTTP 200）：";
    // 4294967296 is 2 to the 32nd and would become 0, a success, if cut to 32 bits. The "\n" in
    // the Base64 row turns into a real line break when the JSON is parsed. In "name climbs out" a
    // good file comes before the bad one, so that writing files before all names are checked would
    // be noticed.
    const std::vector<Case> cases = {
        {"received", 200, R"({"code":0,"message":"已接收"})", 0, "已接收"},
        {"authority failure", 200, R"({"code":8001,"message":"渠道未授权","files":[]})", 8001, "渠道未授权"},
        {"business answer", 200, R"({"code":7001,"message":"申报成功"})", 7001, "申报成功"},
        {"negative code", 200, R"({"code":-5,"message":"x"})", -5, "x"},
        {"HTTP error", 500, R"({"code":0,"message":"ok"})", 9999, "税务机关应答无法识别（HTTP 500）"},
        {"not found", 404, "", 9999, "税务机关应答无法识别（HTTP 404）"},
        {"not JSON", 200, "{\"code\":0,", 9999, bad},
        {"not an object", 200, "[0]", 9999, bad},
        {"code missing", 200, R"({"message":"x"})", 9999, bad},
        {"code text", 200, R"({"code":"0","message":"x"})", 9999, bad},
        {"code fraction", 200, R"({"code":0.5,"message":"x"})", 9999, bad},
        {"code too large", 200, R"({"code":4294967296,"message":"x"})", 9999, bad},
        {"message not text", 200, R"({"code":0,"message":1})", 9999, bad},
        {"files not a list", 200, R"({"code":0,"message":"x","files":{}})", 9999, bad},
        {"file without data", 200, R"({"code":0,"message":"x","files":[{"name":"a"}]})", 9999, bad},
        {"data not Base64", 200, R"({"code":0,"message":"x","files":[{"name":"a","data":"QUJD\nRA=="}]})", 9999,
         bad},
        {"name climbs out", 200, AnswerWithFiles(0, {{"ok.xml", "1"}, {"../evil.txt", "2"}}), 9999,
         bad + "应答文件名“../evil.txt”无效"},
        {"name with a folder", 200, AnswerWithFiles(0, {{"sub/evil.txt", "2"}}), 9999, bad},
        {"absolute name", 200, AnswerWithFiles(0, {{"/tmp/evil.txt", "2"}}), 9999, bad},
        {"dot dot", 200, AnswerWithFiles(0, {{"..", "2"}}), 9999, bad},
        {"backslash", 200, AnswerWithFiles(0, {{"..\\evil.txt", "2"}}), 9999, bad},
        {"empty name", 200, AnswerWithFiles(0, {{"", "2"}}), 9999, bad},
        {"same name twice", 200, AnswerWithFiles(0, {{"a.xml", "1"}, {"a.xml", "2"}}), 9999, bad},
    };
    // A declaration's answer that gives code 0 says the authority took it
    // in, however broken the rest: that is not the failure code 9999.
    const std::string received = "税务机关已接收申报，但应答无法识别（";
    for (const std::string tranId : {"6022", "6012"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(tranId + " " + c.what);
            // Exceptions are turned off here: broken JSON gives a discarded value, which is not an
            // object, so "not JSON" keeps its 9999 even for a declaration.
            const auto answer = nlohmann::json::parse(c.body, nullptr, false);
            // Works out from the body which rows change for 6012. "message not text" has code 0
            // and changes; "code fraction" is no integer and "HTTP error" has status 500, so both
            // keep 9999. contains() has to come before the lookup, because a const object may not
            // be indexed with a missing key.
            const bool declaredCodeZero = tranId == "6012" && c.code == 9999 && c.status == 200 &&
                                          answer.is_object() && answer.contains("code") &&
                                          answer["code"].is_number_integer() && answer["code"] == 0;
            const int32_t code = declaredCodeZero ? host::ReceivedAnswerUnreadable : c.code;
            const std::string message = declaredCodeZero ? received : c.message;
            authority_.Reply({c.status, c.body});
            EXPECT_EQ(net_->Send(Declaration({}, tranId).get()), code);
            EXPECT_EQ(net_->GetErrorInfo()->GetErrorCode(), code);
            std::string msg = net_->GetErrorInfo()->GetErrorMsg();
            // Messages that end with an opening mark are compared by their start, the others in
            // full. So the text naming "../evil.txt" must match exactly for 6022, while for 6012
            // the general start is enough.
            if (message.ends_with("：") || message.ends_with("（") || message == bad)
                EXPECT_EQ(msg.rfind(message, 0), 0u) << msg;
            else
                EXPECT_EQ(msg, message);
            if (code == 9999 || declaredCodeZero) {
                EXPECT_EQ(net_->GetResponseFiles(), "");
            }
        }
    }
    // Every case reached the authority once per transaction, so all refusals come from reading the
    // answer and none from the request.
    EXPECT_EQ(authority_.Received().size(), 2 * cases.size());
    // A refused answer writes nothing: no folder, no file anywhere.
    EXPECT_EQ(AnswerFolders(WorkDir()), std::vector<std::string>{});
    // The test's own folder holds the work directory; the absolute name
    // would have gone to /tmp itself.
    for (const auto& e : fs::recursive_directory_iterator(host_.Dir()))
        if (e.path().filename() == "evil.txt") ADD_FAILURE() << e.path();
    EXPECT_FALSE(fs::exists("/tmp/evil.txt"));
}

// Sends twice and gets the same three files twice. Each answer must have its own folder, so that
// files of equal name do not overwrite those of the answer before.
TEST_F(NetManagerTest, AnswerFilesGoIntoANewFolderOfTheWorkDirectoryPerAnswer) {
    // Line ends, zero bytes and ff: bytes that would change if the file were written as text or as
    // a C string.
    const std::string receipt = "<回执>\r\n" + std::string(3, '\0') + "\xff";
    const std::string binary = std::string("\x00\x01\x02\xfd\xfe\xff", 6);
    authority_.Reply({200, AnswerWithFiles(0, {{"回执.xml", receipt}, {"data.bin", binary}, {"empty", ""}})});

    std::vector<std::string> folders;
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(net_->Send(Declaration({}).get()), 0) << net_->GetErrorInfo()->GetErrorMsg();
        auto paths = Lines(net_->GetResponseFiles());
        ASSERT_EQ(paths.size(), 3u);
        fs::path folder = fs::path(paths[0]).parent_path();
        // parent_path() has no trailing "/" while the work directory has one, so it is added for
        // the comparison. The files thus lie exactly one level below the work directory.
        EXPECT_EQ(folder.parent_path().string() + "/", WorkDir());
        for (const auto& p : paths) EXPECT_EQ(fs::path(p).parent_path(), folder);
        EXPECT_EQ(fs::path(paths[0]).filename(), "回执.xml");
        EXPECT_EQ(ReadAll(paths[0]), receipt);
        EXPECT_EQ(fs::path(paths[1]).filename(), "data.bin");
        EXPECT_EQ(ReadAll(paths[1]), binary);
        // Uses the size and not ReadAll, because file_size throws when the file is missing.
        EXPECT_EQ(fs::file_size(paths[2]), 0u);
        folders.push_back(folder.string());
    }
    EXPECT_NE(folders[0], folders[1]);
    EXPECT_EQ(AnswerFolders(WorkDir()).size(), 2u);

    // The next answer's list replaces the last one, also when it fails.
    authority_.Reply({200, R"({"code":8001,"message":"渠道未授权"})"});
    // This answer has no "files" key, which counts as an empty list, so the paths of the earlier
    // answer must be gone.
    EXPECT_EQ(net_->Send(Declaration({}).get()), 8001);
    EXPECT_EQ(net_->GetResponseFiles(), "");
}

// Takes the address of an authority that has already been destroyed, so that nothing listens
// there. Even a declaration answers -1 here, because without a connection it cannot have reached
// anyone.
TEST_F(NetManagerTest, NoServerAnswersMinusOneNamingTheUrl) {
    std::string url;
    {
        TScriptedAuthority gone;
        url = gone.Url();
    }
    Set("authority.url", url);
    EXPECT_EQ(net_->Send(Declaration({}).get()), -1);
    EXPECT_EQ(net_->GetErrorInfo()->GetErrorCode(), -1);
    std::string msg = net_->GetErrorInfo()->GetErrorMsg();
    EXPECT_NE(msg.find(url + "/tran/6012"), std::string::npos) << msg;
    EXPECT_NE(msg.find("无法建立连接"), std::string::npos) << msg;
}

TEST_F(NetManagerTest, AStalledAnswerTimesOut) {
    Set("authority.read_timeout_ms", "300");
    // A declaration that went out whole may be held by the authority: its
    // missing answer is no "never arrived".
    const std::pair<const char*, int32_t> cases[] = {{"6022", -1}, {"6012", host::SentAnswerMissing}};
    // The same delay has two meanings: -1 for 6022, and for the declaration 6012 a code of its
    // own, since it may have been received.
    for (const auto& [tranId, code] : cases) {
        SCOPED_TRACE(tranId);
        // The answer comes after 5000 ms, far beyond the read timeout of 300 ms.
        authority_.Reply({200, R"({"code":0,"message":"太迟"})", 5000});
        auto start = Clock::now();
        EXPECT_EQ(net_->Send(Declaration({}, tranId).get()), code);
        // Lies between the timeout and the delay, so it fails if the client waits for the answer.
        EXPECT_LT(MsSince(start), 3000);
        EXPECT_EQ(net_->GetErrorInfo()->GetErrorCode(), code);
        std::string msg = net_->GetErrorInfo()->GetErrorMsg();
        EXPECT_NE(msg.find(authority_.Url() + "/tran/" + tranId), std::string::npos) << msg;
        EXPECT_NE(msg.find("超时"), std::string::npos) << msg;
    }
    // Both requests did arrive, although the client gave up on their answers.
    EXPECT_EQ(authority_.Received().size(), 2u);
}

// Covers two refusals: plain HTTP to a host that is not this machine, and addresses that cannot be
// used at all. Both must come from the address alone, before any packet is sent.
TEST_F(NetManagerTest, PlainUrlsToOtherHostsAndMalformedUrlsAreRefusedBeforeConnecting) {
    // 192.0.2.0/24 is reserved for documentation: a connection attempt
    // would hang until the connect timeout.
    Set("authority.connect_timeout_ms", "4000");
    struct Case {
        std::string url, reason;
    };
    // Some rows only look local or odd: a host name that begins with the loopback digits, and a
    // private IPv4 address in mapped IPv6 form. The scheme in capitals is still plain HTTP and so
    // gets the first reason. The malformed rows have another scheme or none, a user name, a port
    // above 65535, a query, a blank and an unclosed bracket.
    const std::vector<Case> cases = {
        {"http://192.0.2.10:8765", "拒绝以明文 HTTP 连接非本机地址"},
        {"http://example.com", "拒绝以明文 HTTP 连接非本机地址"},
        {"HTTP://10.0.0.1:80/x", "拒绝以明文 HTTP 连接非本机地址"},
        {"http://127.0.0.1.example.com:8765", "拒绝以明文 HTTP 连接非本机地址"},
        {"http://[::ffff:10.0.0.1]:8765", "拒绝以明文 HTTP 连接非本机地址"},
        {"http://[fe80::1]:8765", "拒绝以明文 HTTP 连接非本机地址"},
        {"ftp://127.0.0.1:21", "地址无效"},
        {"127.0.0.1:8765", "地址无效"},
        {"http://user@127.0.0.1:8765", "地址无效"},
        {"http://127.0.0.1:99999", "地址无效"},
        {"http://127.0.0.1:8765/?a=1", "地址无效"},
        {"http://127.0.0.1 :8765", "地址无效"},
        {"http://[::1:8765", "地址无效"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        Set("authority.url", c.url);
        auto start = Clock::now();
        EXPECT_EQ(net_->Send(Declaration({}).get()), -1);
        // Well under the connect timeout of 4000 ms, so an attempt to connect that hangs would
        // fail the check.
        EXPECT_LT(MsSince(start), 1000);
        std::string msg = net_->GetErrorInfo()->GetErrorMsg();
        EXPECT_NE(msg.find(c.url), std::string::npos) << msg;
        EXPECT_NE(msg.find(c.reason), std::string::npos) << msg;
    }
    EXPECT_TRUE(authority_.Received().empty());
}

// The counterpart of the refusals: plain HTTP is accepted for this machine, also with the scheme
// in capitals, with a trailing "/" or by the name localhost.
TEST_F(NetManagerTest, LoopbackSpellingsReachTheAuthority) {
    const std::string port = std::to_string(authority_.Port());
    for (const std::string& url : {"http://127.0.0.1:" + port, "HTTP://127.0.0.1:" + port + "/",
                                   "http://localhost:" + port}) {
        SCOPED_TRACE(url);
        Set("authority.url", url);
        EXPECT_EQ(net_->Send(Declaration({}).get()), 0) << net_->GetErrorInfo()->GetErrorMsg();
    }
    EXPECT_EQ(authority_.Received().size(), 3u);
}

// One bad entry stops the whole request: each one starts with a good file, yet nothing may reach
// the authority. The message has to name both the reason and the address.
TEST_F(NetManagerTest, BadRequestFilesStopTheSendBeforeConnecting) {
    std::string good = WriteFile("good.xml", "x");
    struct Case {
        std::string name, path, reason;
    };
    // The name with an embedded zero needs its explicit length, or it would be the harmless "a".
    // The last row has a valid name, but its file does not exist.
    const std::vector<Case> cases = {
        {"../good.xml", good, "请求文件名“../good.xml”无效"},
        {"dir/good.xml", good, "无效"},
        {"..", good, "无效"},
        {"", good, "无效"},
        {std::string("a\0b", 3), good, "无效"},
        {"missing.xml", files_.Path() + "missing.xml", "无法读取请求文件 " + files_.Path() + "missing.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(net_->Send(Declaration({{"good.xml", good}, {c.name, c.path}}).get()), -1);
        std::string msg = net_->GetErrorInfo()->GetErrorMsg();
        EXPECT_NE(msg.find(c.reason), std::string::npos) << msg;
        EXPECT_NE(msg.find(authority_.Url()), std::string::npos) << msg;
    }
    // The transaction number becomes part of the URL path, so a "/" in it would lead to another
    // path.
    EXPECT_EQ(net_->Send(Declaration({}, "60/12").get()), -1);
    EXPECT_TRUE(authority_.Received().empty());
}

// Uses an https address for a server that speaks plain HTTP. The send must fail and name the https
// address.
TEST_F(NetManagerTest, HttpsNeverFallsBackToPlainText) {
    const std::string port = std::to_string(authority_.Port());
    struct Case {
        std::string caFile, reason;
    };
    // The scripted authority speaks plain HTTP: the handshake must fail.
    for (const Case& c : {Case{"", "TLS"}, Case{files_.Path() + "no-such-ca.pem", "证书"}}) {
        SCOPED_TRACE(c.caFile);
        Set("authority.ca_file", c.caFile);
        Set("authority.url", "https://127.0.0.1:" + port);
        EXPECT_EQ(net_->Send(Declaration({}).get()), -1);
        std::string msg = net_->GetErrorInfo()->GetErrorMsg();
        EXPECT_NE(msg.find("https://127.0.0.1:" + port + "/tran/6012"), std::string::npos) << msg;
        EXPECT_NE(msg.find(c.reason), std::string::npos) << msg;
    }
    // A second try over plain HTTP would have been understood and recorded by this authority.
    EXPECT_TRUE(authority_.Received().empty());
}

// Fixed pairs of text and bytes, which a fault shared by encoder and decoder could not hide as it
// could in a round trip.
TEST(Base64Test, DecodesOnlyStrictBase64) {
    struct Case {
        std::string text;
        bool ok;
        std::string bytes;
    };
    // "+/+/" covers the two characters beyond letters and digits: the values 62, 63, 62, 63 give
    // the bytes fb ff bf. The refused texts have short or excess padding, a line end, data after
    // the padding or a character outside the alphabet.
    const std::vector<Case> cases = {
        {"", true, ""},
        {"QQ==", true, "A"},
        {"QUI=", true, "AB"},
        {"QUJD", true, "ABC"},
        {"AP8A/w==", true, std::string("\x00\xff\x00\xff", 4)},
        {"+/+/", true, "\xfb\xff\xbf"},
        {"QQ=", false, ""},
        {"QUJD\r\n", false, ""},
        {"Q===", false, ""},
        {"QQ==QUJD", false, ""},
        {"QU=D", false, ""},
        {"QUJ*", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string bytes;
        EXPECT_EQ(host::Base64Decode(c.text, bytes), c.ok);
        if (c.ok) {
            EXPECT_EQ(bytes, c.bytes);
            // Encoding the bytes again must give the very same text, which ties each accepted text
            // here to its bytes in both directions.
            EXPECT_EQ(host::Base64Encode(bytes), c.text);
        }
    }
}

}  // namespace
}  // namespace taxdecl::test
