/*
 * Checks a request to void a declaration, decides its outcome and turns the stored verdict into
 * the answer given later. CheckVoidEnvelope scans twice, first the service document and then its
 * body text as a document of its own, and appends what it finds to a list of reasons. JudgeVoid
 * has to run after it, since it adds findings from the stored declaration and accepts only if the
 * list is still empty. VoidVerdictJson and ReadVoidVerdict carry the verdict through its file, and
 * PlanVoidAnswer derives the answer from it unless the script sets one.
 */
#include "authority/f_VoidRequest.h"

#include <nlohmann/json.hpp>

#include "authority/f_XmlScanner.h"

namespace taxdecl::authority {

namespace {

constexpr size_t kMaxField = 256;
constexpr size_t kMaxReasonsShown = 20;

// Text of nothing but whitespace gives an empty string, which callers treat like a missing value.
std::string trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Drops a namespace prefix, so "x:sbbzftjrequest" and "sbbzftjrequest" compare equal. The prefix
// itself is not checked.
std::string_view localType(std::string_view type) {
    size_t colon = type.find(':');
    return colon == std::string_view::npos ? type : type.substr(colon + 1);
}

// A piece that would take the field past 256 bytes is dropped whole, not cut. With 200 bytes held,
// a piece of 100 is ignored, while a later one of 56 still fits.
void appendCapped(std::string& field, std::string_view text) {
    if (field.size() + text.size() <= kMaxField) field.append(text);
}

// The body's document: taxML of type sbbzftjrequest with jywysbh and lrrDm.
class TVoidDocumentHandler final : public TXmlHandler {
public:
    // Each start tag clears field_ first, so text after a nested element is not collected: 12, a
    // child element, then 34 leaves "12". A repeated element appends to the same string, which is
    // why the counts are kept for CheckVoidEnvelope to test.
    void OnStart(TXmlScanner& scanner, std::string_view name, std::string_view xsiType, int depth) override {
        field_ = nullptr;
        if (depth == 0) {
            if (name != "taxML") scanner.Fail("作废申请的根元素为" + std::string(name) + "，应为taxML");
            else if (localType(xsiType) != "sbbzftjrequest")
                scanner.Fail("作废申请的类型为[" + std::string(xsiType) + "]，应为[sbbzftjrequest]");
            return;
        }
        if (depth != 1) return;
        if (name == "jywysbh") {
            ++jywysbhCount;
            field_ = &jywysbh;
        } else if (name == "lrrDm") {
            ++lrrDmCount;
            field_ = &lrrDm;
        }
    }
    void OnEnd(TXmlScanner&, std::string_view, int) override { field_ = nullptr; }
    void OnText(TXmlScanner&, std::string_view text, int depth) override {
        if (depth == 1 && field_ != nullptr) appendCapped(*field_, text);
    }

    int jywysbhCount = 0, lrrDmCount = 0;
    std::string jywysbh, lrrDm;

private:
    std::string* field_ = nullptr;
};

// The service document: head (its tran_id and the jywysbh entry) and the
// body's text (CDATA sections joined).
class TVoidServiceHandler final : public TXmlHandler {
public:
    // The depth decides the meaning of a name: 0 is the root, 1 head or body, 2 an entry of the
    // head, 3 the name or value inside an entry. Elements not known at their depth are passed
    // over, except inside the body.
    void OnStart(TXmlScanner& scanner, std::string_view name, std::string_view, int depth) override {
        field_ = nullptr;
        if (depth == 0) {
            if (name != "service") scanner.Fail("根元素为" + std::string(name) + "，应为service");
            return;
        }
        if (depth == 1) {
            inHead_ = name == "head";
            inBody_ = name == "body";
            if (inHead_) ++headCount;
            // The counter moves only for a body element, thanks to the short circuit. A second
            // body stops the scan, as its text would otherwise be joined to the first.
            if (inBody_ && ++bodyCount > 1) scanner.Fail("含有多个body");
            return;
        }
        // The request document has to arrive as escaped text or CDATA; real child elements would
        // not reach the text that is scanned later.
        if (inBody_) {
            scanner.Fail("body中应为作废申请文本，却含有元素" + std::string(name));
            return;
        }
        if (!inHead_) return;
        if (depth == 2 && name == "tran_id") {
            sawTranId = true;
            field_ = &tranId;
        } else if (depth == 2 && name == "expand") {
            entryName_.clear();
            entryValue_.clear();
        } else if (depth == 3) {
            // Matches under any element of depth 2, but only expand clears the pair at its start
            // and reads it at its end, so what other elements leave there is not used.
            field_ = name == "name" ? &entryName_ : name == "value" ? &entryValue_ : nullptr;
        }
    }
    void OnEnd(TXmlScanner&, std::string_view name, int depth) override {
        field_ = nullptr;
        // The entry is judged when it closes, so name and value may come in either order. The
        // first jywysbh entry counts and later ones are ignored.
        if (depth == 2 && inHead_ && name == "expand" && trimmed(entryName_) == "jywysbh" && !sawJywysbh) {
            sawJywysbh = true;
            headJywysbh = trimmed(entryValue_);
        }
        if (depth == 1) inHead_ = inBody_ = false;
    }
    void OnText(TXmlScanner&, std::string_view text, int depth) override {
        // Body text is not capped like the fields, because it is the whole inner document. Its
        // size is bounded by that of the envelope already in memory.
        if (field_ != nullptr) appendCapped(*field_, text);
        else if (depth == 1 && inBody_) body.append(text);
    }

    int headCount = 0, bodyCount = 0;
    bool sawTranId = false, sawJywysbh = false;
    std::string tranId, headJywysbh, body;

private:
    bool inHead_ = false, inBody_ = false;
    std::string entryName_, entryValue_;
    std::string* field_ = nullptr;
};

// Shows at most 20 reasons and then the total: 23 reasons give the first 20 followed by a note
// that there are 23.
std::string joinedReasons(const std::vector<std::string>& reasons) {
    std::string text;
    for (size_t i = 0; i < reasons.size() && i < kMaxReasonsShown; ++i) text += (i == 0 ? "" : "；") + reasons[i];
    if (reasons.size() > kMaxReasonsShown) text += "；……（共" + std::to_string(reasons.size()) + "条）";
    return text;
}

}  // namespace

bool IsVoidRequestId(const std::string& id) {
    return IsStoreName(id) && id.find(',') == std::string::npos && id != "N";
}

std::string VoidVerdictJson(const TVoidVerdict& verdict) {
    nlohmann::ordered_json j;
    j["tran_id"] = kVoidTranId;
    j["wysbh"] = verdict.wysbh;
    j["request_id"] = verdict.requestId;
    j["received"] = verdict.received;
    j["verdict"] = verdict.outcome;
    j["reasons"] = verdict.reasons;
    j["nsrsbh"] = verdict.nsrsbh;
    j["month"] = verdict.month;
    j["category"] = verdict.category;
    j["channel_id"] = verdict.channelId;
    j["declaration_received"] = verdict.declarationReceived;
    // Invalid UTF-8 in a value is replaced rather than making dump throw, so text taken from the
    // request can't prevent the verdict from being written.
    return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

bool ReadVoidVerdict(const std::string& path, TVoidVerdict& verdict, std::string& error) {
    nlohmann::json j;
    if (!ReadVerdictObject(path, j, error)) return false;
    auto readText = [&](const char* key, std::string& out) { ReadVerdictText(j, key, out); };
    // Clears whatever the caller's object held, so a key absent from the file does not keep an old
    // value.
    verdict = TVoidVerdict();
    readText("wysbh", verdict.wysbh);
    readText("request_id", verdict.requestId);
    readText("received", verdict.received);
    readText("verdict", verdict.outcome);
    readText("nsrsbh", verdict.nsrsbh);
    readText("month", verdict.month);
    readText("category", verdict.category);
    readText("channel_id", verdict.channelId);
    readText("declaration_received", verdict.declarationReceived);
    ReadVerdictTexts(j, "reasons", verdict.reasons);
    // Only a verdict that says so voids anything.
    if (verdict.outcome != kVoidAccepted && verdict.outcome != kVoidUnknown) verdict.outcome = kVoidRefused;
    // An accepted verdict that also lists reasons contradicts itself and is read as refused.
    if (verdict.outcome == kVoidAccepted && !verdict.reasons.empty()) verdict.outcome = kVoidRefused;
    return true;
}

// Returns early only where the later checks would have nothing to work on; otherwise the findings
// add up, so one envelope can yield several reasons.
void CheckVoidEnvelope(const std::string& bytes, const std::string& fileName, const std::string& wysbh,
                       std::vector<std::string>& reasons) {
    const std::string prefix = "作废申请报文[" + fileName + "]：";
    TVoidServiceHandler service;
    {
        TXmlScanner scanner(service);
        scanner.Feed(bytes);
        if (!scanner.Finish()) {
            reasons.push_back(prefix + "不是可接收的XML文档（" + scanner.Error() + "）");
            return;
        }
    }
    if (service.headCount != 1) reasons.push_back(prefix + (service.headCount == 0 ? "缺少head" : "含有多个head"));
    if (service.bodyCount == 0) reasons.push_back(prefix + "缺少body");
    if (service.headCount != 1 || service.bodyCount == 0) return;
    // The head's tran_id and jywysbh entry are optional and compared only when present. The
    // jywysbh in the body's document is mandatory.
    if (service.sawTranId && trimmed(service.tranId) != kVoidTranId)
        reasons.push_back(prefix + "报文头的tran_id为[" + trimmed(service.tranId) + "]，应为[" + kVoidTranId + "]");
    if (service.sawJywysbh && service.headJywysbh != wysbh)
        reasons.push_back(prefix + "报文头的jywysbh[" + service.headJywysbh + "]与申报流水号[" + wysbh + "]不符");

    const std::string body = trimmed(service.body);
    if (body.empty()) {
        reasons.push_back(prefix + "body中没有作废申请");
        return;
    }
    TVoidDocumentHandler document;
    TXmlScanner scanner(document);
    scanner.Feed(body);
    if (!scanner.Finish()) {
        reasons.push_back(prefix + "body中的作废申请不可接收（" + scanner.Error() + "）");
        return;
    }
    if (document.jywysbhCount != 1)
        reasons.push_back(prefix + (document.jywysbhCount == 0 ? "作废申请缺少jywysbh" : "作废申请含有多个jywysbh"));
    else if (trimmed(document.jywysbh) != wysbh)
        reasons.push_back(prefix + "作废申请的jywysbh[" + trimmed(document.jywysbh) + "]与申报流水号[" + wysbh +
                          "]不符");
    // A missing, repeated or blank lrrDm all give this same reason.
    if (document.lrrDmCount != 1 || trimmed(document.lrrDm).empty())
        reasons.push_back(prefix + "作废申请缺少lrrDm");
}

void JudgeVoid(TVoidVerdict& verdict, const std::string& storeRoot, const std::string& params) {
    const std::string qsrq = ParameterOf(params, "QSRQ");
    // The month is the start of an eight-character date: "20250101" gives "202501". Any other
    // length leaves it empty, which switches off the month comparison below.
    verdict.month = qsrq.size() == 8 ? qsrq.substr(0, 6) : std::string();
    verdict.category = ParameterOf(params, "BBLB");

    TVerdict declaration;
    std::string error;
    // A declaration stored for another nsrsbh counts as not received, just like one that can't be
    // read. One stored without an nsrsbh is not compared.
    const bool known =
        ReadVerdict(storeRoot + "/" + kDeclareTranId + "/" + verdict.wysbh + "/" + kVerdictFileName, declaration,
                    error) &&
        (declaration.nsrsbh.empty() || declaration.nsrsbh == verdict.nsrsbh);
    // Unknown takes precedence over any envelope reasons, and the return leaves
    // declarationReceived empty.
    if (!known) {
        verdict.reasons.push_back("税务机关没有收到申报[" + verdict.wysbh + "]");
        verdict.outcome = kVoidUnknown;
        return;
    }
    verdict.declarationReceived = declaration.received;
    if (!declaration.Accepted())
        verdict.reasons.push_back("申报[" + verdict.wysbh + "]未通过校验，不能作废");
    else if (!declaration.voidedBy.empty())
        verdict.reasons.push_back("申报[" + verdict.wysbh + "]已作废");
    // Month and category are compared only when both sides have a value, so a request that omits
    // them is not refused for it.
    if (!verdict.month.empty() && !declaration.month.empty() && verdict.month != declaration.month)
        verdict.reasons.push_back("作废申请的所得月份[" + verdict.month + "]与申报的所得月份[" + declaration.month +
                                  "]不符");
    if (!verdict.category.empty() && !declaration.category.empty() && verdict.category != declaration.category)
        verdict.reasons.push_back("作废申请的报表类别[" + verdict.category + "]与申报的报表类别[" +
                                  declaration.category + "]不符");
    verdict.outcome = verdict.reasons.empty() ? kVoidAccepted : kVoidRefused;
}

// Each scripted value replaces only its own part, and the default text follows the final sfcg, not
// the verdict. An accepted request scripted to sfcg 0 without a text has no reasons to list and
// gets the plain failure message.
TVoidAnswer PlanVoidAnswer(const TVoidVerdict& verdict, const TScriptEntry& script) {
    TVoidAnswer answer;
    const TScriptVoid given = script.voidAnswer.value_or(TScriptVoid());
    if (given.silent) {
        answer.silent = true;
        return answer;
    }
    answer.sfcg = given.sfcg.value_or(verdict.outcome == kVoidAccepted ? 1 : 0);
    if (given.fkxx) answer.fkxx = *given.fkxx;
    else if (answer.sfcg == 1) answer.fkxx = "作废成功。";
    else if (verdict.reasons.empty()) answer.fkxx = "作废失败。";
    else answer.fkxx = "作废失败：" + joinedReasons(verdict.reasons);
    return answer;
}

}  // namespace taxdecl::authority
