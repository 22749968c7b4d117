// A declaration record: the values of one SBZB row as the declaration-
// information service hands them out, and the list of records.
#pragma once

#include <string>
#include <vector>

#include "frame/f_DeclareInfoIntf.h"
#include "host/records/f_DeclareEnv.h"
#include "host/records/f_HZInfo.h"
#include "host/records/f_InvalidInfo.h"

namespace taxdecl::host {

// The columns of an SBZB row, plus what the host derives when it reads
// one (whether the month has entered rows).
struct TDeclareValues {
    int64_t ID = 0;
    int32_t KJYWRID = 0;
    std::string SDYF, BBLB, BBMC;
    int32_t XZCS = 0;
    std::string SBYF;
    int32_t SBCS = 0, SBLX = 0, SBBZ = 0, SBZT = 0, SBQD = 0;
    TDateTime SBSJ = TDateTime::Min();
    int32_t FKQD = 0;
    TDateTime FKSJ = TDateTime::Min();
    std::string SBFKXX, FKLYXX;
    int32_t JKZT = 0;
    std::string KKFKXX;
    Currency YKKJE, YKJE;
    int32_t NSRS = 0;
    double WJSE = 0;
    std::string WYSBH, BMBH, SDXX;
    Currency ZFSRE;
    int32_t NSRC = 0;
    std::string SCXX;
    std::string SBZTMC;  // a name the library set; empty: the state's own name
    int32_t SJBG = 0;    // detail data changed since the generation
    bool HasDetail = false;
    std::string FKBS;          // feedback reference
    bool VoidPending = false;  // the latest void request awaits the authority (read only)

    bool SameKey(const TDeclareValues& o) const {
        return KJYWRID == o.KJYWRID && SDYF == o.SDYF && BBLB == o.BBLB && XZCS == o.XZCS;
    }
};

class TDeclareInfo final : public TInterfaced<IDeclareInfo> {
public:
    TDeclareInfo(TDeclareEnvPtr env, TDeclareValues values);

    std::string GetBBLB() override { return v_.BBLB; }
    std::string GetBBMC() override { return v_.BBMC; }
    std::string GetSDYF() override { return v_.SDYF; }
    std::string GetSBYF() override { return v_.SBYF; }
    int32_t GetXZCS() override { return v_.XZCS; }
    int32_t GetKJYWRID() override { return v_.KJYWRID; }
    int32_t GetSBCS() override { return v_.SBCS; }
    int32_t GetSBLX() override { return v_.SBLX; }
    int32_t GetSBBZ() override { return v_.SBBZ; }
    int32_t GetSBZT() override { return v_.SBZT; }
    // The name the library set, else the name of the declaration state.
    std::string GetSBZTMC() override;
    int32_t GetZTZT() override;
    // The overall state says so, or the current void request is sent and
    // awaits the authority's answer (state 2).
    bool IsAwaitingFeedback() override;
    int32_t GetSBQD() override { return v_.SBQD; }
    TDateTime GetSBSJ() override { return v_.SBSJ; }
    int32_t GetFKQD() override { return v_.FKQD; }
    TDateTime GetFKSJ() override { return v_.FKSJ; }
    std::string GetSBFKXX() override { return v_.SBFKXX; }
    std::string GetFKLYXX() override { return v_.FKLYXX; }
    int32_t GetJKZT() override { return v_.JKZT; }
    std::string GetKKFKXX() override { return v_.KKFKXX; }
    Currency GetYKKJE() override { return v_.YKKJE; }
    Currency GetYKJE() override { return v_.YKJE; }
    int32_t GetNSRS() override { return v_.NSRS; }
    double GetWJSE() override { return v_.WJSE; }
    std::string GetWYSBH() override { return v_.WYSBH; }
    std::string GetBMBH() override { return v_.BMBH; }
    std::string GetSDXX() override { return v_.SDXX; }
    ComPtr<IInvalidInfoList> GetInvalidInfos() override;
    // The latest void request, empty when there is none.
    ComPtr<IInvalidInfo> GetCurInvalidInfo() override;

    void SetSBYF(const std::string& v) override { v_.SBYF = v; }
    void SetSBCS(int32_t v) override { v_.SBCS = v; }
    void SetSBLX(int32_t v) override { v_.SBLX = v; }
    // A new flag or state ends the event a name set by the library told
    // of, so both drop that name.
    void SetSBBZ(int32_t v) override;
    void SetSBZT(int32_t v) override;
    void SetSBQD(int32_t v) override { v_.SBQD = v; }
    void SetSBSJ(TDateTime v) override { v_.SBSJ = v; }
    void SetFKQD(int32_t v) override { v_.FKQD = v; }
    void SetFKSJ(TDateTime v) override { v_.FKSJ = v; }
    void SetSBFKXX(const std::string& v) override { v_.SBFKXX = v; }
    void SetFKLYXX(const std::string& v) override { v_.FKLYXX = v; }
    void SetJKZT(int32_t v) override { v_.JKZT = v; }
    void SetKKFKXX(const std::string& v) override { v_.KKFKXX = v; }
    void SetYKKJE(Currency v) override { v_.YKKJE = v; }
    void SetYKJE(Currency v) override { v_.YKJE = v; }
    void SetNSRS(int32_t v) override { v_.NSRS = v; }
    void SetWJSE(double v) override { v_.WJSE = v; }
    void SetWYSBH(const std::string& v) override { v_.WYSBH = v; }
    void SetBMBH(const std::string& v) override { v_.BMBH = v; }
    void SetSDXX(const std::string& v) override { v_.SDXX = v; }

    Currency GetZFSRE() override { return v_.ZFSRE; }
    void SetZFSRE(Currency v) override { v_.ZFSRE = v; }
    int32_t GetNSRC() override { return v_.NSRC; }
    void SetNSRC(int32_t v) override { v_.NSRC = v; }
    ComPtr<IHZInfoList> GetHZInfos() override;
    std::string GetSCXX() override { return v_.SCXX; }
    void SetSCXX(const std::string& v) override { v_.SCXX = v; }
    void SetSBZTMC(const std::string& v) override { v_.SBZTMC = v; }
    ComPtr<IDeclareInfo> Clone() override;
    std::string GetFKBS() override { return v_.FKBS; }
    void SetFKBS(const std::string& v) override { v_.FKBS = v; }
    void SetXZCS(int32_t v) override { v_.XZCS = v; }
    // The data values (docs/records.md); the summary lines are shared
    // views over the same month and category.
    void CopyFrom(IDeclareInfo* source) override;
    int32_t GetID() override { return static_cast<int32_t>(v_.ID); }
    void SetCurInvalidInfo(IInvalidInfo* item) override;

    // --- for the service ---
    // A record made by NewDeclareInfo and not yet stored: its first store
    // inserts the row.
    bool IsNew() const { return isNew_; }
    void MarkNew() { isNew_ = true; }
    // The flag of the row as last read or stored.
    int32_t StoredSBBZ() const { return storedSBBZ_; }
    // The state of the row as last read or stored.
    int32_t StoredSBZT() const { return storedSBZT_; }
    const std::string& StoredWYSBH() const { return storedWYSBH_; }
    // The flag or the state was set to another value since then.
    bool StateChanged() const { return v_.SBBZ != storedSBBZ_ || v_.SBZT != storedSBZT_; }
    const TDeclareValues& Values() const { return v_; }
    // True when this store is a generation's: the flag was set to 1 since
    // the record was read or last stored, and the stored row was not
    // locked for declaration (undoing a lock keeps the change mark).
    bool ClearsChangeMark() const { return v_.SBBZ == 1 && sbbzSetToGenerated_ && storedSBBZ_ != 2; }
    // After a successful store: the row now holds these values.
    void MarkStored(bool changeMarkCleared);
    // Takes what the host derives from a fresh read of the row.
    void TakeDerived(const TDeclareValues& fresh);

private:
    TDeclareEnvPtr env_;
    TDeclareValues v_;
    int32_t storedSBBZ_;
    int32_t storedSBZT_;
    std::string storedWYSBH_;
    bool sbbzSetToGenerated_ = false;
    bool isNew_ = false;
    ComPtr<THZInfoList> hz_;
    ComPtr<TInvalidInfoList> invalid_;
};

class TDeclareInfoList final : public TInterfaced<IEditableDeclareInfoList> {
public:
    int32_t Count() override { return static_cast<int32_t>(items_.size()); }
    ComPtr<IDeclareInfo> Item(int32_t index) override;  // empty when out of range
    // -1 also for an empty number.
    int32_t IndexOfWYSBH(const std::string& wysbh) override;
    // A null record is not taken.
    void Add(IDeclareInfo* info) override {
        if (info) items_.emplace_back(info);
    }
    void Add(ComPtr<IDeclareInfo> info) {
        if (info) items_.push_back(std::move(info));
    }

protected:
    void* QueryExtra(const TGUID& iid) override {
        return iid == IDeclareInfoList::IID ? static_cast<IDeclareInfoList*>(this) : nullptr;
    }

private:
    std::vector<ComPtr<IDeclareInfo>> items_;
};

}  // namespace taxdecl::host
