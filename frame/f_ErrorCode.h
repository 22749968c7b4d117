// Error codes of the library and the fixed messages that go with them.
// Messages with "%s"/"%d" are filled by FormatMessageText (f_MessageText.h)
// in the order the placeholders stand. ErrCodeException is also the code
// the method frame (RunMethod of f_Log.h) records for an exception.
#pragma once

#include <cstdint>

namespace taxdecl {

// --- classes of codes --------------------------------------------------------
// A condition the user must act on; the message says what.
inline constexpr int32_t ErrUserAction = 1;
// A result text file: the message is the path of the file the host shows.
inline constexpr int32_t ErrResultFile = 2;
// Exceptions (bracketed method tag + message) and packaging failures.
inline constexpr int32_t ErrCodeException = 1000001;
// The withdrawal log (SBCXRZB) cannot be queried while feedback is matched.
inline constexpr int32_t ErrWithdrawLogQuery = 1000002;
inline constexpr const char* MsgWithdrawLogQuery = "执行数据库操作失败，请联系服务商。";

// --- packaging of declaration files (code 1000001) ---------------------------
inline constexpr const char* MsgPackNoBusinessFile = "组织申报文件失败。原因：没有业务报文。";
inline constexpr const char* MsgPackZipBusinessFiles = "组织申报文件失败。原因：压缩业务报文时失败。";
inline constexpr const char* MsgPackEncryptSourceMissing = "组织申报文件失败。原因：加密源文件不存在。";
inline constexpr const char* MsgPackZipFailed = "组织申报文件失败。原因：压缩失败。";
inline constexpr const char* MsgPackEncryptFailed = "组织申报文件失败。原因：总局加密失败。";
inline constexpr const char* MsgPackZipMonthPackages = "组织申报文件失败。原因：压缩申报文件时失败。";
// Argument: the file's full path.
inline constexpr const char* MsgPackWriteFile = "组织申报文件失败。原因：写入文件[%s]时失败。";

// --- configuration files -----------------------------------------------------
// Argument: the configuration's name ("GenReportDataConfig", "AmendDeclareConfig").
inline constexpr int32_t ErrConfigFileMissing = 2003001;
inline constexpr const char* MsgConfigFileMissing = "获取配置文件[%s]出错：文件不存在！";
// Argument: the category code.
inline constexpr int32_t ErrAmendCategoryMissing = 2003018;
inline constexpr const char* MsgAmendCategoryMissing = "未找到与报表类别[%s]对应的更正报表信息，请联系服务商。";

// --- generation: state checks ------------------------------------------------
// Arguments: income month, overall state.
inline constexpr int32_t ErrDataState = 2003009;
inline constexpr const char* MsgDataState = "所得月份[%s]的数据状态[%d]，不能生成申报数据。";
// Argument: income month.
inline constexpr int32_t ErrNotVerified = 2003010;
inline constexpr const char* MsgNotVerified = "所得月份[%s]不满足生成申报数据的条件。";
// Argument: income month.
inline constexpr int32_t ErrAlreadyGenerated = 2003011;
inline constexpr const char* MsgAlreadyGenerated = "所得月份[%s]的申报数据已生成，无需再生成申报数据。";
// Argument: category code.
inline constexpr int32_t ErrUnsupportedCategory = 2003015;
inline constexpr const char* MsgUnsupportedCategory = "不支持的申报类别[%s]，请联系服务商。";
inline constexpr int32_t ErrCountDeclare = 2003016;
inline constexpr const char* MsgCountDeclare = "统计申报信息时出错，请联系服务商。";
// Arguments: income month, the service's current declaration month.
inline constexpr int32_t ErrMonthBeyondBound = 2003021;
inline constexpr const char* MsgMonthBeyondBound = "所得月份[%s]大于系统当前最大可申报月份[%s]，不能生成申报数据。";

// --- generation: income-record verification ---------------------------------
// Arguments: income month, the two managers' names for people.
inline constexpr int32_t ErrNoIncomeTaxpayers = 2003012;
inline constexpr const char* MsgNoIncomeTaxpayers =
    "所得月份[%s]存在无收入信息的纳税人，请在[%s]或[%s]处为他们生成收入信息。";
// Arguments: income month, the two managers' names ("SB0603").
inline constexpr int32_t ErrIncomeMismatch = 2003013;
inline constexpr const char* MsgIncomeMismatch =
    "所得月份[%s]存在与纳税人信息不匹配的收入信息，请在[%s]或[%s]等明细表处进行修改。";
// Arguments: income month, the manager's name ("SB0636", "SB0611").
inline constexpr int32_t ErrIncomeMismatchSingle = 2003024;
inline constexpr const char* MsgIncomeMismatchSingle =
    "所得月份[%s]存在与纳税人信息不匹配的收入信息，请在[%s]明细表处进行修改。";
// Argument: income month. The text holds a line break.
inline constexpr int32_t ErrCztfTaxExceeds = 2003008;
inline constexpr const char* MsgCztfTaxExceeds =
    "[%s]月份的财政统发的当月应纳税额不能大于正常工资薪金明细表、\r\n全年一次性奖金明细表的应扣缴税额之和！";

// --- generation: copy and summary -------------------------------------------
// Arguments: the withholding-report manager's name for people, income month.
inline constexpr int32_t ErrClearReportData = 2003014;
inline constexpr const char* MsgClearReportData = "清空[%s]表的[%s]月份申报数据出错，请联系服务商。";
// Storing (or deleting) a declaration record failed; also amendment and void.
inline constexpr int32_t ErrStoreDeclare = 2003004;
inline constexpr const char* MsgStoreDeclare = "更新申报反馈信息出错，请联系服务商。";

// --- amendment: backup and restore of data tables ----------------------------
// Arguments of each: the table's DISPLAY, its NAME, income month.
inline constexpr int32_t ErrQueryTableData = 2003002;
inline constexpr const char* MsgQueryTableData = "查询%s[%s]的[%s]月份数据出错，请联系服务商。";
inline constexpr int32_t ErrBackupTableData = 2003003;
inline constexpr const char* MsgBackupTableData = "备份%s[%s]的[%s]月份数据出错，请联系服务商。";
inline constexpr int32_t ErrRestoreTableData = 2003005;
inline constexpr const char* MsgRestoreTableData = "恢复%s[%s]的[%s]月份数据出错，请联系服务商。";
inline constexpr int32_t ErrClearTableData = 2003006;
inline constexpr const char* MsgClearTableData = "清空%s[%s]的[%s]月份数据出错，请联系服务商。";
// Argument: income month.
inline constexpr int32_t ErrRevokeNotAmended = 2003019;
inline constexpr const char* MsgRevokeNotAmended = "当前所得月份[%s]的申报信息申报类型不是更正申报，不能撤销。";

// --- void of a declaration ---------------------------------------------------
// Arguments: income month, category code.
inline constexpr int32_t ErrVoidUpdate = 2003017;
inline constexpr const char* MsgVoidUpdate = "作废所得月份[%s]的[%s]的更正申报数据出错，请联系服务商。";
// Arguments: income month, category code, declaration count N.
inline constexpr int32_t ErrVoidRecordMissing = 2003020;
inline constexpr const char* MsgVoidRecordMissing =
    "作废所得月份[%s]的[%s]的更正申报数据出错：未找到正常申报第%d次的记录。";

// --- printing ----------------------------------------------------------------
// Code 1 (ErrUserAction): the record list to print is empty.
inline constexpr const char* MsgNothingToPrint = "没有可处理的数据！";
inline constexpr int32_t ErrCreatePrintDataSet = 2002020;
inline constexpr const char* MsgCreatePrintDataSet = "创建打印数据集失败！";
// The message is the host printer's own error text.
inline constexpr int32_t ErrHostPrint = 2002024;

}  // namespace taxdecl
