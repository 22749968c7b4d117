#include "host/records/f_DeclareInfo.h"

#include "host/records/f_DeclareState.h"

namespace taxdecl::host {

TDeclareInfo::TDeclareInfo(TDeclareEnvPtr env, TDeclareValues values)
    : env_(std::move(env)), v_(std::move(values)), storedSBBZ_(v_.SBBZ), storedSBZT_(v_.SBZT), storedWYSBH_(v_.WYSBH) {}

std::string TDeclareInfo::GetSBZTMC() { return v_.SBZTMC.empty() ? DeclareStateName(v_.SBZT) : v_.SBZTMC; }

int32_t TDeclareInfo::GetZTZT() { return DeriveZTZT(v_.SBBZ, v_.SBZT, v_.SBQD, v_.SJBG, v_.HasDetail); }

bool TDeclareInfo::IsAwaitingFeedback() {
    if (IsAwaitingFeedbackState(GetZTZT())) return true;
    // The requests once read are what the caller sees; until then the
    // value read with the row.
    if (!invalid_) return v_.VoidPending;
    auto current = GetCurInvalidInfo();
    return current && current->GetState() == 2;
}

void TDeclareInfo::SetSBBZ(int32_t v) {
    v_.SBBZ = v;
    sbbzSetToGenerated_ = v == 1;
    v_.SBZTMC.clear();
}

void TDeclareInfo::SetSBZT(int32_t v) {
    v_.SBZT = v;
    v_.SBZTMC.clear();
}

ComPtr<IInvalidInfoList> TDeclareInfo::GetInvalidInfos() {
    if (!invalid_) {
        invalid_ = MakeCom<TInvalidInfoList>();
        auto db = env_ ? env_->DB() : ComPtr<IDBMechanism>();
        if (db) LoadInvalidInfos(db.get(), v_.ID, *invalid_);
        invalid_->SetEnv(env_);
    }
    // A record stored for the first time has its id only now.
    invalid_->SetRecord(v_.ID);
    return invalid_;
}

void TDeclareInfo::SetCurInvalidInfo(IInvalidInfo* item) {
    GetInvalidInfos();
    invalid_->MakeCurrent(item);
}

ComPtr<IInvalidInfo> TDeclareInfo::GetCurInvalidInfo() {
    auto list = GetInvalidInfos();
    return list->Count() > 0 ? list->Item(list->Count() - 1) : ComPtr<IInvalidInfo>();
}

ComPtr<IHZInfoList> TDeclareInfo::GetHZInfos() {
    if (!hz_) hz_ = BuildHZInfos(env_, v_.BBLB, v_.KJYWRID, v_.SDYF);
    return hz_;
}

ComPtr<IDeclareInfo> TDeclareInfo::Clone() {
    auto copy = MakeCom<TDeclareInfo>(env_, v_);
    copy->storedSBBZ_ = storedSBBZ_;
    copy->storedSBZT_ = storedSBZT_;
    copy->storedWYSBH_ = storedWYSBH_;
    copy->sbbzSetToGenerated_ = sbbzSetToGenerated_;
    copy->isNew_ = isNew_;
    if (hz_) copy->hz_ = hz_->Copy();
    if (invalid_) copy->invalid_ = invalid_->Copy();
    return copy;
}

void TDeclareInfo::CopyFrom(IDeclareInfo* source) {
    if (!source || source == this) return;
    v_.BBMC = source->GetBBMC();
    v_.SDYF = source->GetSDYF();
    v_.SBYF = source->GetSBYF();
    v_.XZCS = source->GetXZCS();
    v_.YKKJE = source->GetYKKJE();
    v_.ZFSRE = source->GetZFSRE();
    v_.WJSE = source->GetWJSE();
    v_.NSRS = source->GetNSRS();
    v_.NSRC = source->GetNSRC();
    auto* own = dynamic_cast<TDeclareInfo*>(source);
    hz_ = own && own->hz_ && own->v_.BBLB == v_.BBLB ? own->hz_->Copy() : ComPtr<THZInfoList>();
}

void TDeclareInfo::MarkStored(bool changeMarkCleared) {
    isNew_ = false;
    storedSBBZ_ = v_.SBBZ;
    storedSBZT_ = v_.SBZT;
    storedWYSBH_ = v_.WYSBH;
    sbbzSetToGenerated_ = false;
    if (changeMarkCleared) v_.SJBG = 0;
}

void TDeclareInfo::TakeDerived(const TDeclareValues& fresh) {
    v_.ID = fresh.ID;
    v_.SJBG = fresh.SJBG;
    v_.HasDetail = fresh.HasDetail;
}

ComPtr<IDeclareInfo> TDeclareInfoList::Item(int32_t index) {
    if (index < 0 || index >= Count()) return {};
    return items_[static_cast<size_t>(index)];
}

int32_t TDeclareInfoList::IndexOfWYSBH(const std::string& wysbh) {
    if (wysbh.empty()) return -1;
    // An amendment holds its original's number until it is generated; the
    // list is ordered by amendment count, so the last match is the newest.
    // The record that replaced voided rows has their number: a voided row
    // is never the one a number names.
    for (size_t i = items_.size(); i-- > 0;)
        if (items_[i]->GetWYSBH() == wysbh && items_[i]->GetSBBZ() != 3) return static_cast<int32_t>(i);
    return -1;
}

}  // namespace taxdecl::host
