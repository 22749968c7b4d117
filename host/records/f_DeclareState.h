// The overall state (ZTZT) the host derives for a declaration record, the
// record tests built on it, and the names of the declaration states.
#pragma once

#include <cstdint>
#include <string>

namespace taxdecl::host {

// Overall states.
inline constexpr int32_t ZtztNoData = 0;          // nothing entered, never generated
inline constexpr int32_t ZtztEntered = 1;         // entered or changed since generation
inline constexpr int32_t ZtztGenerated = 3;       // generated, not declared
inline constexpr int32_t ZtztMediaDeclared = 4;   // declared on media, may be withdrawn
inline constexpr int32_t ZtztNetworkDeclared = 5; // sent, awaiting the authority
inline constexpr int32_t ZtztReceived = 6;        // received by the authority
inline constexpr int32_t ZtztDeclared = 7;        // declared successfully
inline constexpr int32_t ZtztFailed = 8;          // receipt or declaration failed while locked
inline constexpr int32_t ZtztVoided = 99;

// The inputs of the derivation: the stored flag SBBZ, state SBZT, channel
// SBQD, the change mark SJBG, and whether the month has rows in the
// category's detail tables. Rules, first match wins:
//   SBBZ 3, or SBZT 6 with SBBZ other than 1 -> 99; SBZT 3 -> 7; SBZT 1 -> 6;
//   SBBZ 2: SBZT 2 or 4 -> 8; SBQD 1 and SBZT 0 -> 4; otherwise -> 5;
//   SBBZ 1: SJBG 1 -> 1, otherwise 3;
//   otherwise: detail rows -> 1, none -> 0.
int32_t DeriveZTZT(int32_t sbbz, int32_t sbzt, int32_t sbqd, int32_t sjbg, bool hasDetail);

// Test 1: the record may be generated or declared (0, 1, 3).
bool PassesRecordTest1(int32_t ztzt);
// Test 2: the record has been declared (4 to 8).
bool PassesRecordTest2(int32_t ztzt);
// Waiting for the authority's feedback (4, 5, 6).
bool IsAwaitingFeedbackState(int32_t ztzt);

// "未反馈", "接收成功", ... for the declaration states 0..6; empty for any
// other code.
std::string DeclareStateName(int32_t sbzt);

}  // namespace taxdecl::host
