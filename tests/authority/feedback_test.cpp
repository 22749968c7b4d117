// Transaction 6022 of taxauthd: the feedback files made from what it
// received and checked, the feedback script, failure injection and the
// requests it refuses.
#include <regex>

#include <gtest/gtest.h>

#include "tests/authority/feedback_support.h"

namespace {

using namespace taxdecl::test::authd;

using TLeaves = std::vector<std::string>;

// Expected leaves of the sbfk document, each as "path=value" in document order. The tests compare
// the whole vector and also pick entries by position, [1] for sfcg and [2] for fkxx, so the order
// here must follow the order the server writes.
TLeaves sbfk(const std::string& w, int sfcg, const std::string& fkxx, const std::string& received) {
    const std::string row = "taxML/sbfkbody/sbfkmx/";
    return {row + "jywysbh=" + w, row + "sfcg=" + std::to_string(sfcg), row + "fkxx=" + fkxx, row + "slsj=" + received};
}

// Expected leaves of the kkfk document. The amounts are passed as texts because their spelling is
// part of the check: a scripted number 0 comes out as "0", while an amount taken from the verdict
// has two decimals, such as "290.00".
TLeaves kkfk(const std::string& w, int sfcg, const std::string& fkxx, const std::string& ykkhj,
             const std::string& ykje) {
    const std::string row = "taxML/kkfkbody/kkfkmx/";
    return {row + "jywysbh=" + w, row + "sfcg=" + std::to_string(sfcg), row + "fkxx=" + fkxx, row + "ykkhj=" + ykkhj,
            row + "ykje=" + ykje};
}

// Expected leaves of the fkxx document. bblb and sblxDm are fixed, so this fits only declarations
// of category SB0603 that are not amended; month is written as in "202611".
TLeaves summary(const std::string& w, const std::string& month, const std::string& tax) {
    const std::string b = "taxML/fkxxbody/";
    return {b + "jywysbh=" + w, b + "sdyf=" + month, b + "bblb=SB0603", b + "sblxDm=0", b + "ybtse=" + tax};
}

// The documents of a declaration's feedback file, member by member.
std::vector<std::pair<std::string, TLeaves>> feedbackOf(const TAnswer& a, const std::string& w) {
    std::vector<std::pair<std::string, TLeaves>> out;
    const std::string zip = fileOf(a, "FK_" + w + ".zip");
    // An answer without a file for this number gives an empty list.
    // FailNthCountsEachTransactionOnItsOwn relies on that to tell an answer without feedback from
    // one with documents.
    if (zip.empty()) return out;
    // The order of the members in the zip is kept, so comparing the result also checks the order
    // of the documents. A member that does not parse appears as the single leaf "<not
    // well-formed>".
    for (const auto& [name, bytes] : unzipped(zip)) out.emplace_back(name, leaves(bytes));
    return out;
}

// The time of receipt is set by the server and cannot be predicted, so the expected slsj is read
// back from the stored verdict of the declaration.
std::string receivedOf(const TAuthd& authd, const std::string& w) { return verdictOf(authd, w)["received"]; }

// A report whose tax to pay is 0.
TMembers packageWithoutTax() { return {{"TaxMLBd_BDA0610135.xml", report({{{"sre", "5000.00"}}})}}; }

// The rows are the standard ones, but the total hjSre is overridden with 18000.49, which does not
// agree with them. The refusal reason has to quote exactly this total.
TMembers refusedPackage() {
    return {{"TaxMLBd_BDA0610135.xml", report(kRows, {{"hjSre", "18000.49"}})}};
}

// Replaces the whole file. The temporary stream is destroyed at the end of the statement, which
// flushes and closes it, so the next request already finds the complete text.
void writeScript(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Declares four numbers through transaction 6012, leaves a fifth undeclared, and then asks for all
// of them in one 6022 request. The expected documents follow from the verdict stored for each
// number.
TEST(Feedback6022, AnswersEveryKnownDeclarationFromItsVerdict) {
    TAuthd authd;
    const std::string accepted = numberOf(1), noTax = numberOf(2), refused = numberOf(3), unknown = numberOf(4),
                      otherAgent = numberOf(5);
    ASSERT_EQ(declare(authd, accepted, envelope(accepted, standardPackage())).code, 0);
    ASSERT_EQ(declare(authd, noTax, envelope(noTax, packageWithoutTax())).code, 0);
    // The refused declaration is still answered with code 0: the transaction took it in, and the
    // refusal is found only in the verdict and later in the feedback.
    ASSERT_EQ(declare(authd, refused, envelope(refused, refusedPackage())).code, 0);
    nlohmann::json head = headOf(otherAgent);
    // The same kind of package is declared under another taxpayer number, so this declaration is
    // stored and known to the server but does not belong to the agent who asks below.
    head["nsrsbh"] = "91110000MA0000000Y";
    ASSERT_EQ(post(authd.Port(), "6012", head, {{otherAgent + ".xml", envelope(otherAgent, standardPackage())}}).code,
              0);

    // The order is mixed on purpose: an unknown number and a foreign one stand between the known
    // ones, and the first number is repeated at the end. The answer must keep the order of first
    // mention.
    TAnswer a = askFeedback(authd.Port(), {accepted, unknown, noTax, otherAgent, refused, accepted});
    ASSERT_EQ(a.code, 0) << a.message;
    // The head file first; unknown numbers and another agent's declaration
    // get no file; a number asked twice is answered once.
    EXPECT_EQ(fileNames(a), (std::vector<std::string>{"SB_HEAD.xml", "FK_" + accepted + ".zip", "FK_" + noTax + ".zip",
                                                      "FK_" + refused + ".zip"}));
    EXPECT_EQ(leaves(fileOf(a, "SB_HEAD.xml")).size(), 1u);
    // The agent number is an attribute of the head file, so it is looked for in the raw text,
    // quotes included.
    EXPECT_NE(fileOf(a, "SB_HEAD.xml").find("KJYWRBM=\"" + kAgent + "\""), std::string::npos);

    using TDocs = std::vector<std::pair<std::string, TLeaves>>;
    struct TCase {
        const char* what;
        std::string wysbh;
        // Documents in the order of the zip, each with its leaves. A missing, additional or
        // reordered document fails the comparison just as a wrong value does.
        TDocs expected;
    } cases[] = {
        {"accepted with tax to pay: declaration, debit, summary",
         accepted,
         {{"sbfk_" + accepted + ".xml", sbfk(accepted, 1, "申报成功。", receivedOf(authd, accepted))},
          {"kkfk_" + accepted + ".xml", kkfk(accepted, 1, "扣款成功。", "290.00", "290.00")},
          {"fkxx_" + accepted + ".xml", summary(accepted, "202611", "290.00")}}},
        {"accepted without tax: sfcg 3 and no debit",
         noTax,
         {{"sbfk_" + noTax + ".xml", sbfk(noTax, 3, "申报成功，本期无应缴税款。", receivedOf(authd, noTax))},
          {"fkxx_" + noTax + ".xml", summary(noTax, "202611", "0.00")}}},
        {"refused: sfcg 0 with the reasons, nothing else",
         refused,
         {{"sbfk_" + refused + ".xml",
           sbfk(refused, 0, "申报失败：" + verdictOf(authd, refused)["reasons"][0].get<std::string>(),
                receivedOf(authd, refused))}}},
    };
    for (const auto& c : cases) EXPECT_EQ(feedbackOf(a, c.wysbh), c.expected) << c.what;
    // The table above takes the refusal text from the verdict itself and so would accept any
    // wording. This line ties it to the actual cause: [0] is the sbfk document, second[2] its fkxx
    // leaf.
    EXPECT_NE(feedbackOf(a, refused)[0].second[2].find("合计hjSre为18000.49"), std::string::npos);

    // The documents are GBK, as the authority's own files.
    const auto members = unzipped(fileOf(a, "FK_" + accepted + ".zip"));
    // rfind with position 0 matches only at the very start, so nothing may come before the XML
    // declaration.
    EXPECT_EQ(members[0].second.rfind("<?xml version=\"1.0\" encoding=\"GBK\"?>", 0), 0u);
    // Written as bytes because the literal would otherwise have the encoding of the source file.
    // Five characters take two bytes each in GBK; the comparisons with leaves() above would not
    // show which encoding was sent.
    EXPECT_NE(members[0].second.find("\xc9\xea\xb1\xa8\xb3\xc9\xb9\xa6\xa1\xa3"), std::string::npos);  // 申报成功。
}

// One server runs through the whole test while its script file is rewritten between requests. Each
// case can only pass if the file is read again for the request that follows the change.
TEST(Feedback6022, TheScriptIsReadForEveryRequest) {
    taxdecl::test::TTempDir dir;
    const std::string script = dir.Path() + "script.json";
    const std::string w = numberOf(1), other = numberOf(2);
    writeScript(script, "{\"" + w + "\": {\"pending_polls\": 1}}");
    TAuthd authd({"--script", script});
    ASSERT_EQ(declare(authd, w, envelope(w, standardPackage())).code, 0);
    ASSERT_EQ(declare(authd, other, envelope(other, standardPackage())).code, 0);
    // Read once, after declaring: the time of receipt belongs to the declaration, so every later
    // answer for this number must repeat it, whatever the script says.
    const std::string received = receivedOf(authd, w);

    // The first request of the number is still being processed, the second
    // is the verdict's answer.
    TAnswer first = askFeedback(authd.Port(), {w});
    ASSERT_EQ(first.code, 0) << first.message;
    // A pending answer has sfcg 2 and the sbfk document alone, although the verdict is already
    // stored and has tax to pay.
    EXPECT_EQ(feedbackOf(first, w), (std::vector<std::pair<std::string, TLeaves>>{
                                        {"sbfk_" + w + ".xml",
                                         sbfk(w, 2, "申报数据正在处理中，请稍后再获取反馈。", received)}}));
    TAnswer second = askFeedback(authd.Port(), {w});
    // With pending_polls 1 the first request used up the waiting, so this one gets the full set
    // for an accepted declaration with tax: sbfk, kkfk and fkxx.
    ASSERT_EQ(feedbackOf(second, w).size(), 3u);
    EXPECT_EQ(feedbackOf(second, w)[0].second, sbfk(w, 1, "申报成功。", received));

    using TDocs = std::vector<std::pair<std::string, TLeaves>>;
    // A script overrides only the keys it gives. In the "*" case sfcg 7 comes from "*" and fkxx
    // from the number's own entry, so the two are merged key by key. What no entry names still
    // comes from the verdict, such as the debit of 290.00.
    struct TCase {
        const char* what;
        std::string script;
        std::string wysbh;
        // With a scripted sfcg of 0 or 7 only sbfk is expected, without debit or summary. A failed
        // debit keeps the amount due, 290.00, but has 0.00 as the amount taken. An empty
        // id_updates list still produces a zrrxx document, with an empty body.
        TDocs expected;
    } cases[] = {
        {"sfcg and fkxx of the number",
         "{\"" + w + "\": {\"sfcg\": 0, \"fkxx\": \"人数不符\"}}",
         w,
         {{"sbfk_" + w + ".xml", sbfk(w, 0, "人数不符", received)}}},
        {"\"*\" for every number, the number's own entry wins",
         "{\"*\": {\"sfcg\": 7, \"fkxx\": \"全部\"}, \"" + other + "\": {\"fkxx\": \"单个\"}}",
         other,
         {{"sbfk_" + other + ".xml", sbfk(other, 7, "单个", received)}}},
        {"a debit with amounts as texts and numbers, no summary, an identification update",
         "{\"" + w + "\": {\"debit\": {\"sfcg\": 1, \"ykkhj\": 0, \"ykje\": \"0.50\"}, \"summary\": false,"
         " \"id_updates\": [{\"zzlxDm\": \"208\", \"zzhm\": \"E1234567\", \"nsrsbh\": \"N9\"}]}}",
         w,
         {{"sbfk_" + w + ".xml", sbfk(w, 1, "申报成功。", received)},
          {"kkfk_" + w + ".xml", kkfk(w, 1, "扣款成功。", "0", "0.50")},
          {"zrrxx_" + w + ".xml",
           {"taxML/zrrxx/zrrxxtitle/kjywrsbh=" + kAgent, "taxML/zrrxx/zrrxxbody/zrrxxmx/zzlxDm=208",
            "taxML/zrrxx/zrrxxbody/zrrxxmx/zzhm=E1234567", "taxML/zrrxx/zrrxxbody/zrrxxmx/nsrsbh=N9"}}}},
        {"a debit that failed, the update of another agent, texts that need escaping",
         "{\"" + w + "\": {\"debit\": {\"sfcg\": 2, \"fkxx\": \"余额<不足>&\"}, \"id_updates\": [], "
         "\"id_agent\": \"OTHER\"}}",
         w,
         {{"sbfk_" + w + ".xml", sbfk(w, 1, "申报成功。", received)},
          {"kkfk_" + w + ".xml", kkfk(w, 2, "余额<不足>&", "290.00", "0.00")},
          {"fkxx_" + w + ".xml", summary(w, "202611", "290.00")},
          {"zrrxx_" + w + ".xml", {"taxML/zrrxx/zrrxxtitle/kjywrsbh=OTHER", "taxML/zrrxx/zrrxxbody="}}}},
        {"no debit despite tax to pay",
         "{\"" + w + "\": {\"debit\": null}}",
         w,
         {{"sbfk_" + w + ".xml", sbfk(w, 1, "申报成功。", received)},
          {"fkxx_" + w + ".xml", summary(w, "202611", "290.00")}}},
        {"raw members replace the documents",
         "{\"" + w + "\": {\"raw_members\": [{\"name\": \"bad.xml\", \"text\": \"<taxML><sbfkbody>\"},"
         " {\"name\": \"empty.xml\", \"text\": \"\"}]}}",
         w,
         {{"bad.xml", {"<not well-formed>"}}, {"empty.xml", {"<not well-formed>"}}}},
    };
    for (const auto& c : cases) {
        writeScript(script, c.script);
        TAnswer a = askFeedback(authd.Port(), {c.wysbh});
        ASSERT_EQ(a.code, 0) << c.what << ": " << a.message;
        EXPECT_EQ(feedbackOf(a, c.wysbh), c.expected) << c.what;
    }
    writeScript(script,
                "{\"" + w + "\": {\"raw_members\": [{\"name\": \"bad.xml\", \"text\": \"<taxML><sbfkbody>\"}]}}");
    // In the table the raw member shows up only as "<not well-formed>". Here its bytes are
    // compared, so a broken text must be passed on exactly as the script gives it.
    EXPECT_EQ(unzipped(fileOf(askFeedback(authd.Port(), {w}), "FK_" + w + ".zip"))[0].second, "<taxML><sbfkbody>");
}

// Every case goes to the same server process, so each answer also proves that the errors before it
// did not bring the server down.
TEST(Feedback6022, AMalformedScriptAnswers9999AndTheServerGoesOn) {
    taxdecl::test::TTempDir dir;
    const std::string script = dir.Path() + "script.json";
    const std::string w = numberOf(1);
    struct TCase {
        const char* what;
        std::string text;  // "<folder>": a folder in the script's place
        // Part of the expected message. The code is 9999 for every case, so only this text shows
        // that the request failed for the intended reason.
        const char* message;
    } cases[] = {
        {"not JSON", "{\"a\": ", "不是JSON文本"},
        {"not an object", "[1, 2]", "应为JSON对象"},
        {"an unknown key", "{\"*\": {\"sfgc\": 1}}", "未知的键“sfgc”"},
        {"sfcg as text", "{\"*\": {\"sfcg\": \"1\"}}", "[*].sfcg：应为整数"},
        {"a negative pending_polls", "{\"*\": {\"pending_polls\": -1}}", "pending_polls"},
        {"an amount that is not a decimal", "{\"*\": {\"debit\": {\"ykje\": \"1e3\"}}}", "不是十进制金额"},
        {"a raw member climbing up", "{\"*\": {\"raw_members\": [{\"name\": \"../x.xml\", \"text\": \"\"}]}}",
         "不是文件名"},
        {"a raw member twice",
         "{\"*\": {\"raw_members\": [{\"name\": \"a.xml\", \"text\": \"\"}, {\"name\": \"a.xml\", \"text\": \"\"}]}}",
         "重复"},
        {"an update without its number", "{\"*\": {\"id_updates\": [{\"zzlxDm\": \"1\", \"zzhm\": \"2\"}]}}",
         "缺少nsrsbh"},
        {"a folder in the script's place", "<folder>", "无法读取测试脚本"},
    };
    // The script path is given although no file exists there yet; the server has to start and take
    // in the declaration all the same.
    TAuthd authd({"--script", script});
    ASSERT_EQ(declare(authd, w, envelope(w, standardPackage())).code, 0);
    for (const auto& c : cases) {
        // Clears the place first, since a folder cannot be created where the previous case left a
        // file. It also removes an empty folder, as the call after the loop needs to do for the
        // last case.
        std::filesystem::remove(script);
        if (c.text == "<folder>") std::filesystem::create_directory(script);
        else writeScript(script, c.text);
        TAnswer a = askFeedback(authd.Port(), {w});
        // The failure is reported in the code of the answer, not as an HTTP error, so the status
        // stays 200.
        EXPECT_EQ(a.status, 200) << c.what;
        EXPECT_EQ(a.code, 9999) << c.what;
        EXPECT_NE(a.message.find(c.message), std::string::npos) << c.what << ": " << a.message;
        EXPECT_TRUE(a.files.empty()) << c.what;
    }
    std::filesystem::remove(script);
    // No script (yet): the verdict's answer.
    TAnswer a = askFeedback(authd.Port(), {w});
    EXPECT_EQ(a.code, 0) << a.message;
    // The two files are SB_HEAD.xml and the feedback zip of the number. A missing script is
    // therefore no error, in contrast to one that cannot be read.
    EXPECT_EQ(fileNames(a).size(), 2u);
    // An empty object is a valid script that names no number, so the answer is the same as without
    // a script.
    writeScript(script, "{}");
    EXPECT_EQ(fileNames(askFeedback(authd.Port(), {w})).size(), 2u);
}

TEST(Feedback6022, FailNthCountsEachTransactionOnItsOwn) {
    taxdecl::test::TTempDir dir;
    const std::string script = dir.Path() + "script.json";
    const std::string w = numberOf(1);
    writeScript(script, "{\"*\": {\"pending_polls\": 1}}");
    // The longer form gives transaction, position and code: the first 6022 request fails with 8001
    // and the third with 9001. The short form "2:9999" has no transaction and applies to 6012.
    TAuthd authd(
        {"--fail-nth", "6022:1:8001", "--fail-nth", "6022:3:9001", "--fail-nth", "2:9999", "--script", script});
    ASSERT_EQ(declare(authd, w, envelope(w, standardPackage())).code, 0);
    std::vector<int> codes;
    std::vector<int> sfcg;
    for (int i = 0; i < 4; ++i) {
        TAnswer a = askFeedback(authd.Port(), {w});
        codes.push_back(a.code);
        auto docs = feedbackOf(a, w);
        // Takes the number after "=" from the sfcg leaf, the second one of sbfk: a leaf ending in
        // "sfcg=2" gives 2. -1 stands for an answer that carried no feedback.
        sfcg.push_back(docs.empty() ? -1 : std::stoi(docs[0].second[1].substr(docs[0].second[1].find('=') + 1)));
        if (a.code != 0) {
            EXPECT_TRUE(a.files.empty());
        }
    }
    // The four polls in turn: injected 8001, a normal answer, injected 9001, a normal answer. Both
    // failures come at the positions given, counted over 6022 requests including the failed ones.
    EXPECT_EQ(codes, (std::vector<int>{8001, 0, 9001, 0}));
    // An injected failure did not reach the business system: the first
    // poll that did is still the pending one.
    EXPECT_EQ(sfcg, (std::vector<int>{-1, 2, -1, 1}));
    // "2:9999" is the second 6012 request, not counting the feedback ones.
    EXPECT_EQ(declare(authd, numberOf(2), envelope(numberOf(2), standardPackage())).code, 9999);
    // The injection hits one position only, so the third declaration goes through again.
    EXPECT_EQ(declare(authd, numberOf(3), envelope(numberOf(3), standardPackage())).code, 0);

    // A second server with --fail and no declarations: the code comes back even for a number this
    // server has never received.
    TAuthd all({"--fail", "9001"});
    EXPECT_EQ(askFeedback(all.Port(), {w}).code, 9001);
}

TEST(Feedback6022, RequestsItCannotTakeInAnswer9999) {
    const std::string w = numberOf(1);
    const std::string good = requestDoc(kAgent);
    // Builds a valid head for the number and lets the caller spoil one thing in it, so that each
    // case differs from an acceptable request in a single point.
    auto withHead = [&](auto change) {
        nlohmann::json h = feedbackHead({w});
        change(h);
        return h;
    };
    struct TCase {
        const char* what;
        nlohmann::json head;
        // Name and content of the files posted. The name must match the one in the head, although
        // the content is the request document as plain XML and not a zip. In the case over 1 MB
        // the padding is 1100 * 1024 trailing blanks, which leave the XML well-formed, so only the
        // size can be the reason.
        std::vector<std::pair<std::string, std::string>> files;
        const char* message;
    } cases[] = {
        {"a DOCTYPE with an external entity", feedbackHead({w}),
         {{w + ".zip", "<?xml version=\"1.0\"?><!DOCTYPE DZSBB [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                       "<DZSBB><QQIDFK><BTXX KJYWRBM=\"&x;\"/></QQIDFK></DZSBB>"}},
         "DOCTYPE"},
        {"the request of another agent", feedbackHead({w}), {{w + ".zip", requestDoc("91110000MA0000000Y")}},
         "KJYWRBM[91110000MA0000000Y]与head的nsrsbh[" },
        {"not well-formed", feedbackHead({w}), {{w + ".zip", good.substr(0, good.size() - 8)}}, "不是可接收的XML文档"},
        {"another root", feedbackHead({w}), {{w + ".zip", "<DZSBA><QQIDFK><BTXX KJYWRBM=\"x\"/></QQIDFK></DZSBA>"}},
         "应为DZSBB"},
        {"no BTXX", feedbackHead({w}), {{w + ".zip", "<DZSBB><QQIDFK/></DZSBB>"}}, "缺少DZSBB/QQIDFK/BTXX"},
        {"no file", feedbackHead({w}), {}, "却有0个文件"},
        {"two files", feedbackHead({w}), {{w + ".zip", good}, {"b.zip", good}}, "却有2个文件"},
        {"a file under another name", feedbackHead({w}), {{"other.zip", good}}, "与head的file_name"},
        {"a number climbing up", withHead([](nlohmann::json& h) { h["wysbh"] = "../x"; }), {{w + ".zip", good}},
         "head的wysbh无效"},
        {"an empty number in the list", withHead([](nlohmann::json& h) { h["wysbh"] = "A,,B"; }),
         {{w + ".zip", good}}, "head的wysbh无效"},
        {"reference list of another length", withHead([](nlohmann::json& h) { h["feedback_refs"] = "123,123"; }),
         {{w + ".zip", good}}, "feedback_refs与wysbh的个数不符"},
        {"no void-request list", withHead([](nlohmann::json& h) { h.erase("void_requests"); }), {{w + ".zip", good}},
         "head缺少void_requests"},
        {"no agent", withHead([](nlohmann::json& h) { h.erase("nsrsbh"); }), {{w + ".zip", good}}, "head缺少nsrsbh"},
        {"tran_id of another transaction", withHead([](nlohmann::json& h) { h["tran_id"] = "6012"; }),
         {{w + ".zip", good}}, "tran_id"},
        {"a request over 1 MB", feedbackHead({w}), {{w + ".zip", good + std::string(1100 * 1024, ' ')}}, "大小限制"},
    };
    TAuthd authd;
    // The number is declared first, so it is known to the server and none of the refusals below
    // can be due to an unknown number.
    ASSERT_EQ(declare(authd, w, envelope(w, standardPackage())).code, 0);
    for (const auto& c : cases) {
        // The path always names 6022, also in the case where the tran_id in the head says 6012;
        // the two have to agree.
        TAnswer a = post(authd.Port(), "6022", c.head, c.files);
        EXPECT_EQ(a.status, 200) << c.what;
        EXPECT_EQ(a.code, 9999) << c.what << ": " << a.message;
        EXPECT_NE(a.message.find(c.message), std::string::npos) << c.what << ": " << a.message;
        EXPECT_TRUE(a.files.empty()) << c.what;
    }
    // An agent name with the characters that must be escaped, escaped.
    TAnswer named = post(authd.Port(), "6022", feedbackHead({w}),
                         {{w + ".zip", requestDoc(kAgent, "A&amp;B &quot;&lt;C&gt;")}});
    EXPECT_EQ(named.code, 0) << named.message;
    // The head file and the feedback zip: the request was not only parsed but answered in full.
    EXPECT_EQ(fileNames(named).size(), 2u);
}

TEST(Feedback6022, TheVerdictKeepsWhatFeedbackNeedsForEachCategory) {
    // The head of a normal declaration with its params replaced, because period and category are
    // taken from there when they are given.
    auto head = [](const std::string& w, const std::string& params) {
        nlohmann::json h = headOf(w);
        h["params"] = params;
        return h;
    };
    // The report's own period starts in September 2026 while the params of its case say October;
    // the expected month 202610 shows that the params win. The tax kjsehj has six decimals here
    // and is expected as "1234.50".
    const std::string xsg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<taxML xsi:type=\"xsgzrsdkjgrsdsbgbYwbw\" xmlns=\"" + kTaxNs +
        "\" xmlns:xsi=\"" + kXsiNs + "\"><xsgzrsdkjgrsdsbgbBzds><head><skssqq>2026-09-03</skssqq></head>"
        "<xsgzrsdkjgrsdsbgbBody><xsgzrsdkjgrsdsbgb/><xsgzrsdkjgrsdsbgbHj><xjhj>1.000000</xjhj>"
        "<ynssdehj>2.000000</ynssdehj><kjsehj>1234.500000</kjsehj></xsgzrsdkjgrsdsbgbHj></xsgzrsdkjgrsdsbgbBody>"
        "</xsgzrsdkjgrsdsbgbBzds></taxML>";
    // The tax stands in hjYbtse as 77.7 and must be stored as "77.70". The head is empty, so the
    // period can come only from the params, whose range of a whole year gives its first month,
    // 202601.
    const std::string tdhy =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<taxML xsi:type=\"tdhyndsdssbbYwbw\" xmlns=\"" + kTaxNs +
        "\" xmlns:xsi=\"" + kXsiNs + "\"><tdhyndsdssbbBzds><head/><body><tdhyndsdssbb/><tdhyndsdssbbHj>"
        "<hjQnsre>100</hjQnsre><hjYbtse>77.7</hjYbtse></tdhyndsdssbbHj></body></tdhyndsdssbbBzds></taxML>";
    std::string withPeriod = report(kRows);
    // A length of 0 inserts before the tag and replaces nothing. If the tag were missing, find
    // would return npos and replace would throw, so the test cannot go on with an unchanged
    // report.
    withPeriod.replace(withPeriod.find("<kjrs>"), 0, "<skssqq>2026-08-01</skssqq>");
    std::string amended = envelope(numberOf(5), standardPackage());
    // 18 is the length of the element searched for: 8 for the opening tag, 1 for the digit and 9
    // for the closing tag.
    amended.replace(amended.find("<sblxDm>0</sblxDm>"), 18, "<sblxDm>1</sblxDm>");

    struct TCase {
        const char* what;
        std::string wysbh, params, envelope;
        nlohmann::json expected;  // month, category, declaration_type, tax_due, verdict
    } cases[] = {
        {"restricted shares: kjsehj", numberOf(1, "SB0636"), "QSRQ=20261001;ZZRQ=20261031;BBLB=SB0636",
         envelope(numberOf(1, "SB0636"), {{"TaxMLBd_BDA0610137.xml", xsg}}),
         {"202610", "SB0636", 0, "1234.50", "accepted"}},
        {"specific industry: hjYbtse of its report", numberOf(2, "SB0611"), "QSRQ=20260101;ZZRQ=20261231;BBLB=SB0611",
         envelope(numberOf(2, "SB0611"), {{"TaxMLBd_BDA0610355.xml", tdhy}}),
         {"202601", "SB0611", 0, "77.70", "accepted"}},
        {"no parameters: the report's period and the number's category", numberOf(3), "",
         envelope(numberOf(3), {{"TaxMLBd_BDA0610135.xml", withPeriod}}),
         {"202608", "SB0603", 0, "290.00", "accepted"}},
        {"refused: the tax is not taken from a report that failed", numberOf(4),
         "QSRQ=20261101;ZZRQ=20261130;BBLB=SB0603", envelope(numberOf(4), refusedPackage()),
         {"202611", "SB0603", 0, "0.00", "refused"}},
        {"an amended declaration", numberOf(5), "QSRQ=20261101;ZZRQ=20261130;BBLB=SB0603", amended,
         {"202611", "SB0603", 1, "290.00", "accepted"}},
    };
    TAuthd authd;
    for (const auto& c : cases) {
        ASSERT_EQ(post(authd.Port(), "6012", head(c.wysbh, c.params), {{c.wysbh + ".xml", c.envelope}}).code, 0)
            << c.what;
        nlohmann::json v = verdictOf(authd, c.wysbh);
        // The outer parentheses keep the macro from splitting at the commas inside the braces.
        // Types count too: declaration_type must be a number, while tax_due is a text with two
        // decimals.
        EXPECT_EQ((nlohmann::json{v["month"], v["category"], v["declaration_type"], v["tax_due"], v["verdict"]}),
                  c.expected)
            << c.what << ": " << v.dump();
    }
}

}  // namespace
