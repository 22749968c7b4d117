// The annual proxy batch on 6012 and its feedback on 6022: envelopes made
// by the library's annual generator, checked and stored by taxauthd.
#include <functional>

#include "annual/f_12WGenerateReportFile.h"
#include "tests/annual/annual_fixture.h"
#include "tests/authority/feedback_support.h"

namespace taxdecl::test {
namespace {

using authd::TAnswer;
using authd::TAuthd;

// Sends generated envelopes to a running taxauthd, then checks the verdicts it stored and the
// feedback it returns. A send that answers 0 only means the request was taken in; whether a report
// was accepted is read from its stored verdict, or asked for over 6022.
class AnnualBatchTest : public AnnualTest {
protected:
    // The envelope of the reports, as the declaration manager sends it.
    std::string Envelope(TMemList* list, const std::string& batch) {
        annual::TGenerateReportFile generator;
        std::string path;
        EXPECT_EQ(generator.DoGenerateReportFile(batch, 0, list, path, nullptr), 0)
            << generator.GetErrorInfo()->GetErrorMsg();
        return ReadAll(path);
    }
    // Keeps list order, which matters because the daemon compares the head's numbers with the
    // envelope's in sequence.
    static std::string Joined(TMemList* list) {
        std::string out;
        for (int32_t i = 0; i < list->Count(); ++i) out += (i ? "," : "") + list->Item(i)->GetWYSBH();
        return out;
    }
    nlohmann::json Head(const std::string& numbers, const std::string& batch) {
        return {{"tran_id", "6012"}, {"channel", "TAXDECL"},   {"wysbh", numbers}, {"file_name", "B.zip"},
                {"params", ""},      {"nsrsbh", kAgentNsrsbh}, {"sbpch", batch},   {"swjgdm", "13301000000"}};
    }
    TAnswer Send(const std::string& numbers, const std::string& batch, const std::string& envelope) {
        // The attached file's name has to agree with the file_name given in Head.
        return authd::post(authd_.Port(), "6012", Head(numbers, batch), {{"B.zip", envelope}});
    }
    // The first number names the attached file, so numbers must not be empty.
    TAnswer AskFeedback(const std::vector<std::string>& numbers) {
        nlohmann::json head = {{"tran_id", "6022"},
                               {"channel", "TAXDECL"},
                               {"nsrsbh", kAgentNsrsbh},
                               {"params", ""},
                               {"wysbh", authd::joined(numbers)},
                               {"file_name", numbers.front() + ".zip"}};
        return authd::post(authd_.Port(), "6022", head, {{numbers.front() + ".zip", authd::requestDoc(kAgentNsrsbh)}});
    }
    // The declaration feedback's sfcg and fkxx in a feedback file.
    static std::pair<std::string, std::string> Verdict(const std::string& zip) {
        auto members = authd::unzipped(zip);
        // A wrong member count is returned in place of the sfcg, so the comparison in the test
        // fails with the count in view.
        if (members.size() != 1) return {"<" + std::to_string(members.size()) + " members>", ""};
        std::string sfcg, fkxx;
        for (const auto& leaf : authd::leaves(members[0].second)) {
            // Each leaf is a path, an equals sign and the value. The prefix is 27 characters long,
            // and so is the one for fkxx.
            if (leaf.rfind("taxML/sbfkbody/sbfkmx/sfcg=", 0) == 0) sfcg = leaf.substr(27);
            if (leaf.rfind("taxML/sbfkbody/sbfkmx/fkxx=", 0) == 0) fkxx = leaf.substr(27);
        }
        return {sfcg, fkxx};
    }
    nlohmann::json StoredVerdict(const std::string& number) { return authd::verdictOf(authd_, number); }

    // The script path lies in the host's directory; host_ belongs to the base class and so exists
    // before this member is built. The file itself is written later, and only by the test that
    // needs it.
    TAuthd authd_{{"--script", host_.Dir() + "script.json"}};
};

TEST_F(AnnualBatchTest, ABatchIsStoredPerTaxpayerAndAnsweredPerNumber) {
    auto a = Report(1, 130000), b = Report(2, 200000), c = Report(3, 150000);
    b->jydwNsrmc = "甲&乙]]>公司";
    auto list = ListOf({a, b, c});
    ASSERT_EQ(Send(Joined(list.get()), "BATCH1", Envelope(list.get(), "BATCH1")).code, 0);
    // The batch has a verdict of its own under its batch number, beside the one for each report.
    EXPECT_EQ(StoredVerdict("BATCH1")["verdict"], "accepted");
    for (auto& r : {a, b, c}) {
        auto v = StoredVerdict(r->wysbh);
        EXPECT_EQ(v["verdict"], "accepted") << v.dump();
        EXPECT_EQ(v["category"], "SB0627");
        EXPECT_EQ(v["month"], "2026");
        EXPECT_TRUE(std::filesystem::exists(authd_.Store() + "/6012/" + r->wysbh + "/" + r->wysbh + ".xml"));
    }

    // Written after the batch was accepted, so the script changes only the feedback: b gets a
    // failure text, and c stays pending for one poll.
    std::ofstream(host_.Dir() + "script.json") << "{\"" + b->wysbh +
                                                      "\": {\"sfcg\": 0, \"fkxx\": \"申报失败：职业代码有误\"}, \"" +
                                                      c->wysbh + "\": {\"pending_polls\": 1}}";
    // The last number was never declared; it gets no file, and the request as a whole still
    // succeeds.
    TAnswer answer = AskFeedback({a->wysbh, b->wysbh, c->wysbh, "SB0627_unknown_0_01"});
    ASSERT_EQ(answer.code, 0) << answer.message;
    EXPECT_EQ(authd::fileNames(answer),
              (std::vector<std::string>{"SB_HEAD.xml", "FK_" + a->wysbh + ".zip", "FK_" + b->wysbh + ".zip",
                                        "FK_" + c->wysbh + ".zip"}));
    EXPECT_EQ(Verdict(authd::fileOf(answer, "FK_" + a->wysbh + ".zip")),
              std::make_pair(std::string("1"), std::string("申报成功。")));
    EXPECT_EQ(Verdict(authd::fileOf(answer, "FK_" + b->wysbh + ".zip")).second, "申报失败：职业代码有误");
    // The first poll uses up c's single pending answer and gives 2, so asking again on the next
    // line gives 1.
    EXPECT_EQ(Verdict(authd::fileOf(answer, "FK_" + c->wysbh + ".zip")).first, "2");
    EXPECT_EQ(Verdict(authd::fileOf(AskFeedback({c->wysbh}), "FK_" + c->wysbh + ".zip")).first, "1");
}

TEST_F(AnnualBatchTest, WhatIsRefused) {
    struct TCase {
        const char* what;
        // Applied before the envelope is generated. The first case lowers the item and the total
        // together, so the sums still agree and only the limit is broken: exactly 120,000.00 does
        // not count as over it.
        std::function<void(TMemReport&)> change;  // of the second report
        // Edits the finished envelope text, for faults the generator would not produce itself.
        std::function<std::string(std::string)> tamper;
        // True when the fault concerns the whole batch, so the untouched first report must be
        // refused as well.
        bool batchReason;
        std::string reason;
    } cases[] = {
        {"exactly 120,000.00", [](TMemReport& r) { r.items["01"]->v[2] = r.totals->v[2] = Currency::FromYuan(120000); },
         nullptr, false, "年所得未超过12万元"},
        {"totals not the sum", [](TMemReport& r) { r.totals->v[2] = *Currency::Parse("150000.01"); }, nullptr, false,
         "合计allSdehj为150000.01，各项之和为150000.00"},
        {"another tran_seq", nullptr,
         [](std::string e) { return e.replace(e.find("<tran_seq>B</tran_seq>"), 22, "<tran_seq>C</tran_seq>"); }, true,
         "tran_seq[C]与批次号[B]不符"},
        {"a document twice", nullptr,
         [](std::string e) {
             // Searching from position 10 skips the envelope's own declaration and finds the first
             // inner document. Adding 10 takes in its closing tag, and the copy is inserted
             // straight after it.
             size_t start = e.find("<?xml", 10), end = e.find("</service>", start) + 10;
             return e.insert(end, e.substr(start, end - start));
         },
         true, "重复"},
    };
    for (const auto& c : cases) {
        // New reports for each case, so one case's change does not carry over into the next.
        auto a = Report(1, 130000), b = Report(2, 150000);
        if (c.change) c.change(*b);
        auto list = ListOf({a, b});
        std::string envelope = Envelope(list.get(), "B");
        if (c.tamper) envelope = c.tamper(envelope);
        // The send succeeds even for a bad envelope, because the refusal is recorded in the
        // verdicts.
        ASSERT_EQ(Send(Joined(list.get()), "B", envelope).code, 0) << c.what;
        auto va = StoredVerdict(a->wysbh), vb = StoredVerdict(b->wysbh);
        EXPECT_EQ(va["verdict"], c.batchReason ? "refused" : "accepted") << c.what << va.dump();
        EXPECT_EQ(vb["verdict"], "refused") << c.what;
        // The dump leaves Chinese text unescaped, so the reason can be found as a plain substring.
        std::string reasons = vb["reasons"].dump();
        EXPECT_NE(reasons.find(c.reason), std::string::npos) << c.what << reasons;
    }
}

TEST_F(AnnualBatchTest, AHeadListThatDoesNotMatchTheEnvelope) {
    auto a = Report(1, 130000), b = Report(2, 150000);
    auto list = ListOf({a, b});
    const std::string envelope = Envelope(list.get(), "B");
    // A number repeated in the head is turned down at once, with a message in the answer instead
    // of a stored verdict.
    EXPECT_EQ(Send(a->wysbh + "," + a->wysbh, "B", envelope).message, "请求无效：head的wysbh重复：" + a->wysbh);
    // The same two numbers in the other order are taken in, but the mismatch with the envelope's
    // list is recorded as a reason.
    ASSERT_EQ(Send(b->wysbh + "," + a->wysbh, "B", envelope).code, 0);
    EXPECT_NE(StoredVerdict(a->wysbh)["reasons"].dump().find("jywysbhs与请求的申报序号不符"), std::string::npos);
    // Here the head names only one of the envelope's two reports, which again shows up in the
    // stored reasons and not in the answer code.
    ASSERT_EQ(Send(a->wysbh, "B", envelope).code, 0);
    EXPECT_NE(StoredVerdict(a->wysbh)["reasons"].dump().find("不在jywysbhs中"), std::string::npos);
}

}  // namespace
}  // namespace taxdecl::test
