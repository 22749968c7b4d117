/*
 * Applies the declaration, debit and void sections of a feedback file to the local record or void
 * request, and builds the text shown to the user. Each section is matched by number before
 * anything is changed, then the new state is stored and its message appended. The TFeedbackFile is
 * shared by the steps: it carries the record, the error record and the Voided flag, after which
 * later rows only add text. A false result ends the section, with the reason in the text or in the
 * error record; some failures throw instead.
 */
#include "declare/f_FeedbackSections.h"

#include <stdexcept>

#include "declare/f_DeclareSupport.h"
#include "frame/f_Clock.h"
#include "frame/f_Convert.h"
#include "frame/f_DeclareCodes.h"
#include "frame/f_ErrorCode.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"
#include "frame/f_SettingKeys.h"
#include "frame/f_SqlFormat.h"

namespace taxdecl::declare {
namespace {

// Used for a section without element children, so a body holding only text or blanks counts as
// illegal too.
constexpr const char* kMsgIllegalRows = "处理申报反馈信息出错！具体信息：申报反馈文件非法！";
constexpr const char* kMsgWysbhMismatch = "校验出错，反馈和本地WYSBH不匹配。";
constexpr const char* kMsgZfpchMismatch = "校验出错，反馈和本地ZFPCH不匹配。";

// Result codes of a declaration row (sfcg).
constexpr int32_t kRefused = 0;
constexpr int32_t kAccepted = 1;
constexpr int32_t kProcessing = 2;
constexpr int32_t kNothingDue = 3;
constexpr int32_t kVoided = 6;
constexpr int32_t kRefusedOnNetwork = 7;
// Payment state of a debit that went through.
constexpr int32_t kDebited = 1;

// Values every declaration row that changes the record sets.
void SetFeedbackValues(IDeclareInfo* info, const TFeedbackFile& file, const std::string& fkxx) {
    info->SetFKQD(file.FKQD);
    // The time is that of processing here, not one read from the document.
    info->SetFKSJ(clock::Now());
    info->SetSBFKXX(fkxx);
    info->SetFKLYXX(file.Prefix);
}

// Refused: generated again, with a new time stamp in its number so that
// the next declaration is a new one for the authority.
void Refuse(IDeclareInfo* info, const TFeedbackFile& file, const std::string& fkxx) {
    info->SetSBBZ(SbbzGenerated);
    info->SetSBZT(SbztDeclareFailed);
    SetFeedbackValues(info, file, fkxx);
    std::string old = info->GetWYSBH();
    // The old number is kept for the message, as no renewed one exists when its format is not
    // recognised. The exception leaves before StoreRecord, so the states set above are then not
    // stored.
    auto renewed = ReplaceWysbhStamp(old, HostBaseFuncs()->CurrentTimeText());
    if (!renewed) throw std::runtime_error("申报唯一编号[" + old + "]的格式不正确，不能更新。");
    info->SetWYSBH(*renewed);
}

// The registrations the declaration carried are done; the operators are
// read again. A taxpayer update that fails ends the file.
bool TakeAcceptance(IDeclareInfo* info, TFeedbackFile& file) {
    auto nsr = TaxNsrManager();
    if (!nsr) throw std::runtime_error("创建纳税人管理接口失败！");
    // Uses the number the record was declared under; an accepted row does not renew it.
    if (nsr->AcceptDeclareNumber(info->GetWYSBH(), 0) != 0) {
        CopyError(nsr->GetErrorInfo().get(), file.Error);
        return false;
    }
    if (auto czy = CZYManager()) {
        // A failed refresh is only logged and the acceptance stands. The current operator is
        // refreshed only if the operators were.
        if (czy->RefreshOperators() != 0 || czy->RefreshCurrentOperator() != 0)
            LogError("[ICZYManager]" + czy->GetErrorInfo()->GetErrorMsg());
    }
    return true;
}

bool StoreRecord(TFeedbackFile& file) {
    // After voiding, the amendment service has already done the storing, so this object must not
    // be stored on top of it.
    if (file.Voided) return true;
    auto service = HostDeclareInfoService();
    // The record may be locked for declaration: the host must take it.
    if (service->StoreDeclareInfo(file.Record.get(), true, 0) == 0) return true;
    CopyError(service->GetErrorInfo().get(), file.Error);
    return false;
}

// The authority voided the month's first declaration: the amendment
// service marks its records voided and stores the record that replaces
// them, in the file's transaction.
bool VoidDeclaration(std::string& text, TFeedbackFile& file) {
    auto amend = Required(DeclareManagerService()->GetAmendDeclare(), "创建更正服务失败！");
    if (amend->InvalidAmendDeclare(file.Record.get(), 0, 1, file.View) == 0) return true;
    auto error = amend->GetErrorInfo();
    CopyError(error.get(), file.Error);
    // The reason goes into the shown text as well as the error record.
    if (error) text += error->GetErrorMsg();
    return false;
}

}  // namespace

std::string MonthLine(const std::string& sdyf) { return SdyfCaption(sdyf) + kCrLf; }

// Returns false on every path, so a caller can return the result directly. The log query only
// chooses the explanation: a row found for the number means a withdrawn package, none means a
// plain mismatch. If the query cannot be opened, the error record is set and the text stays as it
// was.
bool RefuseForeignNumber(const std::string& wysbh, std::string& text, IErrorInfo* error) {
    auto query = HostDB()->NewQuery(FormatSql(SqlSelectSBCXRZBOfWysbh, wysbh));
    if (!query || !query->Open()) {
        SetError(error, ErrWithdrawLogQuery, MsgWithdrawLogQuery);
        return false;
    }
    bool withdrawn = !query->Eof();
    query->Close();
    text += withdrawn ? kMsgWithdrawnPackage : kMsgWysbhMismatch;
    return false;
}

// Handles the rows in order, each one checked, applied, stored and then reported. When a later row
// fails, the rows before it have already been through StoreRecord.
bool ApplyDeclareFeedback(xmlNodePtr body, std::string& text, TFeedbackFile& file) {
    text += kCrLf + kSeparatorLine + kCrLf + "申报反馈信息如下：" + kCrLf;
    auto rows = Elements(body);
    if (rows.empty()) {
        text += kMsgIllegalRows;
        return false;
    }
    IDeclareInfo* info = file.Record.get();
    for (xmlNodePtr row : rows) {
        std::string jywysbh = ChildText(row, "jywysbh");
        int32_t sfcg = IntegerOrZero(ChildText(row, "sfcg"));
        std::string fkxx = ChildText(row, "fkxx");
        // Compares with the record's current number, which Refuse replaces; it must come before
        // any change to the record.
        if (jywysbh != info->GetWYSBH()) return RefuseForeignNumber(jywysbh, text, file.Error);
        text += MonthLine(info->GetSDYF());
        if (!file.Voided) {
            switch (sfcg) {
                case kRefused: Refuse(info, file, fkxx); break;
                case kAccepted:
                    info->SetSBZT(SbztDeclared);
                    SetFeedbackValues(info, file, fkxx);
                    // An amount equal to the limit still counts as small. The switch is off unless
                    // configured, and the payment state is then left alone.
                    if (info->GetYKKJE() <= SmallTaxLimit && HostSysConfig()->GetBoolean(setting::SmallTaxSwitch, false))
                        info->SetJKZT(JkztNothingDue);
                    // Runs before StoreRecord, so a failed taxpayer update leaves the accepted
                    // state unstored.
                    if (!TakeAcceptance(info, file)) return false;
                    break;
                case kProcessing:
                    info->SetSBZT(SbztProcessing);
                    SetFeedbackValues(info, file, fkxx);
                    break;
                case kNothingDue:
                    // Sets the payment state whatever the amount is, and does not go through
                    // TakeAcceptance.
                    info->SetSBZT(SbztDeclared);
                    info->SetJKZT(JkztNothingDue);
                    SetFeedbackValues(info, file, fkxx);
                    break;
                case kRefusedOnNetwork:
                    // A media declaration stays as it is; its text is still shown.
                    if (info->GetSBQD() == ChannelNetwork) Refuse(info, file, fkxx);
                    break;
                case kVoided:
                    // The text must be in the record before the amendment service is handed it.
                    info->SetSBFKXX(fkxx);
                    if (!VoidDeclaration(text, file)) return false;
                    // Set only after success. It turns the StoreRecord below into a no-op and
                    // reduces further rows of this file, debit rows included, to their text.
                    file.Voided = true;
                    break;
                // An unlisted code, such as 4, changes no field, yet the record is stored and the
                // text shown.
                default: break;
            }
            if (!StoreRecord(file)) return false;
        }
        // Added after the store, so a row that could not be stored leaves only its month line in
        // the text.
        text += "申报反馈信息：" + fkxx + kCrLf;
    }
    return true;
}

// Works like the declaration section, but a foreign number is reported as a mismatch at once,
// without looking in the withdrawal log.
bool ApplyDebitFeedback(xmlNodePtr body, std::string& text, TFeedbackFile& file) {
    text += kCrLf + kSeparatorLine + kCrLf + "扣款反馈信息如下：" + kCrLf;
    auto rows = Elements(body);
    if (rows.empty()) {
        text += kMsgIllegalRows;
        return false;
    }
    IDeclareInfo* info = file.Record.get();
    for (xmlNodePtr row : rows) {
        std::string jywysbh = ChildText(row, "jywysbh");
        int32_t sfcg = IntegerOrZero(ChildText(row, "sfcg"));
        std::string fkxx = ChildText(row, "fkxx");
        // An amount that is missing or unreadable becomes zero; "12.34567" is taken as 12.3456.
        Currency ykkhj = ParseTruncatedAmount(ChildText(row, "ykkhj")).value_or(Currency());
        Currency ykje = ParseTruncatedAmount(ChildText(row, "ykje")).value_or(Currency());
        if (jywysbh != info->GetWYSBH()) {
            text += kMsgWysbhMismatch;
            return false;
        }
        text += MonthLine(info->GetSDYF());
        if (!file.Voided) {
            // The code is stored as the payment state unchanged; the declaration row codes and
            // their switch do not apply here.
            info->SetJKZT(sfcg);
            info->SetFKQD(file.FKQD);
            info->SetFKSJ(clock::Now());
            info->SetYKKJE(ykkhj);
            info->SetYKJE(ykje);
            info->SetKKFKXX(fkxx);
            if (info->GetYKJE() < SmallTaxLimit && info->GetJKZT() == kDebited) info->SetYKJE(Currency());
            // Must follow the line above, which still tests for the debited state. With sfcg 1 and
            // ykkhj 0.00, the state ends as JkztNothingDue.
            if (info->GetYKKJE() == Currency() && info->GetJKZT() == kDebited) info->SetJKZT(JkztNothingDue);
            if (!StoreRecord(file)) return false;
        }
        text += fkxx + kCrLf;
    }
    return true;
}

// Changes no record. It reads the list from the service afresh instead of using a record already
// in hand.
void AppendFeedbackSummary(xmlNodePtr body, std::string& text) {
    auto records = AllDeclareInfos();
    int32_t index = records->IndexOfWYSBH(ChildText(body, "jywysbh"));
    auto info = index >= 0 ? records->Item(index) : ComPtr<IDeclareInfo>();
    if (!info) {
        // Replaces whatever text was gathered so far, while a record that is found has its summary
        // appended.
        text = kMsgNotLocal;
        return;
    }
    std::string state;
    StateName(info->GetSBZT(), state);
    Currency due = info->GetYKKJE(), paid = info->GetYKJE();
    // Never shown below zero: 100.00 due and 30.00 paid leaves 70.00, but 120.00 paid gives 0.00.
    Currency unpaid = due - paid < Currency() ? Currency() : due - paid;
    text += kCrLf + MonthLine(info->GetSDYF()) + "申报结果：" + state + kCrLf + "扣款结果：应扣款金额：" +
            due.ToFixed(2) + "，已扣款金额：" + paid.ToFixed(2) + "，未扣款金额：" + unpaid.ToFixed(2) + kCrLf;
}

// The body is itself the single answer, with its fields as direct children and their names in
// capitals, which ChildText matches exactly. Both the declaration number and the request number
// must match before the request is changed.
bool ApplyVoidFeedback(xmlNodePtr body, std::string& text, TFeedbackFile& file, IInvalidInfo* request) {
    text += kCrLf + kSeparatorLine + kCrLf + kVoidHead + kCrLf;
    if (!FirstElement(body)) {
        text += kMsgIllegalRows;
        return false;
    }
    if (ChildText(body, "WYSBH") != request->GetWYSBH()) {
        text += kMsgWysbhMismatch;
        return false;
    }
    if (ChildText(body, "ZFPCH") != request->GetRequestId()) {
        text += kMsgZfpchMismatch;
        return false;
    }
    std::string fkxx = ChildText(body, "FKXX"), sfcg = ChildText(body, "SFCG");
    int64_t state = 0;
    // Stricter than IntegerOrZero: missing or malformed text throws instead of passing as state 0,
    // and does so before the request is touched.
    if (ParseIntegerText(sfcg, INT32_MIN, INT32_MAX, state) != TParseStatus::Ok)
        throw std::runtime_error("作废反馈的SFCG[" + sfcg + "]不是整数");
    request->SetFeedbackText(fkxx);
    request->SetState(static_cast<int32_t>(state));
    request->SetAnswerTime(clock::Now());
    if (request->Store() != 0) {
        // The reason for a failed Store is taken from the declaration-information service.
        CopyError(HostDeclareInfoService()->GetErrorInfo().get(), file.Error);
        return false;
    }
    // The record only supplies the month here; the answer itself is kept in the request.
    text += MonthLine(file.Record->GetSDYF()) + "作废反馈信息：" + fkxx + kCrLf;
    return true;
}

}  // namespace taxdecl::declare
