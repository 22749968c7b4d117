/*
 * Loads, orders and stores the void requests of one declaration record, kept as rows of SBZFXX.
 * LoadInvalidInfos fills a TInvalidInfoList in order of ID, so the last item is the latest
 * request, and MakeCurrent keeps to that order. Loaded items carry no environment: SetEnv on the
 * list must follow loading, or their Store finds no database. A new request comes from
 * NewInvalidInfo, is filled in by the caller and writes itself with Store, which then has the
 * service reload its declaration list.
 */
#include "host/records/f_InvalidInfo.h"

#include <exception>

#include "host/records/f_DateText.h"

namespace taxdecl::host {

ComPtr<IInvalidInfo> TInvalidInfoList::Item(int32_t index) {
    if (index < 0 || index >= Count()) return {};
    return items_[static_cast<size_t>(index)];
}

// The request gets the list's environment and record but is not in the list until Add or
// MakeCurrent puts it there.
ComPtr<IInvalidInfo> TInvalidInfoList::NewInvalidInfo() {
    auto item = MakeCom<TInvalidInfo>();
    item->SetEnv(env_);
    item->SetRecordId(static_cast<int32_t>(record_));
    return item;
}

// With A, B, C in the list, making A current gives B, C, A. The reference in keep must be taken
// before the erase, which might otherwise drop the last one and destroy the item.
void TInvalidInfoList::MakeCurrent(IInvalidInfo* item) {
    if (!item) return;
    ComPtr<IInvalidInfo> keep(item);
    std::erase_if(items_, [&](const ComPtr<IInvalidInfo>& i) { return i.get() == item; });
    items_.push_back(std::move(keep));
}

// Copies the list but shares the items: a changed request shows in both lists, an added or moved
// one does not.
ComPtr<TInvalidInfoList> TInvalidInfoList::Copy() const {
    auto copy = MakeCom<TInvalidInfoList>();
    copy->items_ = items_;
    copy->env_ = env_;
    copy->record_ = record_;
    return copy;
}

void TInvalidInfoList::SetEnv(const TDeclareEnvPtr& env) {
    env_ = env;
    for (auto& item : items_)
        if (auto* own = dynamic_cast<TInvalidInfo*>(item.get())) own->SetEnv(env);
}

int32_t TInvalidInfo::Store() {
    // Without an environment there is no service to hold the message, and the -1 is then the only
    // sign of failure.
    auto service = env_ && env_->global ? env_->global->GetDeclareInfoService() : ComPtr<IDeclareInfoService>();
    auto fail = [&](const std::string& why) {
        if (service) service->GetErrorInfo()->SetError(1, "保存作废申请出错：" + why);
        return -1;
    };
    try {
        auto db = env_ ? env_->DB() : ComPtr<IDBMechanism>();
        if (!db) return fail("没有可用的数据库。");
        const bool added = id_ <= 0;
        auto cmd = db->NewCommand(
            // A request to send is taken only while the record's latest
            // request allows a new one (none, 0 or -1): of two runs
            // requesting a void of one record exactly one sends it.
            added ? "INSERT INTO SBZFXX (SBZBID, KJYWRID, WYSBH, QQID, SDYF, SBYF, BBLB, QQSJ, YDSJ, ZT, FKXX) "
                    "SELECT ID, KJYWRID, :WYSBH, :QQID, :SDYF, :SBYF, :BBLB, :QQSJ, :YDSJ, :ZT, :FKXX FROM SBZB "
                    "WHERE ID=:SBZBID AND SBBZ<>3 AND (:ZT<>2 OR COALESCE((SELECT Z.ZT FROM SBZFXX Z WHERE "
                    "Z.SBZBID=:SBZBID ORDER BY Z.ID DESC LIMIT 1), 0) IN (0, -1))"
                  : "UPDATE SBZFXX SET WYSBH=:WYSBH, QQID=:QQID, SDYF=:SDYF, SBYF=:SBYF, BBLB=:BBLB, QQSJ=:QQSJ, "
                    "YDSJ=:YDSJ, ZT=:ZT, FKXX=:FKXX WHERE ID=:ID AND SBZBID=:SBZBID");
        if (!cmd) return fail(db->LastError());
        cmd->SetParamText("WYSBH", wysbh_);
        cmd->SetParamText("QQID", requestId_);
        cmd->SetParamText("SDYF", sdyf_);
        cmd->SetParamText("SBYF", sbyf_);
        cmd->SetParamText("BBLB", bblb_);
        cmd->SetParamText("QQSJ", DateTimeToText(requestTime_));
        cmd->SetParamText("YDSJ", DateTimeToText(answerTime_));
        cmd->SetParamInteger("ZT", state_);
        cmd->SetParamText("FKXX", feedbackText_);
        cmd->SetParamInteger("SBZBID", recordId_);
        if (!added) cmd->SetParamInteger("ID", id_);
        if (!cmd->Execute()) return fail(cmd->LastError());
        // Execute succeeds even when the INSERT selects no row, so the count reveals a refusal: if
        // the latest request has ZT 2 and this one is also 2, nothing is added and the first
        // message is given.
        if (cmd->RowsAffected() != 1)
            return fail(added && state_ == 2 ? "申报信息已不存在或已作废，或已有等待税务机关答复的作废申请。"
                                             : "申报信息或作废申请已不存在。");
        // From here on the request counts as stored, so a second Store updates this row instead of
        // adding another.
        if (added) id_ = cmd->LastInsertId();
        // The lists tell which records await a void answer.
        if (service) service->ReloadDeclareInfoList();
        return 0;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

bool LoadInvalidInfos(IDBMechanism* db, int64_t sbzbId, TInvalidInfoList& out) {
    try {
        // A record never stored has no requests: an ID of 0 with a database gives true and adds
        // nothing, while a missing database gives false.
        if (!db || sbzbId <= 0) return sbzbId <= 0 && db;
        auto q = db->NewQuery(
            "SELECT ID, SBZBID, WYSBH, QQID, SDYF, SBYF, BBLB, QQSJ, YDSJ, ZT, FKXX FROM SBZFXX "
            "WHERE SBZBID=:SBZBID ORDER BY ID");
        if (!q) return false;
        q->SetParamInteger("SBZBID", sbzbId);
        if (!q->Open()) return false;
        for (; !q->Eof(); q->Next()) {
            auto item = MakeCom<TInvalidInfo>();
            item->SetId(q->AsInteger(0));
            item->SetRecordId(static_cast<int32_t>(q->AsInteger(1)));
            item->SetWYSBH(q->AsString(2));
            item->SetRequestId(q->AsString(3));
            item->SetSDYF(q->AsString(4));
            item->SetSBYF(q->AsString(5));
            item->SetBBLB(q->AsString(6));
            item->SetRequestTime(DateTimeFromText(q->AsString(7)));
            item->SetAnswerTime(DateTimeFromText(q->AsString(8)));
            item->SetState(static_cast<int32_t>(q->AsInteger(9)));
            item->SetFeedbackText(q->AsString(10));
            out.Add(item);
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace taxdecl::host
