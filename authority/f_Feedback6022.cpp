// Transaction 6022: feedback for declarations the authority received. The
// request names the declarations in its head and carries the agent's GBK
// request document; the answer carries "SB_HEAD.xml" and one feedback file
// per declaration the authority knows for that agent; a void request it
// names is answered in its declaration's file.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "authority/f_AnnualBatch.h"
#include "authority/f_AuthorityServer.h"
#include "authority/f_FeedbackDocs.h"
#include "authority/f_FeedbackScript.h"
#include "authority/f_VoidRequest.h"
#include "authority/f_XmlScanner.h"

namespace taxdecl::authority {

namespace {

constexpr uint64_t kMaxFeedbackRequestBytes = 1 << 20;  // the request is a few hundred bytes
constexpr size_t kMaxNumbers = 999;                     // with SB_HEAD.xml the host's 1000 answer files

// parseRequest fills this for handleFeedback. The two lists run in parallel: voids[i] belongs to
// numbers[i], so whatever adds to or drops from one must do the same to the other.
struct TFeedbackRequest {
    std::string nsrsbh;
    std::vector<std::string> numbers;  // in request order, each once
    std::vector<std::string> voids;    // the void request named for each number, empty for "N"
};

// The request document: <DZSBB><QQIDFK><BTXX KJYWRBM=... /> ...
class TRequestDocument final : public TXmlHandler {
public:
    // The path is followed by depth. inQqidfk_ is set anew at each element of depth 1, so a BTXX
    // at depth 2 counts under QQIDFK but not under one of its siblings.
    void OnStart(TXmlScanner& scanner, std::string_view name, std::string_view, int depth) override {
        if (depth == 0 && name != "DZSBB") scanner.Fail("根元素为" + std::string(name) + "，应为DZSBB");
        if (depth == 1) inQqidfk_ = name == "QQIDFK";
        if (depth == 2 && inQqidfk_ && name == "BTXX") {
            // A second BTXX is refused because its KJYWRBM would replace the first one's in
            // kjywrbm_, and the agent compared would depend on the order of the elements.
            if (sawBtxx_) scanner.Fail("请求报文含有多个BTXX");
            sawBtxx_ = true;
            kjywrbm_ = scanner.Attribute("KJYWRBM");
        }
    }
    void OnEnd(TXmlScanner&, std::string_view, int) override {}
    void OnText(TXmlScanner&, std::string_view, int) override {}

    // sawBtxx_ is kept apart from kjywrbm_ so that checkRequestDocument can tell a missing BTXX
    // from one with an empty KJYWRBM; each has its own reason text.
    bool inQqidfk_ = false, sawBtxx_ = false;
    std::string kjywrbm_;
};

bool checkRequestDocument(const std::string& bytes, const std::string& nsrsbh, std::string& why) {
    TRequestDocument document;
    TXmlScanner scanner(document);
    scanner.Feed(bytes);
    // The handler's fields are looked at after Finish has accepted the document, so a broken
    // document is reported as such and not as a missing BTXX.
    if (!scanner.Finish()) {
        why = "请求报文不是可接收的XML文档（" + scanner.Error() + "）";
        return false;
    }
    if (!document.sawBtxx_) {
        why = "请求报文缺少DZSBB/QQIDFK/BTXX";
        return false;
    }
    // An empty KJYWRBM cannot match, because parseRequest has already refused an empty nsrsbh in
    // the head.
    if (document.kjywrbm_ != nsrsbh) {
        why = "请求报文的KJYWRBM[" + document.kjywrbm_ + "]与head的nsrsbh[" + nsrsbh + "]不符";
        return false;
    }
    return true;
}

// Checks the head, then the one file, then the file against the head, and stops at the first thing
// wrong. The caller tests why and not the return value, so each path that returns false must set
// why. On false, request may be partly filled and must not be used.
bool parseRequest(const std::string& headText, bool sawHead, const TAuthorityServer::TFiles& files,
                  TFeedbackRequest& request, std::string& why) {
    // With exceptions switched off, text that is not JSON gives a discarded value, which is turned
    // into a reason below.
    auto head = nlohmann::json::parse(headText, nullptr, false);
    if (!sawHead || head.is_discarded() || !head.is_object()) {
        why = "head应为JSON对象";
        return false;
    }
    // False when the key is absent or not a string, and out is then left alone. An empty string
    // counts as present, so a caller that needs content tests for it as well.
    auto text = [&](const char* key, std::string& out) {
        auto it = head.find(key);
        if (it == head.end() || !it->is_string()) return false;
        out = it->get<std::string>();
        return true;
    };
    std::string tranId, wysbh, fileName, refs, voids;
    if (!text("tran_id", tranId) || tranId != kFeedbackTranId) {
        why = "head的tran_id与交易不符";
        return false;
    }
    if (!text("nsrsbh", request.nsrsbh) || request.nsrsbh.empty()) {
        why = "head缺少nsrsbh";
        return false;
    }
    if (!text("wysbh", wysbh) || wysbh.empty()) {
        why = "head缺少wysbh";
        return false;
    }
    const std::vector<std::string> numbers = check::SplitCommaList(wysbh);
    // The limit applies to the list as sent, before repeated numbers are dropped: 1000 entries are
    // refused even when some are the same.
    if (numbers.size() > kMaxNumbers) {
        why = "一次请求的申报超过" + std::to_string(kMaxNumbers) + "个";
        return false;
    }
    // Each number becomes a path component under the store in handleFeedback and part of a file
    // name in the answer, so this check has to come before either use.
    for (const auto& n : numbers) {
        if (!IsStoreName(n)) {
            why = "head的wysbh无效：" + n;
            return false;
        }
    }
    // One entry per declaration in each list; annual declarations have
    // neither references nor void requests.
    const bool annual = std::all_of(numbers.begin(), numbers.end(), IsAnnualNumber);
    // The lists are matched by position, so three numbers need three entries in each. One number
    // that is not annual is enough to make both lists required for the whole request.
    for (auto [key, value] : {std::pair{"feedback_refs", &refs}, {"void_requests", &voids}}) {
        if (annual) break;
        if (!text(key, *value)) {
            why = std::string("head缺少") + key;
            return false;
        }
        if (check::SplitCommaList(*value).size() != numbers.size()) {
            why = std::string("head的") + key + "与wysbh的个数不符";
            return false;
        }
    }
    if (!text("file_name", fileName)) {
        why = "head缺少file_name";
        return false;
    }
    if (files.size() != 1) {
        why = "请求应带一个反馈请求报文，却有" + std::to_string(files.size()) + "个文件";
        return false;
    }
    if (files[0].first != fileName) {
        why = "文件名[" + files[0].first + "]与head的file_name[" + fileName + "]不符";
        return false;
    }
    if (!checkRequestDocument(files[0].second, request.nsrsbh, why)) return false;
    // Annual requests get one empty entry per number, so that voidList[i] below is valid for each
    // index of numbers.
    const std::vector<std::string> voidList = annual ? std::vector<std::string>(numbers.size()) : check::SplitCommaList(voids);
    // An id that passes is later used as a folder name under the void transaction, so anything but
    // empty, "N" or a well-formed id is refused here.
    for (const auto& id : voidList) {
        if (!id.empty() && id != "N" && !IsVoidRequestId(id)) {
            why = "head的void_requests无效：" + id;
            return false;
        }
    }
    std::set<std::string> seen;
    // The index runs over the lists as sent, which keeps both in step while repeats are skipped;
    // the first entry wins. Numbers A,B,A with void requests N,x,y give A with none and B with x,
    // and y is dropped.
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (!seen.insert(numbers[i]).second) continue;
        request.numbers.push_back(numbers[i]);
        request.voids.push_back(voidList[i] == "N" ? std::string() : voidList[i]);
    }
    return true;
}

}  // namespace

// Takes the request into memory, reads script and request, makes one file per declaration it can
// answer, then marks the voided ones and sends the files behind SB_HEAD.xml. A file that cannot be
// made ends the whole request with 9999, before anything is marked.
void TAuthorityServer::handleFeedback(const httplib::Request& req, httplib::Response& res,
                                      const httplib::ContentReader& reader, uint64_t number) {
    const std::string tranId = kFeedbackTranId;
    const uint64_t limit = std::min(options_.maxRequestBytes, kMaxFeedbackRequestBytes);
    TIncoming in;
    if (!takeRequest(req, res, reader, tranId, number, TSink::Memory, std::string(), limit, in)) return;
    TFeedbackScript script;
    std::string error;
    // The script is loaded for each request, and one that cannot be loaded is answered with its
    // error before the request's content is looked at.
    if (!options_.script.empty() && !script.Load(options_.script, error)) {
        answer(res, tranId, number, 9999, error);
        return;
    }
    TFeedbackRequest request;
    std::string why = in.invalid;
    // parseRequest runs when taking the request in found nothing wrong, so an earlier reason is
    // not overwritten.
    if (why.empty()) parseRequest(in.head, in.sawHead, in.memoryFiles, request, why);
    if (!why.empty()) {
        answer(res, tranId, number, 9999, "请求无效：" + why);
        return;
    }

    TFiles files;
    std::vector<TVoidVerdict> voided;  // marked once the whole answer is made
    for (size_t i = 0; i < request.numbers.size(); ++i) {
        const std::string& wysbh = request.numbers[i];
        TVerdict verdict;
        // A declaration of another agent is as unknown as one never received.
        const bool known =
            ReadVerdict(store_.Root() + "/" + kDeclareTranId + "/" + wysbh + "/" + kVerdictFileName, verdict, error) &&
            (verdict.nsrsbh.empty() || verdict.nsrsbh == request.nsrsbh);
        // The documents and file names are built from verdict.wysbh, so it is set to the number
        // asked for, whatever the stored file held.
        verdict.wysbh = wysbh;
        TVoidVerdict voidRequest;
        // The void request is tried first. When none is named, its verdict cannot be read or it
        // belongs to another agent, control falls through to the declaration's own feedback.
        if (!request.voids[i].empty() &&
            ReadVoidVerdict(store_.Root() + "/" + kVoidTranId + "/" + wysbh + "/" + request.voids[i] + "/" +
                                kVerdictFileName,
                            voidRequest, error) &&
            (voidRequest.nsrsbh.empty() || voidRequest.nsrsbh == request.nsrsbh)) {
            const TScriptEntry entry = script.For(wysbh);
            const TVoidAnswer plan = PlanVoidAnswer(voidRequest, entry);
            if (!plan.silent) {
                voidRequest.wysbh = wysbh;
                voidRequest.requestId = request.voids[i];
                TZipMember file;
                // An unknown declaration is passed as nullptr, which keeps the data of another
                // agent's declaration out of the answer.
                if (!VoidFeedbackFile(voidRequest, plan, known ? &verdict : nullptr, entry, file, error)) {
                    log("cannot make the void feedback of " + wysbh + ": " + error);
                    answer(res, tranId, number, 9999, "税务机关无法生成反馈。");
                    return;
                }
                files.emplace_back(std::move(file.name), std::move(file.bytes));
                // A void can be answered as done for a declaration that is not known, but then
                // there is no receipt to mark.
                if (plan.sfcg == 1 && known) voided.push_back(voidRequest);
                // Leaving here skips countPoll, so a request answered by its void feedback does
                // not use up one of the script's pending polls.
                continue;
            }
            // Silent: the authority never got it; the declaration's own feedback.
        }
        if (!known) continue;
        TZipMember file;
        // Counted after the known test and before the file is made, since PlanFeedback expects a
        // number that includes this request.
        const uint64_t poll = countPoll(wysbh);
        const bool made = IsAnnualNumber(wysbh) ? AnnualFeedbackFile(verdict, script.For(wysbh), poll, file, error)
                                                : FeedbackFile(verdict, script.For(wysbh), poll, file, error);
        if (!made) {
            log("cannot make the feedback of " + wysbh + ": " + error);
            answer(res, tranId, number, 9999, "税务机关无法生成反馈。");
            return;
        }
        files.emplace_back(std::move(file.name), std::move(file.bytes));
    }
    // One time serves both the void marks and the head file, so the two agree.
    const std::string now = UtcTimeText();
    for (const auto& v : voided) {
        // The declaration voided is the receipt the request was judged on.
        if (!store_.MarkVoided(v.wysbh, v.declarationReceived, v.requestId, now, error))
            log("void of " + v.wysbh + " not marked: " + error);
        else
            log(std::string(kVoidTranId) + " " + v.wysbh + " " + v.requestId + ": voided");
    }
    // The size is taken before the insertion, so SB_HEAD.xml does not count itself: with three
    // feedback files WJSL is 3 and the list then holds four.
    files.insert(files.begin(), {"SB_HEAD.xml", HeadXml(request.nsrsbh, now, files.size())});
    answer(res, tranId, number, 0, "反馈已返回。", files,
           std::to_string(files.size() - 1) + " of " + std::to_string(request.numbers.size()) + " declarations known");
}

}  // namespace taxdecl::authority
