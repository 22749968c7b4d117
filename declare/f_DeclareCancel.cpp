// Withdrawal of media declarations the authority has not answered yet: the
// record goes back to generated with a new unique declaration number, and
// the withdrawal log (SBCXRZB) keeps the old and the new number so that
// packages and feedback of the old one are recognised.
#include <stdexcept>
#include <string>
#include <vector>

#include "declare/f_DeclareFeedback.h"
#include "frame/f_Clock.h"
#include "frame/f_DeclareCodes.h"
#include "frame/f_ErrorCode.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"
#include "frame/f_SqlFormat.h"

namespace taxdecl {
namespace {

constexpr const char* kMsgCancelLog = "保存申报撤销日志表失败。";
constexpr const char* kMsgStartTransaction = "开始撤销申报的数据库事务时出错，原因：";
constexpr const char* kMsgCommit = "提交撤销申报的数据时出错，原因：";

// What a withdrawal changes on a record, so that a rolled back list leaves
// the caller's objects as the database has them.
struct TCancelSnapshot {
    ComPtr<IDeclareInfo> info;
    int32_t sbbz = 0, sbzt = 0;
    std::string wysbh, sbztmc;

    static TCancelSnapshot Of(const ComPtr<IDeclareInfo>& info) {
        if (!info) return {};
        return {info, info->GetSBBZ(), info->GetSBZT(), info->GetWYSBH(), info->GetSBZTMC()};
    }
    void Restore() const {
        if (!info) return;
        info->SetSBBZ(sbbz);
        info->SetSBZT(sbzt);
        info->SetWYSBH(wysbh);
        info->SetSBZTMC(sbztmc);
    }
};

// A number's uses: records holding it and withdrawals naming it.
constexpr const char* kSqlNumberUses =
    "SELECT (SELECT COUNT(*) FROM SBZB WHERE WYSBH=%q) + (SELECT COUNT(*) FROM SBCXRZB WHERE CXQWYSBH=%q OR "
    "CXHWYSBH=%q)";

// Whether a record or the withdrawal log holds the number; a failing
// query throws (the method frame records it).
bool NumberTaken(const std::string& wysbh) {
    auto q = HostDB()->NewQuery(FormatSql(kSqlNumberUses, wysbh, wysbh, wysbh));
    if (!q || !q->Open()) throw std::runtime_error(q ? q->LastError() : "查询唯一申报号出错");
    return !q->Eof() && q->AsInteger(0) > 0;
}

}  // namespace

int32_t TDeclareFeedbackBase::DeclareCancel(IDeclareInfoList* list, IProgressView* view) {
    return RunMethod<int32_t>(FErrorInfo.get(), "TDeclareFeedbackBase.DeclareCancel", -1, [&]() -> int32_t {
        if (FErrorInfo) FErrorInfo->Clear();
        if (!list || list->Count() == 0) return -1;
        auto v = ViewOrSilent(view);
        auto db = HostDB();
        const bool own = db->TransactionDepth() == 0;
        if (own && db->StartTransaction() != 0) {
            SetError(FErrorInfo.get(), ErrUserAction, kMsgStartTransaction + db->LastError());
            return -1;
        }
        std::vector<TCancelSnapshot> touched;
        int32_t result = 0;
        bool settled = !own;
        try {
            for (int32_t i = 0; i < list->Count() && result == 0; ++i) {
                auto info = list->Item(i);
                touched.push_back(TCancelSnapshot::Of(info));
                if (DoDeclareCancel(info.get(), v.get()) != 0) result = -1;
            }
            if (own) {
                if (result == 0 && db->Commit() != 0) {
                    SetError(FErrorInfo.get(), ErrUserAction, kMsgCommit + db->LastError());
                    result = -1;
                }
                if (result == 0) settled = true;
            }
        } catch (...) {
            if (!settled) {
                db->Rollback();
                for (const auto& s : touched) s.Restore();
            }
            throw;
        }
        if (!settled) {
            db->Rollback();
            for (const auto& s : touched) s.Restore();
            if (auto service = GlobalAccess()->GetDeclareInfoService()) service->ReloadDeclareInfoList();
        }
        return result;
    });
}

int32_t TDeclareFeedback::DoDeclareCancel(IDeclareInfo* info, IProgressView*) {
    return RunMethod<int32_t>(FErrorInfo.get(), "TDeclareFeedbackBase.DoDeclareCancel", -1, [&]() -> int32_t {
        if (!info) return -1;
        if (HostSysConfig()->IsBIMSMode()) return -1;
        if (info->GetSBQD() != ChannelMedia) return -1;
        if (info->GetZTZT() != ZtztMediaWithdrawable) return 0;

        auto agent = HostKjywrInfo();
        const std::string old = info->GetWYSBH();
        // Two records withdrawn in one millisecond would get one number
        // (the month is not part of it): each withdrawal of a run takes a
        // later time stamp than the one before.
        // A number that a record or the withdrawal log already holds (made
        // in the same millisecond by another run) is passed over too.
        TDateTime stamp = clock::Now();
        if (FCancelStamp && stamp <= *FCancelStamp) stamp = FCancelStamp->AddMs(1);
        std::string fresh = BuildWysbh(info->GetBBLB(), agent->GetNSRSBH(), stamp, info->GetSBLX(), info->GetSBCS());
        for (int tries = 0; tries < 1000 && NumberTaken(fresh); ++tries) {
            stamp = stamp.AddMs(1);
            fresh = BuildWysbh(info->GetBBLB(), agent->GetNSRSBH(), stamp, info->GetSBLX(), info->GetSBCS());
        }
        FCancelStamp = stamp;
        info->SetSBBZ(SbbzGenerated);
        info->SetSBZT(SbztNoFeedback);
        info->SetWYSBH(fresh);

        auto service = GlobalAccess()->GetDeclareInfoService();
        if (!service) throw std::runtime_error("创建申报信息服务接口失败！");
        if (service->StoreDeclareInfo(info, false, 0) != 0) {
            CopyError(service->GetErrorInfo().get(), FErrorInfo.get());
            return -1;
        }
        const std::string sdyf = info->GetSDYF();
        auto cmd = HostDB()->NewCommand(FormatSql(SqlInsertSBCXRZB, info->GetKJYWRID(),
                                                  clock::Now().Format("yyyy-mm-dd hh:nn:ss"), sdyf, old, fresh));
        if (!cmd || !cmd->Execute()) {
            SetError(FErrorInfo.get(), ErrUserAction, kMsgCancelLog);
            return -1;
        }
        // The app's change log is a courtesy: its failure stops nothing.
        try {
            if (auto sync = GlobalAccess()->GetSyncService())
                sync->AppendChangeRecord("SBCXRZB", agent->GetDJXH(), sdyf, "SDYF", agent->GetValue("SWDJZH"),
                                         agent->GetKJYWRID());
        } catch (const std::exception& e) {
            LogError(std::string("[TDeclareFeedbackBase.DoDeclareCancel]") + e.what());
        }
        return 0;
    });
}

}  // namespace taxdecl
