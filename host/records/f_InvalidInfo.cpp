#include "host/records/f_InvalidInfo.h"

#include <exception>

#include "host/records/f_DateText.h"

namespace taxdecl::host {

ComPtr<IInvalidInfo> TInvalidInfoList::Item(int32_t index) {
    if (index < 0 || index >= Count()) return {};
    return items_[static_cast<size_t>(index)];
}

ComPtr<TInvalidInfoList> TInvalidInfoList::Copy() const {
    auto copy = MakeCom<TInvalidInfoList>();
    copy->items_ = items_;
    return copy;
}

bool LoadInvalidInfos(IDBMechanism* db, int64_t sbzbId, TInvalidInfoList& out) {
    try {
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
