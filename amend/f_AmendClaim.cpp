/*
 * Reads a record's row in SBZB again and compares it with the object the caller holds, so that
 * starting or revoking can stop before the first write.
 */
#include "amend/f_AmendClaim.h"

#include <string>

#include "frame/f_ErrorCode.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"
#include "frame/f_SqlFormat.h"

namespace taxdecl::amend {
namespace {

// The subquery finds the highest XZCS of the month and category, so a record of count 1 no longer
// matches once a row of count 2 exists.
constexpr const char* kSqlRecordState =
    "SELECT SBBZ, SBZT, COALESCE(WYSBH, ''), (SELECT MAX(XZCS) FROM SBZB WHERE KJYWRID=%d AND SDYF=%q AND BBLB=%q) "
    "FROM SBZB WHERE KJYWRID=%d AND SDYF=%q AND BBLB=%q AND XZCS=%d";

std::string caption(IDeclareInfo* info) { return "所得月份[" + info->GetSDYF() + "]的[" + info->GetBBLB() + "]申报表"; }

}  // namespace

bool RecordStillAsRead(IDeclareInfo* info, IErrorInfo* error) {
    const int32_t kjywrid = info->GetKJYWRID();
    const std::string sdyf = info->GetSDYF(), bblb = info->GetBBLB();
    auto q = HostDB()->NewQuery(FormatSql(kSqlRecordState, {kjywrid, sdyf, bblb, kjywrid, sdyf, bblb, info->GetXZCS()}));
    if (!q || !q->Open()) {
        std::string why = q ? q->LastError() : HostDB()->LastError();
        LogError("[TAmendDeclare]" + why);
        SetError(error, ErrUserAction, "读取" + caption(info) + "的当前状态出错：" + why);
        return false;
    }
    // A row deleted meanwhile counts as changed; Eof is tested first, so no field is read without
    // a row.
    bool same = !q->Eof() && q->AsInteger(0) == info->GetSBBZ() && q->AsInteger(1) == info->GetSBZT() &&
                q->AsString(2) == info->GetWYSBH() && q->AsInteger(3) == info->GetXZCS();
    q->Close();
    if (!same)
        SetError(error, ErrUserAction,
                 caption(info) + "已被另一次运行改变（例如另一次更正申报已开始或已撤销），本次未作更改；请重新查看申报表后再操作。");
    return same;
}

}  // namespace taxdecl::amend
