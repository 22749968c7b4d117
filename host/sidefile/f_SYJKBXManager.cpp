/*
 * Reads a month of commercial health insurance rows for the current agent and checks them by row,
 * by entry (the rows sharing a document type and number) and by person. Except in CheckMonth,
 * which has its own joined query, reads go through openRows and feed lists, a block reader or the
 * checks. VerifyEntry works on the month given earlier to SetSDYF and on verdicts cached from one
 * read; the other checks take their month from their argument. Methods that read or check clear
 * the shared error record first, so it describes the latest such call.
 */
#include "host/sidefile/f_SYJKBXManager.h"

#include <exception>

#include "host/config/f_HostErrorInfo.h"

namespace taxdecl::host {

ComPtr<ISYJKBXRow> TSYJKBXRowList::Item(int32_t index) {
    if (index < 0 || index >= Count()) return {};
    return rows_[static_cast<size_t>(index)];
}

std::string TSYJKBXKeyList::Item(int32_t index) {
    if (index < 0 || index >= Count()) return {};
    return keys_[static_cast<size_t>(index)];
}

// The index takes its copy before the key is moved into the vector; the reverse order would index
// a moved-from string. A repeated key stays in the vector each time but once in the index.
void TSYJKBXKeyList::Add(std::string key) {
    index_.insert(key);
    keys_.push_back(std::move(key));
}

// Nothing is trimmed or normalised, so a caller of VerifyEntry must pass exactly this form: type
// "1" and number "A2" give "1:A2".
std::string SYJKBXEntryKey(const std::string& zzlx, const std::string& zzhm) { return zzlx + ":" + zzhm; }

TSYJKBXManager::TSYJKBXManager(ComPtr<IGlobalAccess> global)
    : global_(std::move(global)), error_(MakeCom<THostErrorInfo>()) {}

void TSYJKBXManager::Reset() {
    sdyf_.clear();
    verdictsLoaded_ = false;
    verdicts_.clear();
    error_->Clear();
}

void TSYJKBXManager::SetSDYF(const std::string& sdyf) {
    sdyf_ = sdyf;
    verdictsLoaded_ = false;
    verdicts_.clear();
}

ComPtr<ISYJKBXCondition> TSYJKBXManager::NewCondition(const std::string& sdyf, const std::string& bblb) {
    return MakeCom<TSYJKBXCondition>(sdyf, bblb);
}

ComPtr<ISYJKBXRowList> TSYJKBXManager::NewRowList() { return MakeCom<TSYJKBXRowList>(); }

ComPtr<ISYJKBXKeyList> TSYJKBXManager::NewKeyList() { return MakeCom<TSYJKBXKeyList>(); }

// Leaves the error record uncleared, which is the public caller's job. The database check must
// come first: a database can only have come from a non-null global_, which is then dereferenced
// for the agent.
ComPtr<IQuery> TSYJKBXManager::openRows(const std::string& sdyf, const std::string& bblb) {
    auto db = global_ ? global_->GetDB() : ComPtr<IDBMechanism>();
    if (!db) {
        error_->SetError(1, "没有可用的数据库。");
        return {};
    }
    auto agent = global_->GetKjywrInfo();
    if (!agent || !agent->IsValid()) {
        error_->SetError(1, "没有当前扣缴义务人，无法读取商业健康保险信息。");
        return {};
    }
    // An empty BBLB satisfies the first half of the OR for every row, so one statement serves a
    // single category or the whole month. Column positions are fixed by the readers: readValues
    // takes 0 and 2 to 8, readRows takes 1. The ID order decides which failing row counts as
    // first.
    auto q = db->NewQuery(
        "SELECT ID, NSRID, XM, ZZLX, ZZHM, SYSBH, NDBF, YDBF, BQKCJE FROM SYJKBXXX "
        "WHERE KJYWRID = :KJYWRID AND SDYF = :SDYF AND (:BBLB = '' OR BBLB = :BBLB) ORDER BY ID");
    if (!q) {
        error_->SetError(1, "读取商业健康保险信息失败：" + db->LastError());
        return {};
    }
    q->SetParamInteger("KJYWRID", agent->GetKJYWRID());
    q->SetParamText("SDYF", sdyf);
    q->SetParamText("BBLB", bblb);
    if (!q->Open()) {
        error_->SetError(1, "读取商业健康保险信息失败：" + q->LastError());
        return {};
    }
    return q;
}

namespace {

// The values of the query's row (openRows' columns).
TSYJKBXValues readValues(IQuery* q) {
    auto text = [q](int32_t i) { return q->IsNull(i) ? std::string() : q->AsString(i); };
    TSYJKBXValues v;
    v.ID = q->AsInteger(0);
    v.XM = text(2);
    v.ZZLX = text(3);
    v.ZZHM = text(4);
    v.SYSBH = text(5);
    v.NDBF = q->AsCurrency(6);
    v.YDBF = q->AsCurrency(7);
    v.BQKCJE = q->AsCurrency(8);
    return v;
}

// Why a row fails its entry's verification; empty when it passes.
std::string failureOf(const TSYJKBXValues& row) {
    // An empty string also yields npos, so NULL, empty and blank numbers fail alike. The first
    // test that hits gives the reason, even when later ones would fail too.
    if (row.ZZHM.find_first_not_of(" \t") == std::string::npos)
        return "纳税人[" + row.XM + "]的商业健康保险信息缺少证照号码。";
    if (row.NDBF < Currency() || row.YDBF < Currency() || row.BQKCJE < Currency())
        return "纳税人[" + row.XM + "]的商业健康保险保费或本期扣除金额不能为负数。";
    // The cap itself is allowed: 200.00 passes and 200.01 fails. This looks at one row's monthly
    // premium, whereas CheckMonth holds a person's summed deduction against the same cap.
    if (row.YDBF > SYJKBXMonthlyCap)
        return "纳税人[" + row.XM + "]的商业健康保险月度保费" + row.YDBF.ToFixed(2) + "元超过每月" +
               SYJKBXMonthlyCap.ToFixed(2) + "元的限额。";
    return {};
}

// Hands out an open query's rows block by block, with an error record separate from the manager's.
// After the end or a failure the query is gone, and further calls return an empty list with a
// cleared record, so a failure must be noticed on the call that reports it.
class TSYJKBXBlockReader final : public TInterfaced<ISYJKBXBlockReader> {
public:
    explicit TSYJKBXBlockReader(ComPtr<IQuery> query) : q_(std::move(query)), error_(MakeCom<THostErrorInfo>()) {}

    ComPtr<IErrorInfo> GetErrorInfo() override { return error_; }

    ComPtr<ISYJKBXRowList> ReadBlock(int32_t max) override {
        error_->Clear();
        auto list = MakeCom<TSYJKBXRowList>();
        if (!q_) return list;
        if (max < 1) max = 1;
        try {
            // With five rows and max 2, the calls return 2, 2 and 1 rows; the third reaches the
            // end and drops the query, and a fourth returns an empty list. With four rows, the
            // second call already sees the end after its last Next.
            for (int32_t n = 0; n < max && !q_->Eof(); ++n, q_->Next())
                list->Add(MakeCom<TSYJKBXRow>(readValues(q_.get())));
            if (q_->Eof()) {
                const bool success = q_->Success();
                // The error text is fetched before the reset, because the query may not exist
                // afterwards. On failure the rows of this block are discarded with the list.
                const std::string why = success ? std::string() : q_->LastError();
                q_.reset();
                if (!success) {
                    error_->SetError(1, "读取商业健康保险信息失败：" + why);
                    return {};
                }
            }
        } catch (const std::exception& e) {
            q_.reset();
            error_->SetError(1, std::string("读取商业健康保险信息失败：") + e.what());
            return {};
        }
        return list;
    }

private:
    ComPtr<IQuery> q_;  // empty once every row was handed out
    ComPtr<IErrorInfo> error_;
};

}  // namespace

bool TSYJKBXManager::readRows(const std::string& sdyf, const std::string& bblb, std::vector<TSYJKBXValues>& rows,
                              std::vector<int64_t>* nsrids) {
    auto q = openRows(sdyf, bblb);
    if (!q) return false;
    for (; !q->Eof(); q->Next()) {
        if (nsrids) nsrids->push_back(q->AsInteger(1));
        rows.push_back(readValues(q.get()));
    }
    return true;
}

ComPtr<ISYJKBXBlockReader> TSYJKBXManager::OpenRows(ISYJKBXCondition* condition) {
    error_->Clear();
    try {
        if (!condition) {
            error_->SetError(1, "商业健康保险读取参数无效。");
            return {};
        }
        auto q = openRows(condition->GetSDYF(), condition->GetBBLB());
        return q ? MakeCom<TSYJKBXBlockReader>(q) : ComPtr<ISYJKBXBlockReader>();
    } catch (const std::exception& e) {
        error_->SetError(1, std::string("读取商业健康保险信息失败：") + e.what());
        return {};
    }
}

int32_t TSYJKBXManager::VerifyRows(ISYJKBXCondition* condition) {
    error_->Clear();
    try {
        if (!condition) {
            error_->SetError(1, "商业健康保险校验参数无效。");
            return -1;
        }
        auto readFailed = [this](IQuery* q) {
            error_->SetError(1, "读取商业健康保险信息失败：" + q->LastError());
            return -1;
        };
        // Each entry's first failing row of the month, every category's
        // rows in stored order: only failing entries are kept.
        std::unordered_map<std::string, std::string> failing;
        {
            // Reads every category whatever the condition says, because a row in another category
            // can fail an entry that the condition's rows share. The enclosing scope releases this
            // query before the second one opens.
            auto q = openRows(condition->GetSDYF(), "");
            if (!q) return -1;
            for (; !q->Eof(); q->Next()) {
                TSYJKBXValues row = readValues(q.get());
                std::string reason = failureOf(row);
                // emplace does not overwrite, so an entry keeps the reason of its failing row with
                // the lowest ID.
                if (!reason.empty()) failing.emplace(SYJKBXEntryKey(row.ZZLX, row.ZZHM), std::move(reason));
            }
            if (!q->Success()) return readFailed(q.get());
        }
        // The condition's rows in stored order: the first whose entry fails.
        auto q = openRows(condition->GetSDYF(), condition->GetBBLB());
        if (!q) return -1;
        for (; !q->Eof() && !failing.empty(); q->Next()) {
            std::string zzlx = q->IsNull(3) ? std::string() : q->AsString(3);
            std::string zzhm = q->IsNull(4) ? std::string() : q->AsString(4);
            auto it = failing.find(SYJKBXEntryKey(zzlx, zzhm));
            if (it == failing.end()) continue;
            error_->SetError(1, it->second);
            return 1;
        }
        if (!q->Success()) return readFailed(q.get());
        return 0;
    } catch (const std::exception& e) {
        error_->SetError(1, std::string("校验商业健康保险信息失败：") + e.what());
        return -1;
    }
}

int32_t TSYJKBXManager::CollectVerifyEntries(ISYJKBXCondition* condition, ISYJKBXKeyList* keys, IProgressView*,
                                             ISYJKBXKeyList* keys2) {
    error_->Clear();
    // Dropped even if collecting then fails, so the next VerifyEntry reads afresh. The condition's
    // month is not copied to sdyf_; VerifyEntry still uses the one from SetSDYF.
    verdictsLoaded_ = false;
    verdicts_.clear();
    try {
        auto* target = dynamic_cast<TSYJKBXKeyList*>(keys);
        auto* second = dynamic_cast<TSYJKBXKeyList*>(keys2);
        if (!condition || !target || (keys2 && !second)) {
            error_->SetError(1, "商业健康保险校验参数无效。");
            return -1;
        }
        std::vector<TSYJKBXValues> rows;
        std::vector<int64_t> nsrids;
        if (!readRows(condition->GetSDYF(), condition->GetBBLB(), rows, &nsrids)) return -1;
        for (const auto& row : rows) target->Add(SYJKBXEntryKey(row.ZZLX, row.ZZHM));
        if (second) {
            for (int64_t id : nsrids) {
                std::string key = std::to_string(id);
                if (!second->Contains(key)) second->Add(key);
            }
        }
        return 0;
    } catch (const std::exception& e) {
        error_->SetError(1, std::string("读取商业健康保险信息失败：") + e.what());
        return -1;
    }
}

bool TSYJKBXManager::loadVerdicts() {
    std::vector<TSYJKBXValues> rows;
    if (!readRows(sdyf_, "", rows, nullptr)) return false;
    std::unordered_map<std::string, std::string> verdicts;
    for (const auto& row : rows) {
        // The lookup creates an empty verdict for a new entry, and empty means passed, which keeps
        // a passing entry distinct from one the month does not have. Rows are tested until one
        // fails: pass, fail, fail leaves the second row's reason.
        std::string& reason = verdicts[SYJKBXEntryKey(row.ZZLX, row.ZZHM)];
        if (reason.empty()) reason = failureOf(row);  // the entry's first failing row speaks
    }
    // Replaced only after all rows are judged, so a failure before this point leaves the cache
    // unloaded and the next call tries again.
    verdicts_ = std::move(verdicts);
    verdictsLoaded_ = true;
    return true;
}

bool TSYJKBXManager::VerifyEntry(const std::string& entry) {
    error_->Clear();
    try {
        if (!verdictsLoaded_ && !loadVerdicts()) return false;
        auto it = verdicts_.find(entry);
        if (it == verdicts_.end()) {
            error_->SetError(1, "所得月份[" + sdyf_ + "]没有证照[" + entry + "]的商业健康保险信息。");
            return false;
        }
        if (!it->second.empty()) {
            error_->SetError(1, it->second);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        error_->SetError(1, std::string("校验商业健康保险信息失败：") + e.what());
        return false;
    }
}

int32_t TSYJKBXManager::LoadRows(ISYJKBXCondition* condition, ISYJKBXRowList* rows, IProgressView*) {
    error_->Clear();
    try {
        auto* target = dynamic_cast<TSYJKBXRowList*>(rows);
        if (!condition || !target) {
            error_->SetError(1, "商业健康保险读取参数无效。");
            return -1;
        }
        std::vector<TSYJKBXValues> values;
        if (!readRows(condition->GetSDYF(), condition->GetBBLB(), values, nullptr)) return -1;
        for (auto& v : values) target->Add(MakeCom<TSYJKBXRow>(std::move(v)));
        // Moving the elements out does not change the vector's size. The count covers this call's
        // rows, not those the list already held.
        return static_cast<int32_t>(values.size());
    } catch (const std::exception& e) {
        error_->SetError(1, std::string("读取商业健康保险信息失败：") + e.what());
        return -1;
    }
}

}  // namespace taxdecl::host

namespace taxdecl::host {

int32_t TSYJKBXManager::CheckMonth(const std::string& sdyf) {
    error_->Clear();
    try {
        auto db = global_ ? global_->GetDB() : ComPtr<IDBMechanism>();
        auto agent = global_ ? global_->GetKjywrInfo() : ComPtr<IKjywrInfo>();
        if (!db || !agent || !agent->IsValid()) {
            error_->SetError(1, "没有当前扣缴义务人，无法校验商业健康保险信息。");
            return -1;
        }
        // The left join keeps rows whose taxpayer is not registered under the agent and returns
        // NULL in column 4 for them, which the loop tests; an inner join would drop them
        // unnoticed. Without a category filter, totals span all categories.
        auto q = db->NewQuery(
            "SELECT S.NSRID, S.XM, S.ZZHM, S.BQKCJE, N.NSRID FROM SYJKBXXX S "
            "LEFT JOIN NSRJCXXZB N ON N.KJYWRID = S.KJYWRID AND N.NSRID = S.NSRID "
            "WHERE S.KJYWRID = :KJYWRID AND S.SDYF = :SDYF ORDER BY S.ID");
        if (!q) {
            error_->SetError(1, "校验商业健康保险信息失败：" + db->LastError());
            return -1;
        }
        q->SetParamInteger("KJYWRID", agent->GetKJYWRID());
        q->SetParamText("SDYF", sdyf);
        if (!q->Open()) {
            error_->SetError(1, "校验商业健康保险信息失败：" + q->LastError());
            return -1;
        }
        struct TPerson {
            int64_t nsrid;
            std::string xm;
            Currency total;
        };
        std::vector<TPerson> persons;  // in order of first row
        std::unordered_map<int64_t, size_t> personAt;
        std::string prefix = "所得月份[" + sdyf + "]";
        for (; !q->Eof(); q->Next()) {
            int64_t nsrid = q->AsInteger(0);
            std::string xm = q->IsNull(1) ? std::string() : q->AsString(1);
            std::string zzhm = q->IsNull(2) ? std::string() : q->AsString(2);
            Currency bqkcje = q->AsCurrency(3);
            if (q->IsNull(4)) {
                error_->SetError(1, prefix + "商业健康保险信息中的[" + xm + "]（证照号码" + zzhm +
                                        "）不是本扣缴义务人的纳税人，请检查后再申报。");
                return 1;
            }
            if (bqkcje < Currency()) {
                error_->SetError(1, prefix + "纳税人[" + xm + "]的商业健康保险本期扣除金额不能为负数。");
                return 1;
            }
            // For a known id emplace returns the existing position. Rows of 120.00 and 90.00 for
            // one person add up to 210.00, which exceeds the 200.00 cap below although each alone
            // would pass. The name shown is the first row's.
            auto [it, added] = personAt.emplace(nsrid, persons.size());
            if (added) persons.push_back({nsrid, xm, bqkcje});
            else persons[it->second].total = persons[it->second].total + bqkcje;
        }
        // Totals are complete only now, so an unregistered taxpayer or negative amount anywhere in
        // the month is reported before any excess. Walking the vector, not the hash map, keeps the
        // reported person predictable.
        for (const auto& p : persons) {
            if (p.total > SYJKBXMonthlyCap) {
                error_->SetError(1, prefix + "纳税人[" + p.xm + "]的商业健康保险本期扣除金额合计" + p.total.ToFixed(2) +
                                        "元，超过每月" + SYJKBXMonthlyCap.ToFixed(2) + "元的限额。");
                return 1;
            }
        }
        return 0;
    } catch (const std::exception& e) {
        error_->SetError(1, std::string("校验商业健康保险信息失败：") + e.what());
        return -1;
    }
}

}  // namespace taxdecl::host
