/*
 * Reduces the stored flags of a declaration to one overall state, and answers the record tests
 * from that number alone.
 */
#include "host/records/f_DeclareState.h"

namespace taxdecl::host {

int32_t DeriveZTZT(int32_t sbbz, int32_t sbzt, int32_t sbqd, int32_t sjbg, bool hasDetail) {
    // A month whose first declaration was voided is generated again (flag
    // 1, state 6): it may be generated and declared anew.
    if (sbbz == 3 || (sbzt == 6 && sbbz != 1)) return ZtztVoided;
    // Tested before the flag: SBBZ 2 with SBZT 3 gives 7, not 5.
    if (sbzt == 3) return ZtztDeclared;
    if (sbzt == 1) return ZtztReceived;
    if (sbbz == 2) {
        if (sbzt == 2 || sbzt == 4) return ZtztFailed;
        if (sbqd == 1 && sbzt == 0) return ZtztMediaDeclared;
        return ZtztNetworkDeclared;
    }
    // SBBZ 1 with SBZT 6 gets this far, and without a change mark gives 3.
    if (sbbz == 1) return sjbg == 1 ? ZtztEntered : ZtztGenerated;
    return hasDetail ? ZtztEntered : ZtztNoData;
}

bool PassesRecordTest1(int32_t ztzt) {
    return ztzt == ZtztNoData || ztzt == ZtztEntered || ztzt == ZtztGenerated;
}

// Relies on the states 4 to 8 being consecutive; 99 stays outside.
bool PassesRecordTest2(int32_t ztzt) { return ztzt >= ZtztMediaDeclared && ztzt <= ZtztFailed; }

bool IsAwaitingFeedbackState(int32_t ztzt) { return ztzt >= ZtztMediaDeclared && ztzt <= ZtztReceived; }

std::string DeclareStateName(int32_t sbzt) {
    static const char* const names[] = {"未反馈", "接收成功", "接收失败", "申报成功",
                                        "申报失败", "局端数据处理中", "申报作废"};
    // Keeps the index within the seven names.
    if (sbzt < 0 || sbzt > 6) return {};
    return names[sbzt];
}

}  // namespace taxdecl::host
