// The declaration vocabulary every flow shares: report categories, record
// state codes and their names, the cloud state code, the unique declaration
// number, income months, and the statements on the withdrawal log and the
// declaration summary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "frame/f_DeclareInfoIntf.h"
#include "frame/f_Types.h"

namespace taxdecl {

// --- report categories (BBLB) ----------------------------------------------
inline constexpr const char* BblbKJBGB = "SB0603";   // withholding report
inline constexpr const char* BblbXSG = "SB0636";     // restricted-share transfer report
inline constexpr const char* BblbTDHY = "SB0611";    // specific-industry salary report
inline constexpr const char* BblbSHGXHL = "SB0639";  // counted in the summary, no report file
inline constexpr const char* Bblb12W = "SB0627";     // annual self-declaration above 120,000

// The library's name of a category, used in feedback texts and limit
// messages; empty for a category without one ("SB0639", "SB0627" and any
// unknown code). The code is compared ignoring ASCII case.
std::string CategoryName(std::string_view bblb);

// The declaration table of a category ("KJSDSBGB", "XSGZRSDB", "TSHYGZXJB",
// "SHGXHLMXB"); empty for the annual category (its tables come from the
// host's annual data store) and for unknown codes. Case as CategoryName.
std::string CategoryTable(std::string_view bblb);

// --- record values -----------------------------------------------------------
// Declaration state (SBZT).
inline constexpr int32_t SbztNoFeedback = 0;
inline constexpr int32_t SbztReceived = 1;
inline constexpr int32_t SbztReceiveFailed = 2;
inline constexpr int32_t SbztDeclared = 3;
inline constexpr int32_t SbztDeclareFailed = 4;
inline constexpr int32_t SbztProcessing = 5;
inline constexpr int32_t SbztVoided = 6;

// Declaration flag (SBBZ): generated and not declared, locked for
// declaration, and the SBZB mark of voided rows.
inline constexpr int32_t SbbzGenerated = 1;
inline constexpr int32_t SbbzLocked = 2;
inline constexpr int32_t SbbzVoided = 3;

// Declaration type (SBLX).
inline constexpr int32_t SblxNormal = 0;
inline constexpr int32_t SblxAmended = 1;

// Declaration and feedback channel (SBQD, FKQD).
inline constexpr int32_t ChannelNetwork = 0;
inline constexpr int32_t ChannelMedia = 1;

// Payment state (JKZT) that allows voiding and means nothing is to be paid.
inline constexpr int32_t JkztNothingDue = 3;

// Overall state (ZTZT), which the host derives from the stored values
// (docs/records.md): nothing entered; data entered, or changed since the
// generation; generated and not declared; declared on media and
// withdrawable; sent; received; declared; failed while locked; voided.
inline constexpr int32_t ZtztNothingEntered = 0;
inline constexpr int32_t ZtztEntered = 1;
inline constexpr int32_t ZtztGenerated = 3;
inline constexpr int32_t ZtztMediaWithdrawable = 4;
inline constexpr int32_t ZtztSent = 5;
inline constexpr int32_t ZtztReceived = 6;
inline constexpr int32_t ZtztDeclared = 7;
inline constexpr int32_t ZtztFailedLocked = 8;
inline constexpr int32_t ZtztVoided = 99;

// The partition (CBBZ) of the rows in force, which the host's GetCBBZ
// answers.
inline constexpr int32_t CbbzInForce = 0;

// The record lists of the declaration-information service and the
// declaration manager (IDeclareInfoService::GetDeclareInfoList).
inline constexpr int32_t ListEvery = 0;             // every record (service only)
inline constexpr int32_t ListAll = 1;               // all records
inline constexpr int32_t ListGeneratable = 2;       // passing record test 1
inline constexpr int32_t ListDeclared = 3;          // passing record test 2
inline constexpr int32_t ListEither = 4;            // passing either test
inline constexpr int32_t ListAwaitingFeedback = 5;  // awaiting feedback

// Amounts up to this one (1.00 yuan) count as small tax.
inline constexpr Currency SmallTaxLimit = Currency::FromYuan(1);

// Sets text to the name of a declaration state 0..6. Any other code leaves
// text as it was: callers rely on keeping their own text then.
void StateName(int32_t code, std::string& text);

// Cloud state code of an overall state: 4 -> 9; 5, 6, 9 -> 3; 7, 8 -> 4;
// 99 -> 8; no record and every other value -> -1.
int32_t CloudStateCode(std::optional<int32_t> overallState);
int32_t CloudStateCode(IDeclareInfo* info);

// --- unique declaration number (WYSBH / jywysbh) -----------------------------
// Five fields joined by "_": category code, the agent's taxpayer
// identification number, a 17-digit time stamp, the declaration type and
// the declaration count as at least two digits.
struct TWysbhParts {
    std::string Bblb;
    std::string Nsrsbh;
    std::string Stamp;
    std::string Sblx;
    std::string Sbcs;
};

// "yyyymmddhhnnsszzz" of a time.
std::string WysbhStamp(TDateTime stamp);
// The count with the "00" picture: at least two digits (7 -> "07", 100 ->
// "100", -1 -> "-01").
std::string TwoDigitCount(int32_t count);

std::string BuildWysbh(std::string_view bblb, std::string_view nsrsbh, TDateTime stamp, int32_t sblx,
                       int32_t sbcs);

// Splits a number into its five fields; nullopt unless there are exactly
// five. The fields are not checked further: numbers from feedback files are
// taken as the authority wrote them.
std::optional<TWysbhParts> ParseWysbh(std::string_view wysbh);

// The number with its third field (the time stamp) replaced. A number with
// fewer than five fields has no reliable third field, and a stamp that is
// empty or holds "_" would shift the fields: both are refused (nullopt) so
// that the caller keeps its old number and reports the fault. Fields after
// the fifth are kept as they are.
std::optional<std::string> ReplaceWysbhStamp(std::string_view wysbh, std::string_view newStamp);

// Annual numbers are renewed by replacing their last four characters (the
// type, "_" and the old count) with the type, "_" and the new count as two
// digits. nullopt for a number shorter than four characters.
std::optional<std::string> RenewAnnualWysbh(std::string_view wysbh, int32_t sblx, int32_t sbcs);

// --- income month (SDYF) -----------------------------------------------------
// Six digits "yyyymm": a year 0001 to 9999 and a month 01 to 12.
bool IsValidSdyf(std::string_view sdyf);
// "所得月份：" + year + "年" + month + "月" of the first four and the next two
// characters, as the messages print a month (202405 -> "所得月份：2024年05月").
std::string SdyfCaption(std::string_view sdyf);

// --- statements on the withdrawal log and the declaration summary ----------
// Parameters in placeholder order.
// SDYF, KJYWRID: withdrawals of a month (media export check).
inline constexpr const char* SqlSelectSBCXRZBOfMonth = "SELECT * FROM SBCXRZB WHERE SDYF = %q AND KJYWRID = %d";
// CXQWYSBH: the withdrawal that replaced a number (feedback matching).
inline constexpr const char* SqlSelectSBCXRZBOfWysbh = "SELECT * FROM SBCXRZB WHERE CXQWYSBH=%q";
// KJYWRID, CXSJ ("yyyy-mm-dd hh:nn:ss"), SDYF, old number, new number.
inline constexpr const char* SqlInsertSBCXRZB =
    "INSERT INTO SBCXRZB(KJYWRID, CXSJ, SDYF, CXQWYSBH, CXHWYSBH) VALUES(%d,%q,%q,%q,%q)";
// SBBZ, KJYWRID, SDYF, BBLB, XZCS, SBBZ; :SBFKXX is bound by the caller.
inline constexpr const char* SqlVoidSBZB =
    "UPDATE SBZB SET SBBZ=%d, SBFKXX=:SBFKXX WHERE KJYWRID=%d AND SDYF=%q AND BBLB=%q and XZCS>=%d and SBBZ<>%d";

}  // namespace taxdecl
