// The five kinds of feedback document and what each does to its record:
// declaration feedback, debit feedback, the feedback summary, the void
// feedback and the identification-number update, with the exact texts
// each adds to the feedback text. Private to declare/.
#pragma once

#include <cstdint>
#include <string>

#include "declare/f_FeedbackDocument.h"
#include "frame/f_BusinessIntf.h"
#include "frame/f_DeclareInfoIntf.h"
#include "frame/f_UIIntf.h"

namespace taxdecl::declare {

inline const std::string kCrLf = "\r\n";
inline const std::string kSeparatorLine(66, '-');
inline const std::string kClosingLine(66, '*');

inline constexpr const char* kMsgNotLocal = "本地校验信息：局端反馈信息与本次申报信息不符，请联系服务商！";
inline constexpr const char* kMsgWithdrawnPackage =
    "该介质包已经申报作废，您可以在局端作废后使用最新的介质包进行申报。";
inline constexpr const char* kMsgFileUnzipFailed = "解析反馈文件失败。原因：解压缩失败。";
inline constexpr const char* kMsgFileEmpty = "解析反馈文件失败。原因：反馈文为空。";
inline constexpr const char* kMsgIllegalFile = "处理反馈信息出错！具体信息：申报反馈文件非法！";
inline constexpr const char* kMsgVoidNotSent =
    "作废反馈信息：由于网络原因，税局尚未收到您的作废请求，本次作废失败。";
inline constexpr const char* kVoidHead = "作废反馈信息如下：";

// What applying one feedback file knows of it.
struct TFeedbackFile {
    IErrorInfo* Error = nullptr;  // the service's error record
    int32_t FKQD = 0;             // the service's feedback channel
    ComPtr<IDeclareInfo> Record;  // the record the file answers
    std::string Prefix;           // of the file name: the feedback source text
    IProgressView* View = nullptr;
    // A declaration row voided the record: nothing of this file stores
    // the old record object again.
    bool Voided = false;
};

// "所得月份：yyyy年mm月" and CR LF.
std::string MonthLine(const std::string& sdyf);

// Looks a number that is not the record's up in the withdrawal log and
// appends why the file is refused. Always false; code 1000002 when the
// log cannot be read.
bool RefuseForeignNumber(const std::string& wysbh, std::string& text, IErrorInfo* error);

// Each appends its section to text; false ends the file (the caller rolls
// it back).
bool ApplyDeclareFeedback(xmlNodePtr body, std::string& text, TFeedbackFile& file);
bool ApplyDebitFeedback(xmlNodePtr body, std::string& text, TFeedbackFile& file);
// The summary is only shown; a number no record has replaces text.
void AppendFeedbackSummary(xmlNodePtr body, std::string& text);
bool ApplyVoidFeedback(xmlNodePtr body, std::string& text, TFeedbackFile& file, IInvalidInfo* request);
// root: the document element (taxML); the section goes to updateText.
bool ApplyNsrsbhUpdate(xmlNodePtr root, std::string& updateText);

}  // namespace taxdecl::declare
