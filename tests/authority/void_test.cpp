// Transaction 6047 of taxauthd: void requests kept with their verdict, the
// answer the next feedback request that names them gets, the script's void
// answers, declaring a voided number again, and failure injection.
#include <gtest/gtest.h>

#include "tests/authority/feedback_support.h"

namespace {

using namespace taxdecl::test::authd;

using TLeaves = std::vector<std::string>;
using TDocs = std::vector<std::pair<std::string, TLeaves>>;

// The void-request document as the declaring side writes it.
std::string voidDocument(const std::string& jywysbh, const std::string& type = "sbbzftjrequest",
                         const std::string& lrrDm = "<lrrDm>99999999999</lrrDm>") {
    // lrrDm is passed as a whole element, not as a value, so a case can leave the element out
    // altogether by passing an empty string.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<taxML xsi:type=\"" + type +
           "\" bbh=\"String\" xmlbh=\"String\" xmlmc=\"String\" xsi:schemaLocation=\"" + kTaxNs +
           "\r\nTaxMLBw_GSGL_SB_340_Request_V1.0.xsd\" xmlns=\"" + kTaxNs + "\" xmlns:xsi=\"" + kXsiNs +
           "\"><jywysbh>" + jywysbh + "</jywysbh>" + lrrDm + "</taxML>";
}

// The envelope in its void mode: the document itself in the body.
std::string voidEnvelope(const std::string& wysbh, const std::string& body, const std::string& tranId = "6047") {
    // The CDATA section makes the inner document plain text to whoever parses the envelope, so its
    // own XML declaration and tags may stand there unescaped. It holds as long as the body
    // contains no "]]>".
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<service xmlns=\"" + kServiceNs + "\" xmlns:xsi=\"" +
           kXsiNs + "\">\r\n<head>\r\n  <tran_id>" + tranId + "</tran_id>\r\n  <channel_id>TAXDECL</channel_id>\r\n"
           "  <tran_seq>7A1C</tran_seq>\r\n  <tran_date>20261222</tran_date>\r\n  <tran_time>183000000</tran_time>\r\n"
           "    <expand>        <name>jywysbh</name>        <value>" + wysbh + "</value>    </expand>"
           "    <expand>        <name>version</name>        <value>v1.1</value>    </expand>  </head>\r\n"
           "<body><![CDATA[" + body + "]]></body>\r\n</service>";
}

// Puts one number in both the envelope's jywysbh entry and the document inside. A case that needs
// the two to differ builds the document itself and calls the longer form.
std::string voidEnvelope(const std::string& wysbh) { return voidEnvelope(wysbh, voidDocument(wysbh)); }

// Serves as file_name in the head and as the name of the posted file, and so also as the name
// under which the store keeps the envelope beside verdict.json.
const std::string kEnvelopeName = "technic_file_BDA0610135.xml";

// The parameters name November 2026, the month the declarations here are made for; the case that
// changes them to October is refused over the income month.
nlohmann::json voidHead(const std::string& wysbh, const std::string& requestId) {
    return {{"tran_id", "6047"},
            {"channel", "TAXDECL"},
            {"wysbh", wysbh},
            {"file_name", kEnvelopeName},
            {"params", "QSRQ=20261101;ZZRQ=20261130;BBLB=SB0603"},
            {"nsrsbh", kAgent},
            {"request_id", requestId}};
}

TAnswer sendVoid(const TAuthd& authd, const std::string& wysbh, const std::string& requestId,
                 const std::string& envelopeBytes) {
    return post(authd.Port(), "6047", voidHead(wysbh, requestId), {{kEnvelopeName, envelopeBytes}});
}

TAnswer sendVoid(const TAuthd& authd, const std::string& wysbh, const std::string& requestId) {
    return sendVoid(authd, wysbh, requestId, voidEnvelope(wysbh));
}

// A feedback request naming a void request for each number ("N": none).
TAnswer askWithVoids(const TAuthd& authd, const std::vector<std::string>& numbers,
                     const std::vector<std::string>& voids) {
    // The two lists go by position: {w, other} with {"R2", "R3"} ties R2 to w and R3 to other.
    // This is why a request id that is "N" or holds a comma is turned away when the void is sent.
    nlohmann::json head = feedbackHead(numbers);
    head["void_requests"] = joined(voids);
    return post(authd.Port(), "6022", head, {{numbers.back() + ".zip", requestDoc(kAgent)}});
}

// The path shows the store's layout: transaction, declaration number, request id. Text that is not
// JSON comes back as a discarded value here rather than as an exception.
nlohmann::json voidVerdictOf(const TAuthd& authd, const std::string& wysbh, const std::string& requestId) {
    return nlohmann::json::parse(readFile(authd.Store() + "/6047/" + wysbh + "/" + requestId + "/verdict.json"),
                                 nullptr, false);
}

// An answer without a zip for this number gives an empty list. The members keep their order, so
// comparing with an expected TDocs checks the sequence of the documents as well as their content.
TDocs feedbackOf(const TAnswer& a, const std::string& w) {
    TDocs out;
    const std::string zip = fileOf(a, "FK_" + w + ".zip");
    if (zip.empty()) return out;
    for (const auto& [name, bytes] : unzipped(zip)) out.emplace_back(name, leaves(bytes));
    return out;
}

// The leaves are compared as a vector, so their order counts; the redeclaration test relies on
// sfcg being at index 1.
TLeaves sbfk(const std::string& w, int sfcg, const std::string& fkxx, const std::string& received) {
    const std::string row = "taxML/sbfkbody/sbfkmx/";
    return {row + "jywysbh=" + w, row + "sfcg=" + std::to_string(sfcg), row + "fkxx=" + fkxx, row + "slsj=" + received};
}

// The text comes before the flag in these arguments, the reverse of sbfk. ZFPCH carries the id of
// the void request being answered.
TLeaves zffk(const std::string& w, const std::string& id, const std::string& fkxx, int sfcg) {
    const std::string b = "taxML/zffk/";
    return {b + "WYSBH=" + w, b + "ZFPCH=" + id, b + "FKXX=" + fkxx, b + "SFCG=" + std::to_string(sfcg)};
}

// The stream is a temporary, so the file is closed and complete before the next statement posts a
// request. Each call replaces the whole previous script.
void writeScript(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// An income of 5000.00 leaves no tax due, so the ordinary feedback is sfcg 3 with ybtse 0.00 and
// no debit document. That keeps the expected lists short.
TMembers packageWithoutTax() { return {{"TaxMLBd_BDA0610135.xml", report({{{"sre", "5000.00"}}})}}; }

// For tests in which another field is the one at fault, so that the id itself gives no ground for
// refusal.
const std::string kRequestId = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";

// Sending a void answers code 0 whatever the verdict; the verdict goes to the store and reaches
// the client in the next feedback request. Each case has a declaration number of its own, so a
// void that succeeds in one cannot change the outcome of another.
TEST(Void6047, EachRequestIsKeptWithItsVerdictAndAnsweredInTheNextFeedback) {
    TAuthd authd;
    int next = 0;
    // Declares the next free number and returns it. EXPECT is used because the ASSERT macros
    // return without a value, which a lambda returning a string does not allow.
    auto accepted = [&] {
        const std::string w = numberOf(++next);
        EXPECT_EQ(declare(authd, w, envelope(w, packageWithoutTax())).code, 0);
        return w;
    };
    // An empty reason means the verdict must list no reasons at all. The defaulted members let
    // most cases stop after the fifth value.
    struct TCase {
        const char* what;
        std::string wysbh;
        std::string envelope;  // "" : the proper one
        std::string verdict;   // accepted / refused / unknown
        std::string reason;    // a part of the first reason
        nlohmann::json changeHead = nlohmann::json::object();
        std::optional<std::vector<std::pair<std::string, std::string>>> files = std::nullopt;  // instead of the envelope
    };
    std::vector<TCase> cases;
    cases.push_back({"an accepted declaration", accepted(), "", "accepted", ""});
    {
        // The total hjSre of 1 does not match the rows, so the declaration is stored as refused
        // although declare still answers 0. A void needs an accepted one.
        const std::string w = numberOf(++next);
        EXPECT_EQ(declare(authd, w, envelope(w, {{"TaxMLBd_BDA0610135.xml", report(kRows, {{"hjSre", "1"}})}})).code,
                  0);
        cases.push_back({"a refused declaration", w, "", "refused", "未通过校验，不能作废"});
    }
    cases.push_back({"a number never declared", numberOf(++next), "", "unknown", "税务机关没有收到申报"});
    {
        // The declaration is sent under a different nsrsbh than the void. The expected reason is
        // the same as for a number never declared, so the answer does not reveal that another
        // agent used it.
        const std::string w = numberOf(++next);
        nlohmann::json head = headOf(w);
        head["nsrsbh"] = "91110000MA0000000Y";
        EXPECT_EQ(post(authd.Port(), "6012", head, {{w + ".xml", envelope(w, packageWithoutTax())}}).code, 0);
        cases.push_back({"a declaration of another agent", w, "", "unknown", "税务机关没有收到申报"});
    }
    std::string w = accepted();
    // The first 200 characters end long before the closing tags, leaving service unclosed.
    cases.push_back({"not well-formed", w, voidEnvelope(w).substr(0, 200), "refused", "不是可接收的XML文档"});
    w = accepted();
    // If a parser resolved the entity, a local file would end up in the body text. The expected
    // reason names the DOCTYPE itself.
    cases.push_back({"a DOCTYPE", w,
                     "<?xml version=\"1.0\"?><!DOCTYPE service [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                     "<service><head/><body>&x;</body></service>",
                     "refused", "DOCTYPE"});
    w = accepted();
    cases.push_back({"another root", w, "<services><head/><body/></services>", "refused", "应为service"});
    w = accepted();
    cases.push_back({"no body", w, "<service><head/></service>", "refused", "缺少body"});
    w = accepted();
    cases.push_back({"an element in the body", w, "<service><head/><body><taxML/></body></service>", "refused",
                     "却含有元素taxML"});
    w = accepted();
    cases.push_back({"an empty body", w, "<service><head/><body> </body></service>", "refused", "body中没有作废申请"});
    w = accepted();
    // Nothing but the xsi:type differs from a proper request here, so the type alone must be
    // enough for the refusal.
    cases.push_back({"a declaration's request document instead", w,
                     voidEnvelope(w, voidDocument(w, "sbxxbcrequest")), "refused", "应为[sbbzftjrequest]"});
    w = accepted();
    // Number 99 lies beyond those the cases take, which end at 17. The envelope still names w;
    // just the inner document disagrees.
    cases.push_back({"the document of another number", w, voidEnvelope(w, voidDocument(numberOf(99))), "refused",
                     "作废申请的jywysbh[" + numberOf(99) + "]与申报流水号"});
    w = accepted();
    cases.push_back({"no lrrDm", w, voidEnvelope(w, voidDocument(w, "sbbzftjrequest", "")), "refused",
                     "缺少lrrDm"});
    w = accepted();
    // A wrong tran_id inside the envelope is a matter for the verdict: the request is kept and
    // refused. A wrong tran_id in the head is answered 9999 and nothing is kept, as the next test
    // shows.
    cases.push_back({"the envelope of a declaration", w, voidEnvelope(w, voidDocument(w), "6012"), "refused",
                     "tran_id为[6012]"});
    w = accepted();
    // The empty envelope stands for the proper one; the head alone changes, to a month other than
    // that of the declaration.
    cases.push_back({"another month in the parameters", w, "", "refused", "所得月份[202610]",
                     {{"params", "QSRQ=20261001;ZZRQ=20261031;BBLB=SB0603"}}});
    w = accepted();
    // An empty list of files is not the same as nullopt: value_or below then yields no files at
    // all instead of the default envelope.
    cases.push_back({"no file", w, "", "refused", "请求中没有作废申请报文", nlohmann::json::object(),
                     std::vector<std::pair<std::string, std::string>>{}});
    w = accepted();
    cases.push_back({"two files", w, "", "refused", "却有2个文件", nlohmann::json::object(),
                     std::vector<std::pair<std::string, std::string>>{{"a.xml", voidEnvelope(w)},
                                                                       {"b.xml", voidEnvelope(w)}}});

    for (size_t i = 0; i < cases.size(); ++i) {
        const TCase& c = cases[i];
        const std::string id = "R" + std::to_string(i);
        nlohmann::json head = voidHead(c.wysbh, id);
        // update overwrites the keys that changeHead names and leaves the others as voidHead set
        // them.
        head.update(c.changeHead);
        const std::string bytes = c.envelope.empty() ? voidEnvelope(c.wysbh) : c.envelope;
        const auto files = c.files.value_or(std::vector<std::pair<std::string, std::string>>{{kEnvelopeName, bytes}});
        TAnswer a = post(authd.Port(), "6047", head, files);
        ASSERT_EQ(a.code, 0) << c.what << ": " << a.message;
        EXPECT_EQ(a.message, "作废申请已接收。") << c.what;
        EXPECT_TRUE(a.files.empty()) << c.what;

        // Kept byte for byte beside its verdict.
        nlohmann::json v = voidVerdictOf(authd, c.wysbh, id);
        EXPECT_EQ(v["verdict"], c.verdict) << c.what << ": " << v.dump();
        EXPECT_EQ(v["request_id"], id) << c.what;
        // Runs over what was really posted, so with two files both must be in the store and with
        // none there is nothing to compare.
        for (const auto& [name, content] : files)
            EXPECT_EQ(readFile(authd.Store() + "/6047/" + c.wysbh + "/" + id + "/" + name), content) << c.what;
        // Holds the first reason in full, taken from the stored verdict. The table gives just a
        // fragment of it, while the feedback below must repeat the whole text.
        std::string reason;
        if (c.reason.empty()) {
            EXPECT_TRUE(v["reasons"].empty()) << c.what << ": " << v.dump();
        } else {
            ASSERT_FALSE(v["reasons"].empty()) << c.what;
            reason = v["reasons"][0].get<std::string>();
            EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
        }

        TAnswer f = askWithVoids(authd, {c.wysbh}, {id});
        ASSERT_EQ(f.code, 0) << c.what << ": " << f.message;
        TDocs expected;
        // An accepted void gives two documents, and the sfcg 6 row carries the time the void was
        // received, not the time of the declaration. Otherwise the failed void feedback comes
        // alone, without the declaration's own feedback.
        if (c.verdict == "accepted")
            expected = {{"sbfk_" + c.wysbh + ".xml", sbfk(c.wysbh, 6, "作废成功。", v["received"])},
                        {"zffk_" + c.wysbh + ".xml", zffk(c.wysbh, id, "作废成功。", 1)}};
        else
            expected = {{"zffk_" + c.wysbh + ".xml", zffk(c.wysbh, id, "作废失败：" + reason, 0)}};
        EXPECT_EQ(feedbackOf(f, c.wysbh), expected) << c.what;
    }
}

// The number, the request id and the file name become parts of a store path, so values unfit for
// that are refused before anything is written. The HTTP status stays 200; the code in the answer
// tells the failure.
TEST(Void6047, RequestsItCannotKeepAnswer9999AndStoreNothing) {
    TAuthd authd;
    const std::string w = numberOf(1);
    ASSERT_EQ(declare(authd, w, envelope(w, packageWithoutTax())).code, 0);
    // Works on a fresh copy of the proper head, so a case differs from a valid request in one
    // field.
    auto withHead = [&](auto change) {
        nlohmann::json h = voidHead(w, kRequestId);
        change(h);
        return h;
    };
    const std::vector<std::pair<std::string, std::string>> one = {{kEnvelopeName, voidEnvelope(w)}};
    struct TCase {
        const char* what;
        nlohmann::json head;
        std::vector<std::pair<std::string, std::string>> files;
        const char* message;
    } cases[] = {
        {"no request id", withHead([](nlohmann::json& h) { h.erase("request_id"); }), one, "head缺少request_id"},
        {"an empty request id", withHead([](nlohmann::json& h) { h["request_id"] = ""; }), one, "request_id无效"},
        {"a request id climbing up", withHead([](nlohmann::json& h) { h["request_id"] = "../x"; }), one,
         "request_id无效"},
        {"a request id with a comma", withHead([](nlohmann::json& h) { h["request_id"] = "A,B"; }), one,
         "request_id无效"},
        {"the request id N", withHead([](nlohmann::json& h) { h["request_id"] = "N"; }), one, "request_id无效"},
        {"a number list", withHead([&](nlohmann::json& h) { h["wysbh"] = w + "," + w; }), one, "wysbh无效"},
        {"a number climbing up", withHead([](nlohmann::json& h) { h["wysbh"] = ".."; }), one, "wysbh无效"},
        {"tran_id of another transaction", withHead([](nlohmann::json& h) { h["tran_id"] = "6012"; }), one,
         "tran_id"},
        {"a file name climbing up", voidHead(w, kRequestId), {{"../x.xml", voidEnvelope(w)}}, "文件名无效"},
        {"a file named verdict.json", voidHead(w, kRequestId), {{"verdict.json", voidEnvelope(w)}}, "文件名无效"},
        {"over 1 MB", voidHead(w, kRequestId), {{kEnvelopeName, voidEnvelope(w) + std::string(1100 * 1024, ' ')}},
         "大小限制"},
    };
    // Two rows need a reason: verdict.json is refused because the verdict itself is kept under
    // that name, and the oversized file is padded with 1100 * 1024 spaces after the closing tag,
    // which leaves it well-formed, so that size is its one fault.
    for (const auto& c : cases) {
        TAnswer a = post(authd.Port(), "6047", c.head, c.files);
        EXPECT_EQ(a.status, 200) << c.what;
        EXPECT_EQ(a.code, 9999) << c.what << ": " << a.message;
        EXPECT_NE(a.message.find(c.message), std::string::npos) << c.what << ": " << a.message;
    }
    // Checked after the whole table and before any request that could be kept: not even the
    // transaction's directory may have been created.
    EXPECT_FALSE(fs::exists(authd.Store() + "/6047"));
    // The post helper takes the head as a JSON value, so a head that is broken JSON has to be sent
    // with a client of its own.
    TAnswer notJson = [&] {
        httplib::Client client("127.0.0.1", authd.Port());
        httplib::MultipartFormDataItems items = {{"head", "{", "", "application/json"}};
        auto res = client.Post("/tran/6047", items);
        TAnswer out;
        if (res) out.code = nlohmann::json::parse(res->body, nullptr, false).value("code", -1);
        return out;
    }();
    EXPECT_EQ(notJson.code, 9999);
    // A feedback request whose void list names an id that is no store name.
    nlohmann::json head = feedbackHead({w});
    // An unusable id fails the whole feedback request, whereas a well-formed id that was never
    // received is passed over and ordinary feedback follows.
    head["void_requests"] = "../x";
    TAnswer f = post(authd.Port(), "6022", head, {{w + ".zip", requestDoc(kAgent)}});
    EXPECT_EQ(f.code, 9999);
    EXPECT_NE(f.message.find("void_requests无效"), std::string::npos) << f.message;
}

TEST(Void6047, TheScriptSilencesOrDecidesTheAnswer) {
    // Declared before the service so that it is destroyed after it. The script does not exist yet
    // when the service starts and takes the two declarations.
    taxdecl::test::TTempDir dir;
    const std::string script = dir.Path() + "script.json";
    TAuthd authd({"--script", script});
    const std::string w = numberOf(1), other = numberOf(2);
    ASSERT_EQ(declare(authd, w, envelope(w, packageWithoutTax())).code, 0);
    ASSERT_EQ(declare(authd, other, envelope(other, packageWithoutTax())).code, 0);
    const std::string received = verdictOf(authd, w)["received"];
    // What w gets when no void is answered: its own two documents, dated by the declaration, and
    // no zffk.
    const TDocs ordinary = {{"sbfk_" + w + ".xml", sbfk(w, 3, "申报成功，本期无应缴税款。", received)},
                            {"fkxx_" + w + ".xml",
                             {"taxML/fkxxbody/jywysbh=" + w, "taxML/fkxxbody/sdyf=202611", "taxML/fkxxbody/bblb=SB0603",
                              "taxML/fkxxbody/sblxDm=0", "taxML/fkxxbody/ybtse=0.00"}}};

    // Silent: the declaration's own feedback and no void feedback; the
    // declaration stays, so a new request may void it.
    ASSERT_EQ(sendVoid(authd, w, "R1").code, 0);
    writeScript(script, "{\"" + w + "\": {\"void\": \"silent\"}}");
    TAnswer silent = askWithVoids(authd, {w}, {"R1"});
    ASSERT_EQ(silent.code, 0) << silent.message;
    EXPECT_EQ(feedbackOf(silent, w), ordinary);
    EXPECT_FALSE(verdictOf(authd, w).contains("voided"));

    // An id the authority never received is answered the same way.
    writeScript(script, "{}");
    EXPECT_EQ(feedbackOf(askWithVoids(authd, {w}, {"NEVER"}), w), ordinary);

    // A refusal with the script's text, for this number only.
    ASSERT_EQ(sendVoid(authd, w, "R2").code, 0);
    ASSERT_EQ(sendVoid(authd, other, "R3").code, 0);
    // The entry names w alone, so R3 in the same feedback request must still be decided by the
    // ordinary rule and succeed.
    writeScript(script, "{\"" + w + "\": {\"void\": {\"sfcg\": 0, \"fkxx\": \"该申报已缴款，不予作废。\"}}}");
    TAnswer refused = askWithVoids(authd, {w, other}, {"R2", "R3"});
    ASSERT_EQ(refused.code, 0) << refused.message;
    // The script's text stands as written, without the prefix that ordinary refusals carry.
    EXPECT_EQ(feedbackOf(refused, w), (TDocs{{"zffk_" + w + ".xml", zffk(w, "R2", "该申报已缴款，不予作废。", 0)}}));
    EXPECT_FALSE(verdictOf(authd, w).contains("voided"));
    EXPECT_EQ(feedbackOf(refused, other).back(), (std::pair<std::string, TLeaves>{
                                                     "zffk_" + other + ".xml", zffk(other, "R3", "作废成功。", 1)}));
    EXPECT_EQ(verdictOf(authd, other)["voided"]["request_id"], "R3");

    // A debit document the script adds comes after the sfcg 6 row, the void
    // feedback last; the void's text on both.
    ASSERT_EQ(sendVoid(authd, w, "R4").code, 0);
    // The void entry gives a text but no sfcg, so the void still succeeds with 1. The "*" entry
    // applies to w, which has none of its own.
    writeScript(script, "{\"*\": {\"void\": {\"fkxx\": \"已作废\"}, \"debit\": {\"sfcg\": 1, \"ykkhj\": \"5.00\"}}}");
    TAnswer debit = askWithVoids(authd, {w}, {"R4"});
    const std::string voidReceived = voidVerdictOf(authd, w, "R4")["received"];
    EXPECT_EQ(memberNames(unzipped(fileOf(debit, "FK_" + w + ".zip"))),
              (std::vector<std::string>{"sbfk_" + w + ".xml", "kkfk_" + w + ".xml", "zffk_" + w + ".xml"}));
    EXPECT_EQ(feedbackOf(debit, w).front().second, sbfk(w, 6, "已作废", voidReceived));
    EXPECT_EQ(feedbackOf(debit, w).back().second, zffk(w, "R4", "已作废", 1));

    // A malformed void value fails the feedback request as any script defect.
    for (const char* bad : {"{\"*\": {\"void\": \"loud\"}}", "{\"*\": {\"void\": {\"sfcg\": \"1\"}}}",
                            "{\"*\": {\"void\": {\"zfpch\": \"x\"}}}"}) {
        // The three defects are an unknown word, an sfcg that is a string, and an unknown key. The
        // message must give the place in the script, [*].void.
        writeScript(script, bad);
        TAnswer a = askWithVoids(authd, {w}, {"R4"});
        EXPECT_EQ(a.code, 9999) << bad;
        EXPECT_NE(a.message.find("[*].void"), std::string::npos) << bad << ": " << a.message;
    }
}

// Follows one number through its states: accepted, void received, voided by the feedback that
// answers it, then accepted again by a new declaration. The steps depend on this order.
TEST(Void6047, AVoidedNumberIsDeclaredAgain) {
    TAuthd authd;
    const std::string w = numberOf(1);
    ASSERT_EQ(declare(authd, w, envelope(w, packageWithoutTax())).code, 0);
    ASSERT_EQ(sendVoid(authd, w, "R1").code, 0);
    // Received, but not voided until the authority answers it.
    EXPECT_FALSE(verdictOf(authd, w).contains("voided"));
    ASSERT_EQ(feedbackOf(askWithVoids(authd, {w}, {"R1"}), w).size(), 2u);
    EXPECT_EQ(verdictOf(authd, w)["voided"]["request_id"], "R1");
    // Asked again for the same request (an answer the client lost): the same answer.
    EXPECT_EQ(feedbackOf(askWithVoids(authd, {w}, {"R1"}), w).back().second, zffk(w, "R1", "作废成功。", 1));

    // Without the request the declaration answers as voided, and a second
    // void is refused.
    const std::string received = verdictOf(authd, w)["received"];
    // This row is dated by the declaration, while the one that answers a void request is dated by
    // that request; the text differs as well.
    EXPECT_EQ(feedbackOf(askFeedback(authd.Port(), {w}), w),
              (TDocs{{"sbfk_" + w + ".xml", sbfk(w, 6, "申报已作废。", received)}}));
    ASSERT_EQ(sendVoid(authd, w, "R2").code, 0);
    EXPECT_EQ(voidVerdictOf(authd, w, "R2")["verdict"], "refused");
    EXPECT_EQ(feedbackOf(askWithVoids(authd, {w}, {"R2"}), w),
              (TDocs{{"zffk_" + w + ".xml", zffk(w, "R2", "作废失败：申报[" + w + "]已作废", 0)}}));

    // Declared again under its number: accepted and answered as any
    // declaration, and it may be voided again.
    TAnswer again = declare(authd, w, envelope(w, standardPackage()));
    ASSERT_EQ(again.code, 0) << again.message;
    EXPECT_EQ(verdictOf(authd, w)["verdict"], "accepted");
    // The new declaration's verdict must no longer carry the voided mark, or the void R3 below
    // would be refused as R2 was.
    EXPECT_FALSE(verdictOf(authd, w).contains("voided"));
    TDocs fresh = feedbackOf(askFeedback(authd.Port(), {w}), w);
    // standardPackage has tax due, so there are three documents and sfcg 1, unlike the two of the
    // package without tax.
    ASSERT_EQ(fresh.size(), 3u);
    EXPECT_EQ(fresh[0].second[1], "taxML/sbfkbody/sbfkmx/sfcg=1");
    ASSERT_EQ(sendVoid(authd, w, "R3").code, 0);
    EXPECT_EQ(voidVerdictOf(authd, w, "R3")["verdict"], "accepted");
}

// A rule with a transaction counts that transaction's requests alone: the third void gets 8001
// although it is the fifth request the service receives. The rule without one hits the first
// declaration.
TEST(Void6047, FailNthCountsTheVoidRequestsOnTheirOwn) {
    TAuthd authd({"--fail-nth", "6047:1:9999", "--fail-nth", "6047:3:8001", "--fail-nth", "1:9001"});
    const std::string w = numberOf(1);
    EXPECT_EQ(declare(authd, w, envelope(w, packageWithoutTax())).code, 9001);
    ASSERT_EQ(declare(authd, w, envelope(w, packageWithoutTax())).code, 0);
    std::vector<int> codes;
    for (int i = 1; i <= 4; ++i) codes.push_back(sendVoid(authd, w, "R" + std::to_string(i)).code);
    EXPECT_EQ(codes, (std::vector<int>{9999, 0, 8001, 0}));
    // An injected answer keeps nothing.
    EXPECT_FALSE(fs::exists(authd.Store() + "/6047/" + w + "/R1"));
    EXPECT_FALSE(fs::exists(authd.Store() + "/6047/" + w + "/R3"));
    EXPECT_EQ(voidVerdictOf(authd, w, "R2")["verdict"], "accepted");
    EXPECT_EQ(feedbackOf(askWithVoids(authd, {w}, {"R1"}), w).size(), 2u);  // never received: ordinary feedback
    // R2 is kept and accepted, but the feedback request named R1, so nothing has voided the
    // declaration.
    EXPECT_FALSE(verdictOf(authd, w).contains("voided"));

    // This number was never declared here, which alone would give code 0 and an unknown verdict;
    // the injected code comes first and nothing is kept.
    TAuthd all({"--fail", "9002"});
    EXPECT_EQ(sendVoid(all, w, "R1").code, 9002);
    EXPECT_FALSE(fs::exists(all.Store() + "/6047"));
}

}  // namespace
