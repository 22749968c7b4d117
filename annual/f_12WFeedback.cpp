// Applying the authority's feedback files to the annual reports.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "annual/f_12WDeclareFeedBackMgrImpl.h"
#include "annual/f_12WSupport.h"
#include "frame/f_Clock.h"
#include "frame/f_Convert.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"
#include "reportfile/f_TaxMLText.h"

namespace taxdecl {
namespace {

constexpr const char* kMsgNoMatch = "本地校验信息：局端反馈信息与本次申报信息不符，请与技术支持人员联系。";
constexpr const char* kMsgUnzip = "解析反馈文件失败。原因：解压缩失败。";
constexpr const char* kMsgEmpty = "解析反馈文件失败。原因：反馈文为空。";
constexpr const char* kMsgIllegal = "处理申报反馈信息出错！具体信息：申报反馈文件非法。";
constexpr const char* kMsgNoRows = "处理申报反馈信息出错。具体信息：申报反馈文件非法。";
constexpr const char* kMsgWysbhMismatch = "校验出错，反馈和本地WYSBH不匹配。";
constexpr const char* kMsgStoreFeedback = "获取反馈，更新纳税人[%s][%s][%s]申报表时失败。";
constexpr const char* kMsgVoidFailed = "作废纳税人[%s][%s][%s]申报表数据时失败。";
constexpr const char* kMsgRenewFailed = "申报反馈信息：申报表的申报序号[%s]无法更新。";
constexpr const char* kStars = "******************************************************************";

// A document from outside: no network, no DTD, no entity substitution.
struct TXmlDoc {
    // Stays null when the file cannot be parsed or is refused, so users test it before asking for
    // the root. Nodes point into this tree and are valid only while the object lives.
    xmlDocPtr doc = nullptr;
    explicit TXmlDoc(const std::string& path) {
        doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        // A DOCTYPE alone is enough to create the internal subset, so such a document is dropped
        // and then looks to the callers like one that could not be parsed.
        if (doc && (doc->intSubset || doc->extSubset)) {
            xmlFreeDoc(doc);
            doc = nullptr;
        }
    }
    ~TXmlDoc() {
        if (doc) xmlFreeDoc(doc);
    }
    TXmlDoc(const TXmlDoc&) = delete;
    TXmlDoc& operator=(const TXmlDoc&) = delete;
};

// Skips the text nodes that line breaks and indentation leave between elements. A null parent
// gives null, so the root can be passed unchecked.
xmlNodePtr FirstElement(xmlNodePtr parent) {
    for (xmlNodePtr c = parent ? parent->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) return c;
    return nullptr;
}

// A null parent gives an empty list; ProcessDeclareFeedback relies on this to treat an unreadable
// document like one without rows.
std::vector<xmlNodePtr> Elements(xmlNodePtr parent) {
    std::vector<xmlNodePtr> out;
    for (xmlNodePtr c = parent ? parent->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) out.push_back(c);
    return out;
}

// libxml2 keeps a bound namespace prefix apart from the name, so "x:row" compares as "row".
std::string NameOf(xmlNodePtr node) { return reinterpret_cast<const char*>(node->name); }

// Takes the first child with exactly this name, upper and lower case being distinct. A missing
// child and an empty one both give an empty text.
std::string ChildText(xmlNodePtr row, const char* name) {
    for (xmlNodePtr c : Elements(row)) {
        if (NameOf(c) != name) continue;
        // libxml2 returns a newly allocated copy, so the text is taken over into a string before
        // the buffer is freed.
        xmlChar* content = xmlNodeGetContent(c);
        std::string text = content ? reinterpret_cast<const char*>(content) : "";
        xmlFree(content);
        return TrimText(text);
    }
    return {};
}

std::string Lower(std::string s) {
    // The cast to unsigned char matters: bytes of non-ASCII text may be negative as char, and
    // tolower is undefined for those.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

int32_t IntegerOr0(const std::string& text) {
    int64_t v = 0;
    // Text that is no integer or does not fit in 32 bits gives 0, for example "", "abc" or
    // "2147483648"; the caller cannot tell this from a real 0.
    if (ParseIntegerText(text, INT32_MIN, INT32_MAX, v) != TParseStatus::Ok) return 0;
    return static_cast<int32_t>(v);
}

// Cuts a list of paths into its lines, without line ends and without empty entries: "a\r\nb\n"
// gives a and b.
std::vector<std::string> Lines(const std::string& all) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) out.push_back(line);
        start = end + 1;
    }
    return out;
}

}  // namespace

// Finds the report by the number in the response's file name, unpacks the response and hands the
// feedback documents in it to ProcessDeclareFeedback. The text gets the taxpayer's heading first,
// so a later failure leaves that heading in it.
bool T12WDeclareFeedMgr::SaveHQFKXX(I12WReportList* list, const std::string& responsePath, IProgressView*,
                                    std::string& text) {
    return RunMethod<bool>(FErrorInfo.get(), "T12WDeclareFeedMgr.SaveHQFKXX", false, [&] {
        // Logs the message, records it and returns false, so a failing step can leave in one
        // statement.
        auto fail = [&](const char* message) {
            LogError(message);
            SetError(FErrorInfo.get(), ErrCodeException, message);
            return false;
        };
        const std::string fileName = std::filesystem::path(responsePath).filename().string();
        const size_t sep = fileName.find('_');
        std::string key;
        if (sep != std::string::npos) {
            std::string rest = fileName.substr(sep + 1);
            // The key is what follows the first underscore, less the four characters of the
            // extension: "FK_A100.zip" gives "A100", and "FK_A_1.zip" gives "A_1". With "FK_.zip"
            // nothing is left, the key stays empty and the file matches no report.
            key = rest.size() > 4 ? rest.substr(0, rest.size() - 4) : std::string();
        }
        const int32_t index = key.empty() ? -1 : list->IndexOfWYSBH(key);
        // Checked before anything is added to the text or unpacked, so a file that belongs to no
        // listed report leaves no trace in either.
        if (index < 0) {
            SetError(FErrorInfo.get(), ErrUserAction, kMsgNoMatch);
            return false;
        }
        auto report = list->Item(index);
        const std::string zzlxName = CodeDictionary()->GetZZLXName(report->GetZZLX());
        text += std::string(CRLF) + "姓名[" + report->GetNSRXM() + "] 证照类型[" + zzlxName + "] 证照号码[" +
                report->GetZZHM() + "]" + CRLF;
        text += std::string(CRLF) + "申报年度【" + report->GetSDNF() + "】" + CRLF;

        // The stamp goes down to the millisecond and gives the response a directory of its own,
        // which keeps equally named documents of other responses apart.
        std::string dir = annual::AnnualDirectory() + clock::Now().Format("yyyymmddhhnnsszzz") + "/";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        std::string extracted;
        if (!HostBaseFuncs()->ExtractZip(responsePath, dir, extracted)) return fail(kMsgUnzip);
        auto files = Lines(extracted);
        if (files.empty()) return fail(kMsgEmpty);
        for (const auto& file : files) {
            bool declareFeedback = false;
            {
                // The document is opened here only to learn its kind. The block frees the tree
                // before ProcessDeclareFeedback parses the same file again.
                TXmlDoc doc(file);
                xmlNodePtr body = doc.doc ? FirstElement(xmlDocGetRootElement(doc.doc)) : nullptr;
                if (!body) return fail(kMsgIllegal);
                // The first element under the root decides, in any mix of cases. Documents of
                // another kind are passed over, but they too must parse and have such an element.
                declareFeedback = Lower(NameOf(body)) == "sbfkbody";
            }
            if (declareFeedback && !ProcessDeclareFeedback(report.get(), file, text)) return false;
        }
        // The line of stars closes the entry of this taxpayer and is added only when the documents
        // were processed.
        text += std::string(CRLF) + kStars + CRLF;
        return true;
    });
}

// Goes through the rows in document order; the result code sfcg of a row decides the new state.
// Each row is stored before the next is read, so a failure in a later row does not take back
// earlier ones.
bool T12WDeclareFeedMgr::ProcessDeclareFeedback(I12WReport* report, const std::string& documentPath,
                                                std::string& text) {
    return RunMethod<bool>(FErrorInfo.get(), "T12WDeclareFeedMgr.ProcessDeclareFeedback", false, [&] {
        text += CRLF;
        TXmlDoc doc(documentPath);
        xmlNodePtr body = doc.doc ? FirstElement(xmlDocGetRootElement(doc.doc)) : nullptr;
        auto rows = Elements(body);
        // The text goes to the error record too: the run ends on it.
        if (rows.empty()) {
            text += kMsgNoRows;
            SetError(FErrorInfo.get(), ErrCodeException, kMsgNoRows);
            return false;
        }
        // Reads the report when called, so the entry names its data at that moment.
        auto logWith = [&](const char* message) {
            LogError(FormatMessageText(
                message, {report->GetNSRXM(), CodeDictionary()->GetZZLXName(report->GetZZLX()), report->GetZZHM()}));
        };
        for (xmlNodePtr row : rows) {
            const std::string wysbh = ChildText(row, "jywysbh");
            const int32_t sfcg = IntegerOr0(ChildText(row, "sfcg"));
            const std::string fkxx = ChildText(row, "fkxx");
            // Compared with the report's present number on each row: once a row with result 0 has
            // renewed it, a further row has to carry the new number.
            if (wysbh != report->GetWYSBH()) {
                text += kMsgWysbhMismatch;
                SetError(FErrorInfo.get(), ErrCodeException, kMsgWysbhMismatch);
                return false;
            }
            switch (sfcg) {
                case 0: {
                    const int32_t count = report->GetSBCS() + 1;
                    // The new number is obtained before any setter runs, so a failed renewal
                    // leaves the object unchanged. With a count of 1 the renewal is asked for 2,
                    // and 2 is also what the report then keeps.
                    auto renewed = annual::RenewWysbh(report->GetWYSBH(), report->GetSBLX(), count);
                    if (!renewed) {
                        // The old number stays; storing a refusal under a
                        // number that cannot be declared again would lose it.
                        std::string message = FormatMessageText(kMsgRenewFailed, {report->GetWYSBH()});
                        LogError(message);
                        SetError(FErrorInfo.get(), ErrCodeException, message);
                        return false;
                    }
                    report->SetSBZT(3);
                    report->SetFKBZ(1);
                    report->SetSBCS(count);
                    report->SetWYSBH(*renewed);
                    break;
                }
                case 1:
                    // State 2 is the one that AmendObjectsEnable asks for.
                    report->SetSBZT(2);
                    report->SetFKBZ(0);
                    break;
                case 2:
                    // State 1 is what NetDeclare sets after sending, so the report stands as sent
                    // and feedback can be fetched for it again.
                    report->SetSBZT(1);
                    report->SetFKBZ(0);
                    break;
                case 6: {
                    // InvalidAmendObjects works on lists, so the report is wrapped in a list of
                    // its own; the other reports of the run stay out of it.
                    auto single = annual::DLReportManager()->NewReportList();
                    single->Add(report);
                    if (InvalidAmendObjects(single.get(), 1, 0, nullptr) != 0) {
                        logWith(kMsgVoidFailed);
                        return false;
                    }
                    text += "申报反馈信息：" + fkxx + CRLF;
                    // Leaves the method at once: the remaining rows are not read, and neither
                    // SetSBFKXX nor the store below runs for this report.
                    return true;
                }
                // An unlisted code changes no state, yet its feedback text is still stored and
                // shown.
                default: break;
            }
            report->SetSBFKXX(fkxx);
            // A failed store is only logged; the user still sees the feedback text and the next
            // row follows.
            StoreOrLog(report, kMsgStoreFeedback);
            text += "申报反馈信息：" + fkxx + CRLF;
        }
        return true;
    });
}

}  // namespace taxdecl
