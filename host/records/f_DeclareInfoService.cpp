/*
 * Reads, creates, stores and deletes the declaration records of one agent at a time, the one the
 * global-access service names. Calls that return a record or a list, and those that store or
 * delete, first clear the shared error object, and a failure leaves its message there with an
 * empty result or -1. Single records are read from the database afresh, while lists are served
 * from a per-agent cache that each read or write then corrects or drops. Storing picks one of
 * several guarded writes by comparing the record's values with those it was read with, so two runs
 * cannot silently overwrite each other's state. Records handed out share the service's environment
 * object.
 */
#include "host/records/f_DeclareInfoService.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <tuple>

#include "frame/f_Clock.h"
#include "host/config/f_HostSettingKeys.h"
#include "host/base/f_Month.h"
#include "host/records/f_DeclareCategory.h"
#include "host/records/f_DeclareState.h"
#include "host/records/f_InFlight.h"

namespace taxdecl::host {
namespace {

constexpr const char* MsgNoAgent = "没有选择扣缴义务人，不能处理申报信息。";
constexpr const char* MsgNoRecord = "没有指定申报信息。";

std::string badMonth(const std::string& sdyf) { return "所得月份[" + sdyf + "]无效，应为六位的年月（yyyymm）。"; }

std::string badCategory(const std::string& bblb) { return "不支持的报表类别[" + bblb + "]。"; }

std::string recordCaption(const TDeclareValues& v) {
    return "所得月份[" + v.SDYF + "]报表类别[" + v.BBLB + "]更正次数[" + std::to_string(v.XZCS) + "]";
}

// The rows of one month and category of an agent (of one amendment count
// when xzcs is given).
TDeclareRowFilter recordFilter(int32_t kjywrid, const std::string& sdyf, const std::string& bblb,
                               std::optional<int32_t> xzcs) {
    TDeclareRowFilter filter;
    filter.kjywrid = kjywrid;
    filter.sdyf = sdyf;
    filter.bblb = bblb;
    filter.xzcs = xzcs;
    return filter;
}

// The order of the cached list: month, category, voided rows before the live one, amendment count,
// id. Since false sorts before true, a voided row with XZCS 1 comes ahead of the live row with
// XZCS 0 of the same month and category. cachePut finds its insert position by binary search with
// this order, so the cached rows must be sorted the same way.
bool keyLess(const TDeclareValues& a, const TDeclareValues& b) {
    const bool liveA = a.SBBZ != 3, liveB = b.SBBZ != 3;
    return std::tie(a.SDYF, a.BBLB, liveA, a.XZCS, a.ID) < std::tie(b.SDYF, b.BBLB, liveB, b.XZCS, b.ID);
}

// The same row: by id once both have one (voided rows share their key
// with the record that replaced them).
bool sameRow(const TDeclareValues& a, const TDeclareValues& b) {
    // When either side lacks an id the key decides, and then only between two rows that are not
    // voided. Two ids that are both present decide alone, together with the agent, even if month
    // or category differ.
    return a.ID > 0 && b.ID > 0 ? a.ID == b.ID && a.KJYWRID == b.KJYWRID : a.SameKey(b) && a.SBBZ != 3 && b.SBBZ != 3;
}

// The values of a record the caller hands in, whoever made it.
TDeclareValues valuesOf(IDeclareInfo* info) {
    // A record made by this service hands over its values whole. Any other implementation is
    // copied through its getters, which give no id, so such a record is matched by its key later
    // on.
    if (auto* own = dynamic_cast<TDeclareInfo*>(info)) return own->Values();
    TDeclareValues v;
    v.KJYWRID = info->GetKJYWRID();
    v.SDYF = info->GetSDYF();
    v.BBLB = info->GetBBLB();
    v.BBMC = info->GetBBMC();
    v.XZCS = info->GetXZCS();
    v.SBYF = info->GetSBYF();
    v.SBCS = info->GetSBCS();
    v.SBLX = info->GetSBLX();
    v.SBBZ = info->GetSBBZ();
    v.SBZT = info->GetSBZT();
    v.SBQD = info->GetSBQD();
    v.SBSJ = info->GetSBSJ();
    v.FKQD = info->GetFKQD();
    v.FKSJ = info->GetFKSJ();
    v.SBFKXX = info->GetSBFKXX();
    v.FKLYXX = info->GetFKLYXX();
    v.JKZT = info->GetJKZT();
    v.KKFKXX = info->GetKKFKXX();
    v.YKKJE = info->GetYKKJE();
    v.YKJE = info->GetYKJE();
    v.NSRS = info->GetNSRS();
    v.WJSE = info->GetWJSE();
    v.WYSBH = info->GetWYSBH();
    v.BMBH = info->GetBMBH();
    v.SDXX = info->GetSDXX();
    v.ZFSRE = info->GetZFSRE();
    v.NSRC = info->GetNSRC();
    v.SCXX = info->GetSCXX();
    v.FKBS = info->GetFKBS();
    // Only a name other than the state's own is worth keeping.
    std::string name = info->GetSBZTMC();
    v.SBZTMC = name == DeclareStateName(v.SBZT) ? std::string() : name;
    return v;
}

}  // namespace

TDeclareInfoService::TDeclareInfoService(THostGlobalAccess* global, THostServiceFactory* factory)
    : env_(std::make_shared<TDeclareEnv>()), error_(MakeCom<THostErrorInfo>()) {
    // Every record made here receives this same environment, so a pointer changed in it is seen by
    // all of them.
    env_->global = global;
    env_->factory = factory;
}

TDeclareInfoService::~TDeclareInfoService() {
    // Records hold the environment by shared pointer and can outlive the service. Clearing the
    // pointers lets them find null instead of an object that may be gone.
    env_->global = nullptr;
    env_->factory = nullptr;
}

// Returns -1 so that methods with an integer result can write "return fail(...)"; methods with
// other results ignore the value.
int32_t TDeclareInfoService::fail(const std::string& message) {
    error_->SetError(1, message);
    return -1;
}

// Category, agent's identification number, a 17-digit time stamp, the
// declaration type and the declaration count as two digits, joined by "_".
std::string TDeclareInfoService::newWysbh(const TDeclareValues& v) {
    // Without an agent the identification part stays empty and the number shows two underscores in
    // a row.
    auto agent = env_->global ? env_->global->GetKjywrInfo() : ComPtr<IKjywrInfo>();
    std::string nsrsbh = agent ? agent->GetNSRSBH() : std::string();
    char count[16];
    // Two digits are a minimum: 3 becomes "03", 12 stays "12" and 100 becomes "100".
    std::snprintf(count, sizeof count, "%02d", v.SBCS);
    // Two records numbered in one millisecond (one run numbering several
    // months, or two runs) would share a number, and feedback for one would
    // be applied to the other: a number a record or the withdrawal log
    // holds already is passed over for the next millisecond's.
    TDateTime stamp = clock::Now();
    // The lambda captures the stamp by reference, so each call after AddMs builds a different
    // number. Category SB0603, type 1 and count 1 at 10:15:30.123 on 15 March 2024 give "SB0603_",
    // the agent's number, then "_20240315101530123_1_01".
    auto number = [&] {
        return v.BBLB + "_" + nsrsbh + "_" + stamp.Format("yyyymmddhhnnsszzz") + "_" + std::to_string(v.SBLX) + "_" +
               count;
    };
    std::string out = number();
    // The bound keeps the loop finite and the stamp at most one second ahead of the clock.
    for (int tries = 0; tries < 1000 && numberTaken(out); ++tries) {
        stamp = stamp.AddMs(1);
        out = number();
    }
    return out;
}

// Counts the number in the records and in both number columns of the withdrawal log; one hit in
// either table is enough. Without a database it reports the number as free.
bool TDeclareInfoService::numberTaken(const std::string& wysbh) {
    auto d = db();
    if (!d) return false;
    auto q = d->NewQuery(
        "SELECT (SELECT COUNT(*) FROM SBZB WHERE WYSBH = :W) + "
        "(SELECT COUNT(*) FROM SBCXRZB WHERE CXQWYSBH = :W OR CXHWYSBH = :W)");
    q->SetParamText("W", wysbh);
    // A failed look-up takes the number as it is, as before.
    return q->Open() && !q->Eof() && q->AsInteger(0) > 0;
}

// Callers test for a result of 0 or less and return at once, because the message is already
// recorded here.
int32_t TDeclareInfoService::currentAgent() {
    auto agent = env_->global ? env_->global->GetKjywrInfo() : ComPtr<IKjywrInfo>();
    int32_t id = agent && agent->IsValid() ? agent->GetKJYWRID() : 0;
    if (id <= 0) fail(MsgNoAgent);
    return id;
}

bool TDeclareInfoService::isBims() {
    auto config = env_->global ? env_->global->GetSysConfig() : ComPtr<ISysConfig>();
    return config && config->IsBIMSMode();
}

// A missing database counts as being inside a transaction, so in that case nothing is put into the
// cache either.
bool TDeclareInfoService::inTransaction() {
    auto d = db();
    return !d || d->TransactionDepth() > 0;
}

// Turns a failed read into a recorded error. Callers that must not disturb the error object after
// a success call ReadDeclareRows directly, as StoreDeclareInfo does.
bool TDeclareInfoService::readRows(const TDeclareRowFilter& filter, std::vector<TDeclareValues>& out) {
    std::string error;
    if (ReadDeclareRows(db().get(), filter, env_->cbbz, isBims(), out, error)) return true;
    fail("读取申报信息出错：" + error);
    return false;
}

// The result pointer refers either to the cache or to the caller's scratch vector. Scratch must
// therefore live as long as the pointer is used, and nothing may change the cache while the rows
// are being walked.
bool TDeclareInfoService::agentRows(int32_t kjywrid, std::vector<TDeclareValues>& scratch,
                                    const std::vector<TDeclareValues>*& rows) {
    if (cacheValid_ && cacheAgent_ == kjywrid) {
        rows = &cache_;
        return true;
    }
    // Dropped before the read, so a failed read or a change of agent leaves no old rows marked as
    // valid.
    cacheValid_ = false;
    TDeclareRowFilter filter;
    filter.kjywrid = kjywrid;
    // The lists keep the voided rows: they are the month's history.
    filter.withVoided = true;
    scratch.clear();
    if (!readRows(filter, scratch)) return false;
    rows = &scratch;
    // The move empties scratch, which is why the pointer has to be set again to the cache.
    if (!inTransaction()) {
        cache_ = std::move(scratch);
        cacheAgent_ = kjywrid;
        cacheValid_ = true;
        rows = &cache_;
    }
    return true;
}

// Does nothing unless the cache holds this agent's rows: a single row must not make an unread list
// look complete.
void TDeclareInfoService::cachePut(const TDeclareValues& v, bool written) {
    if (!cacheValid_ || cacheAgent_ != v.KJYWRID) return;
    // Inside a transaction the row may still be rolled back, so it is not put in. A row that was
    // only read leaves the cache as it is, while a written one makes it stale.
    if (inTransaction()) {
        if (written) cacheValid_ = false;
        return;
    }
    // The old entry is taken out and the new one inserted at its sorted place, rather than
    // overwritten, because a changed flag or amendment count can move the row.
    auto same = std::find_if(cache_.begin(), cache_.end(), [&](const TDeclareValues& c) { return sameRow(c, v); });
    if (same != cache_.end()) cache_.erase(same);
    cache_.insert(std::lower_bound(cache_.begin(), cache_.end(), v, keyLess), v);
}

// Outside a transaction only the matching row goes. Inside one the whole list is given up, since a
// rollback could bring the row back.
void TDeclareInfoService::cacheDrop(const TDeclareValues& v) {
    if (!cacheValid_ || cacheAgent_ != v.KJYWRID) return;
    if (inTransaction()) {
        cacheValid_ = false;
        return;
    }
    cache_.erase(std::remove_if(cache_.begin(), cache_.end(), [&](const TDeclareValues& c) { return sameRow(c, v); }),
                 cache_.end());
}

// Fills v before comparing agents, since the refusal message needs the record's month, category
// and count. Callers may use v only when this returns true.
bool TDeclareInfoService::ownRecord(IDeclareInfo* info, const char* action, TDeclareValues& v) {
    if (!info) {
        fail(MsgNoRecord);
        return false;
    }
    int32_t agent = currentAgent();
    if (agent <= 0) return false;
    v = valuesOf(info);
    if (v.KJYWRID == agent) return true;
    fail(recordCaption(v) + "的申报信息属于扣缴义务人[" + std::to_string(v.KJYWRID) + "]，不是当前扣缴义务人[" +
         std::to_string(agent) + "]，不能" + action + "。");
    return false;
}

// An empty result has two meanings: with no error recorded there is no such row, otherwise the
// read failed or no agent is selected.
ComPtr<IDeclareInfo> TDeclareInfoService::FindDeclareInfo(const std::string& sdyf, const std::string& bblb,
                                                          int32_t xzcs) {
    error_->Clear();
    try {
        int32_t agent = currentAgent();
        if (agent <= 0) return {};
        std::vector<TDeclareValues> rows;
        if (!readRows(recordFilter(agent, sdyf, bblb, xzcs), rows) || rows.empty()) return {};
        cachePut(rows.front(), false);
        return newRecord(rows.front());
    } catch (const std::exception& e) {
        fail(e.what());
        return {};
    }
}

ComPtr<IDeclareInfo> TDeclareInfoService::GetOrCreateDeclareInfo(const std::string& sdyf, const std::string& bblb) {
    error_->Clear();
    try {
        // Month and category are checked before anything is read, because this call may insert a
        // row and must not do so for an invalid key.
        if (!IsValidMonth(sdyf)) return noRecord(badMonth(sdyf));
        const TDeclareCategory* category = FindDeclareCategory(bblb);
        if (!category) return noRecord(badCategory(bblb));
        int32_t agent = currentAgent();
        if (agent <= 0) return {};
        TDeclareRowFilter filter = recordFilter(agent, sdyf, bblb, std::nullopt);
        // With several amendments only the latest row is wanted; a new row is created only when
        // the key has no row at all.
        filter.latestOnly = true;
        std::vector<TDeclareValues> rows;
        if (!readRows(filter, rows)) return {};
        bool created = rows.empty();
        if (created && !createRow(filter, category->BBMC, rows)) return {};
        cachePut(rows.front(), created);
        // This runs for an existing record too, so companion records are added when their tables
        // were filled later. If it fails, the main record made above stays and the next call tries
        // the companions again.
        if (bblb == "SB0603" && isBims() && !createCategoryRecords(agent, sdyf)) return {};
        return newRecord(rows.front());
    } catch (const std::exception& e) {
        fail(e.what());
        return {};
    }
}

// For each of the two categories a record is made only if none exists and the report table has
// rows for this agent, month and partition. The first failure ends the loop, and companions made
// before it remain.
bool TDeclareInfoService::createCategoryRecords(int32_t agent, const std::string& sdyf) {
    for (const char* bblb : {"SB0636", "SB0611"}) {
        const TDeclareCategory* category = FindDeclareCategory(bblb);
        if (!category) continue;
        TDeclareRowFilter filter = recordFilter(agent, sdyf, bblb, std::nullopt);
        filter.latestOnly = true;
        std::vector<TDeclareValues> rows;
        if (!readRows(filter, rows)) return false;
        if (!rows.empty()) continue;
        // The table is one of the fixed category list's.
        auto q = db()->NewQuery("SELECT COUNT(*) FROM " + category->ReportTable +
                                " WHERE KJYWRID = :KJYWRID AND SDYF = :SDYF AND CBBZ = :CBBZ");
        q->SetParamInteger("KJYWRID", agent);
        q->SetParamText("SDYF", sdyf);
        q->SetParamInteger("CBBZ", env_->cbbz);
        if (!q->Open()) {
            fail("新建申报信息出错：" + q->LastError());
            return false;
        }
        // An empty report table needs no record; the next category is still looked at.
        if (q->AsInteger(0) == 0) continue;
        q->Close();
        if (!createRow(filter, category->BBMC, rows)) return false;
        cachePut(rows.front(), true);
    }
    return true;
}

// Builds the record in memory only and writes nothing. The month and category are validated, while
// the remaining arguments are taken as given.
ComPtr<IDeclareInfo> TDeclareInfoService::NewDeclareInfo(const std::string& bblb, int32_t sblx, int32_t sbcs,
                                                         const std::string& sdyf, const std::string& sbyf,
                                                         const std::string& wysbh) {
    error_->Clear();
    try {
        if (!IsValidMonth(sdyf)) return noRecord(badMonth(sdyf));
        const TDeclareCategory* category = FindDeclareCategory(bblb);
        if (!category) return noRecord(badCategory(bblb));
        int32_t agent = currentAgent();
        if (agent <= 0) return {};
        TDeclareValues v;
        v.KJYWRID = agent;
        v.SDYF = sdyf;
        v.BBLB = category->BBLB;
        v.BBMC = category->BBMC;
        v.SBLX = sblx;
        v.SBCS = sbcs;
        v.SBYF = sbyf;
        v.WYSBH = wysbh;
        auto record = MakeCom<TDeclareInfo>(env_, v);
        // The mark is what makes the first StoreDeclareInfo insert a row instead of updating one.
        record->MarkNew();
        return record;
    } catch (const std::exception& e) {
        fail(e.what());
        return {};
    }
}

// Unlike GetOrCreateDeclareInfo this never inserts: a month without a row gives an empty result
// with no error recorded.
ComPtr<IDeclareInfo> TDeclareInfoService::GetCurDeclareInfo(const std::string& sdyf, const std::string& bblb) {
    error_->Clear();
    try {
        int32_t agent = currentAgent();
        if (agent <= 0) return {};
        TDeclareRowFilter filter;
        filter.kjywrid = agent;
        filter.sdyf = sdyf;
        filter.bblb = bblb;
        filter.latestOnly = true;
        std::vector<TDeclareValues> rows;
        if (!readRows(filter, rows) || rows.empty()) return {};
        cachePut(rows.front(), false);
        return newRecord(rows.front());
    } catch (const std::exception& e) {
        fail(e.what());
        return {};
    }
}

// The filter must carry both month and category, as they are dereferenced without a test. The same
// filter then reads the row back, so the caller gets the values the database holds, not those
// sent.
bool TDeclareInfoService::createRow(const TDeclareRowFilter& filter, const std::string& bbmc,
                                    std::vector<TDeclareValues>& rows) {
    const std::string failText = "新建申报信息出错：";
    auto d = db();
    if (!d) {
        fail(failText + "no database");
        return false;
    }
    if (d->StartTransaction() != 0) {
        fail(failText + d->LastError());
        return false;
    }
    std::string error;
    bool ok = InsertDeclareRow(d.get(), filter.kjywrid, *filter.sdyf, *filter.bblb, bbmc, error);
    if (!ok) fail(failText + error);
    // The short circuit skips the read after a failed insert, so the insert's message is not
    // replaced by another.
    ok = ok && readRows(filter, rows);  // a failed read records its reason
    if (ok && rows.empty()) {
        fail(failText + *filter.sdyf + " " + *filter.bblb);
        ok = false;
    }
    // The commit comes only after the row was seen again. A failed insert, read or commit all end
    // in the single rollback below.
    if (ok && d->Commit() != 0) {
        fail(failText + d->LastError());
        ok = false;
    }
    if (!ok) d->Rollback();
    return ok;
}

// The steps depend on their order: check ownership, settle the number, insert if new, write with
// the fitting guard, commit an insert, and only then update the record and the cache. The two
// unnamed parameters have no effect.
int32_t TDeclareInfoService::StoreDeclareInfo(IDeclareInfo* info, bool, int32_t) {
    error_->Clear();
    try {
        TDeclareValues v;
        if (!ownRecord(info, "保存", v)) return -1;
        // Null for a record of another implementation. Such a record has no stored state to
        // compare with, so it is never inserted and gets the plain update without guards.
        auto* own = dynamic_cast<TDeclareInfo*>(info);
        // A record gets its unique declaration number when it is first
        // stored as generated; the library renews it from then on. An
        // amendment starts with its original's number and gets its own
        // (type and count are part of it), or feedback for one would be
        // applied to the other.
        const bool firstGenerated = own && own->StoredSBBZ() == 0 && v.SBLX == 1;
        // A record going from SBBZ 0 to 1 with SBLX 1 gets a new number even if it already carries
        // one; with another SBLX it keeps the one it has. An empty number is always filled when
        // SBBZ is 1. The number is also set on the caller's object, so that it matches the row.
        if (v.SBBZ == 1 && (v.WYSBH.empty() || firstGenerated)) {
            v.WYSBH = newWysbh(v);
            info->SetWYSBH(v.WYSBH);
        }
        bool clearMark = own && own->ClearsChangeMark();
        auto d = db();
        std::string error;
        const bool insert = own && own->IsNew();
        // For a new record the insert and the update that follows share one transaction, so a
        // failure of the second leaves no half-filled row.
        if (insert) {
            if (d->StartTransaction() != 0) return fail("新建申报信息出错：" + d->LastError());
            if (!InsertNewDeclareRow(d.get(), v, error)) {
                d->Rollback();
                return fail("新建申报信息出错：" + recordCaption(v) + "：" + error);
            }
        }
        // Locking and unlocking go with the in-flight marker; the lock is
        // taken only from a record no other run has locked.
        // A record that is new is not being declared: one made locked (the
        // record that takes the place of a voided amendment) takes no
        // marker.
        bool locking = own && !insert && v.SBBZ == 2 && own->StoredSBBZ() != 2;
        // Going from 2 to any other flag releases the lock. When StateChanged also holds, the
        // guarded store is chosen below and is told of the unlocking through its argument.
        bool unlocking = own && !insert && v.SBBZ != 2 && own->StoredSBBZ() == 2;
        // Any other change of flag or state (feedback, withdrawal, undoing
        // a lock) is taken only from the state the record was read with.
        bool guarded = own && !insert && !locking && own->StateChanged();
        // The first matching case wins. Stored 1 and now 2 is a locking; stored 2 and now 0 goes
        // through the guarded store if StateChanged reports it; an edit that leaves flag and state
        // alone ends in the plain update. A new record also takes the plain update, as all three
        // conditions exclude it.
        int64_t changed =
            locking ? StoreLockChange(d.get(), v, clearMark, true, error)
            : guarded
                ? StoreStateChange(d.get(), v, clearMark, unlocking,
                                   {own->StoredSBBZ(), own->StoredSBZT(), own->StoredWYSBH()}, error)
            : unlocking ? StoreLockChange(d.get(), v, clearMark, false, error)
                        : UpdateDeclareRow(d.get(), v, clearMark, error);
        // The commit is tried only when the update hit a row. The database's own message is used
        // only if the commit itself failed, otherwise the one from the write is kept.
        if (insert) {
            if (changed <= 0 || d->Commit() != 0) {
                if (changed > 0) error = d->LastError();
                d->Rollback();
                if (changed == LockTaken) cacheValid_ = false;
                return fail("新建申报信息出错：" + error);
            }
        }
        // This result and the next are tested by name ahead of the general failure, so the user
        // learns that another run holds or changed the record. The cached list is dropped because
        // that run's change is not in it.
        if (changed == LockTaken) {
            cacheValid_ = false;
            return fail(recordCaption(v) + "的申报表已被另一次申报锁定，正在申报中，不能再次申报。");
        }
        if (changed == StateMoved) {
            cacheValid_ = false;
            return fail(recordCaption(v) + "的申报信息已被另一次运行改变（申报标志或申报状态已不是读取时的值），本次未保存；"
                                           "请重新查看申报表后再操作。");
        }
        if (changed < 0) return fail("保存申报信息出错：" + error);
        // No row was hit, so the row was removed elsewhere and its cached copy must go too.
        if (changed == 0) {
            cacheDrop(v);
            return fail(recordCaption(v) + "的申报信息已不存在，不能保存。");
        }
        // Called only after the write succeeded, so a failed store keeps the old stored state as
        // the basis for the next comparison.
        if (own) own->MarkStored(clearMark);
        // The triggers own SJBG: read the row back for it. A failed read
        // does not undo the store; the list is then read again next time.
        std::vector<TDeclareValues> rows;
        // A new row is the one of its key not voided.
        TDeclareRowFilter stored = recordFilter(v.KJYWRID, v.SDYF, v.BBLB, v.XZCS);
        // The id pins the exact row, voided or not; without one the key has to do.
        if (v.ID > 0) stored.id = v.ID;
        // Reads directly instead of through readRows, which would record an error for a store that
        // has succeeded.
        if (ReadDeclareRows(d.get(), stored, env_->cbbz, isBims(), rows, error) && !rows.empty()) {
            if (own) own->TakeDerived(rows.front());
            cachePut(rows.front(), true);
        } else {
            cacheValid_ = false;
        }
        return 0;
    } catch (const std::exception& e) {
        // An exception leaves open how far the write got, so the cached list can no longer be
        // relied on.
        cacheValid_ = false;
        return fail(std::string("保存申报信息出错：") + e.what());
    }
}

// Rows of the report table and the record go in one transaction, and the cache is touched only
// after the commit or once the record is known to be gone.
int32_t TDeclareInfoService::DeleteDeclareInfo(IDeclareInfo* info, bool withDetail, int32_t) {
    error_->Clear();
    try {
        TDeclareValues v;
        if (!ownRecord(info, "删除", v)) return -1;
        const TDeclareCategory* category = FindDeclareCategory(v.BBLB);
        // An unknown category blocks only a delete with detail; the record alone can be deleted
        // without its table name.
        if (withDetail && !category) return fail(badCategory(v.BBLB));
        auto d = db();
        if (!d) return fail("删除申报信息出错：no database");
        if (d->StartTransaction() != 0) return fail("删除申报信息出错：" + d->LastError());
        std::string error;
        // The message is passed in already built, so a LastError in it is read before the rollback
        // can change it.
        auto abandon = [&](const std::string& message) {
            d->Rollback();
            return fail(message);
        };
        // Only generated report rows go with the record. The other
        // categories' report tables hold what the user entered; dropping a
        // record must never take that data with it.
        bool generatedRows = withDetail && category->BBLB == "SB0603";
        // For SB0603 with detail the report rows go first. For SB0611 with detail this step is
        // skipped and only the record is deleted.
        if (generatedRows && !DeleteReportRows(d.get(), category->ReportTable, v.KJYWRID, v.SDYF, env_->cbbz, error))
            return abandon("删除[" + category->ReportTable + "]表的申报数据出错：" + error);
        int64_t deleted = DeleteDeclareRow(d.get(), v, error);
        if (deleted < 0) return abandon("删除申报信息出错：" + error);
        // The rollback also restores the report rows deleted just above.
        if (deleted == 0) {
            d->Rollback();
            cacheDrop(v);
            return fail(recordCaption(v) + "的申报信息已不存在，不能删除。");
        }
        if (d->Commit() != 0) return abandon("删除申报信息出错：" + d->LastError());
        cacheDrop(v);
        return 0;
    } catch (const std::exception& e) {
        cacheValid_ = false;
        return fail(std::string("删除申报信息出错：") + e.what());
    }
}

ComPtr<IDeclareInfoList> TDeclareInfoService::GetDeclareInfoList(int32_t which) {
    error_->Clear();
    // Made outside the try block so that every path, failures included, returns a list and never
    // null.
    auto list = MakeCom<TDeclareInfoList>();
    try {
        if (which < 0 || which > 5) {
            fail("没有编号为" + std::to_string(which) + "的申报信息列表。");
            return list;
        }
        int32_t agent = currentAgent();
        std::vector<TDeclareValues> scratch;
        const std::vector<TDeclareValues>* rows = nullptr;
        // Without an agent or after a failed read the list is empty and the error tells why.
        if (agent <= 0 || !agentRows(agent, scratch, rows)) return list;
        for (const auto& v : *rows) {
            // The filters work on a state derived from several columns, not on the stored flag
            // alone, so it is computed anew for every row.
            int32_t ztzt = DeriveZTZT(v.SBBZ, v.SBZT, v.SBQD, v.SJBG, v.HasDetail);
            bool take = which <= 1 || (which == 2 && PassesRecordTest1(ztzt)) ||
                        (which == 3 && PassesRecordTest2(ztzt)) ||
                        (which == 4 && (PassesRecordTest1(ztzt) || PassesRecordTest2(ztzt))) ||
                        (which == 5 && (IsAwaitingFeedbackState(ztzt) || v.VoidPending));
            if (take) list->Add(newRecord(v));
        }
    } catch (const std::exception& e) {
        fail(e.what());
    }
    return list;
}

// Inside a transaction this still reads the rows and returns 0, but nothing is kept and the next
// list reads again.
int32_t TDeclareInfoService::ReloadDeclareInfoList() {
    error_->Clear();
    try {
        cacheValid_ = false;
        int32_t agent = currentAgent();
        if (agent <= 0) return -1;
        std::vector<TDeclareValues> scratch;
        const std::vector<TDeclareValues>* rows = nullptr;
        return agentRows(agent, scratch, rows) ? 0 : -1;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

// A missing record fails the test instead of raising an error; no message is recorded.
bool TDeclareInfoService::RecordTest1(IDeclareInfo* info) { return info && PassesRecordTest1(info->GetZTZT()); }

bool TDeclareInfoService::RecordTest2(IDeclareInfo* info) { return info && PassesRecordTest2(info->GetZTZT()); }

ComPtr<IEditableDeclareInfoList> TDeclareInfoService::NewDeclareInfoList() { return MakeCom<TDeclareInfoList>(); }

std::string TDeclareInfoService::GetCurSBYF() { return clock::Now().Format("yyyymm"); }

// With the clock in March 2024, an offset of -1 gives 202402 and 0 gives 202403. A missing
// configuration or an exception while reading it counts as offset 0, and the error object is left
// alone.
std::string TDeclareInfoService::GetMaxSDYF() {
    int64_t offset = 0;
    try {
        auto config = env_->global ? env_->global->GetSysConfig() : ComPtr<ISysConfig>();
        if (config) offset = config->GetInteger(hostsetting::MaxSDYFOffset, 0);
    } catch (const std::exception&) {
        offset = 0;
    }
    return AddMonths(GetCurSBYF(), offset);
}

}  // namespace taxdecl::host
