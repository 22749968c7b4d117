/*
 * Counts a month's report rows for the summary lines of a declaration record. BuildHZInfos creates
 * the lines without counting; the query runs on the first RecordCount or on Refresh. The lines of
 * one withholding report share a THZCounts, so the first refresh reads the rows and the others
 * reuse its result while the database stamp stays the same.
 */
#include "host/records/f_HZInfo.h"

#include <exception>
#include <set>

#include "frame/f_ReportIntf.h"
#include "host/db/f_RowReader.h"
#include "host/records/f_DeclareCategory.h"

namespace taxdecl::host {
namespace {

// The report management as the library finds it: the registered instance,
// else a new one that is registered so that both sides share it.
ComPtr<IReportManagement> reportManagement(THostServiceFactory* factory) {
    if (!factory) return {};
    ComPtr<IInterface> instance = factory->FindService(IReportManagement::IID);
    if (!instance) {
        if (!factory->CreateService(IReportManagement::IID.ToString(), instance) || !instance) return {};
        // Registered so that the next FindService returns this instance instead of creating a
        // second one.
        factory->RegisterService(IReportManagement::IID, instance.get());
    }
    return instance.As<IReportManagement>();
}

}  // namespace

// Lines may share counts only if they have the same table, agent and month, and all of them name
// an item. Without a shared object the line gets its own.
THZInfo::THZInfo(TDeclareEnvPtr env, std::string name, std::string table, int32_t kjywrid, std::string sdyf,
                 std::string sdxm, std::shared_ptr<THZCounts> counts)
    : env_(std::move(env)),
      name_(std::move(name)),
      table_(std::move(table)),
      sdyf_(std::move(sdyf)),
      sdxm_(std::move(sdxm)),
      kjywrid_(kjywrid),
      counts_(counts ? std::move(counts) : std::make_shared<THZCounts>()) {}

int32_t THZInfo::Refresh(int32_t) {
    // Set before the read, so after a failure RecordCount returns 0 without trying again; only
    // Refresh repeats the query.
    counted_ = true;
    count_ = 0;
    try {
        auto db = env_ ? env_->DB() : ComPtr<IDBMechanism>();
        if (!db) return -1;
        auto scalar = [&db](const char* sql) -> int64_t {
            auto q = db->NewQuery(sql);
            return q && q->Open() && !q->Eof() ? q->AsInteger(0) : -1;
        };
        // The first number moves when another connection commits, the second when this one changes
        // rows. Both are read before the count, so a change arriving in between makes the next
        // refresh count again.
        std::pair<int64_t, int64_t> stamp{scalar("PRAGMA data_version"), scalar("SELECT total_changes()")};
        if (stamp.first < 0 || stamp.second < 0 || stamp != counts_->stamp) {
            // Invalidated first, so that leaving early through an error cannot pass off a partial
            // count as current.
            counts_->stamp = {-1, -1};
            counts_->bySDXM.clear();
            counts_->total = 0;
            // A line over a whole table (no item) needs no item column.
            // The rows are counted here by code as they stream: a grouped
            // count would sort every row first.
            const std::string where = " FROM " + table_ + " WHERE KJYWRID=:KJYWRID AND SDYF=:SDYF AND CBBZ=:CBBZ";
            auto q = db->NewQuery(sdxm_.empty() ? "SELECT COUNT(1)" + where : "SELECT SDXM" + where);
            if (!q) return -1;
            q->SetParamInteger("KJYWRID", kjywrid_);
            q->SetParamText("SDYF", sdyf_);
            q->SetParamInteger("CBBZ", env_->cbbz);
            if (!q->Open()) return -1;
            if (sdxm_.empty()) {
                if (!q->Eof()) counts_->total = static_cast<int32_t>(q->AsInteger(0));
                counts_->bySDXM[""] = counts_->total;
            } else {
                // Few codes, long runs of one: the last code's counter is
                // tried first.
                std::vector<std::pair<std::string, int32_t>> codes;
                size_t last = 0;
                TRowReader row(q.get());
                std::string scratch;
                for (; !q->Eof(); q->Next()) {
                    std::string_view code = row.Text(0, scratch);
                    // For the codes A, A, B, A the first A is added at index 0, the second matches
                    // at once, B is added at index 1, and the last A is found again by the scan.
                    // The result is A 3 and B 1.
                    if (codes.empty() || codes[last].first != code) {
                        last = 0;
                        while (last < codes.size() && codes[last].first != code) ++last;
                        if (last == codes.size()) codes.emplace_back(std::string(code), 0);
                    }
                    ++codes[last].second;
                }
                for (auto& [code, n] : codes) {
                    counts_->bySDXM[code] += n;
                    counts_->total += n;
                }
            }
            // A read error can also end the loop, so success is checked before the stamp marks the
            // counts as valid.
            if (!q->Success()) return -1;
            counts_->stamp = stamp;
        }
        if (sdxm_.empty()) {
            count_ = counts_->total;
        } else {
            // An item without rows has no entry, which means 0 and is not an error.
            auto it = counts_->bySDXM.find(sdxm_);
            count_ = it == counts_->bySDXM.end() ? 0 : it->second;
        }
        return 0;
    } catch (const std::exception&) {
        count_ = 0;
        return -1;
    }
}

int32_t THZInfo::RecordCount() {
    if (!counted_) Refresh(0);
    return count_;
}

ComPtr<IHZInfo> THZInfoList::Item(int32_t index) {
    if (index < 0 || index >= Count()) return {};
    return lines_[static_cast<size_t>(index)];
}

void THZInfoList::Add(IHZInfo* line) {
    if (line) lines_.emplace_back(line);
}

void THZInfoList::Delete(int32_t index) {
    if (index < 0 || index >= Count()) return;
    lines_.erase(lines_.begin() + index);
}

ComPtr<THZInfoList> THZInfoList::Copy() const {
    auto copy = MakeCom<THZInfoList>();
    // Only the pointers are copied: adding or deleting in one list leaves the other alone, but
    // refreshing a line shows in both.
    copy->lines_ = lines_;
    return copy;
}

ComPtr<THZInfoList> BuildHZInfos(const TDeclareEnvPtr& env, const std::string& bblb, int32_t kjywrid,
                                 const std::string& sdyf) {
    auto list = MakeCom<THZInfoList>();
    const TDeclareCategory* category = FindDeclareCategory(bblb);
    // An unknown category gives an empty list, not an empty pointer.
    if (!category) return list;
    if (bblb == "SB0603") {
        try {
            if (auto rm = reportManagement(env ? env->factory : nullptr)) {
                std::set<std::string> seen;
                auto counts = std::make_shared<THZCounts>();
                int32_t n = rm->GetItemManagerCount();
                for (int32_t i = 0; i < n; ++i) {
                    auto manager = rm->GetItemManager(i);
                    if (!manager) continue;
                    std::string sdxm = manager->GetSDXM();
                    // An empty code would make the line count the whole table, and a repeated one
                    // would show the same rows twice. The first manager with a code supplies the
                    // name.
                    if (sdxm.empty() || !seen.insert(sdxm).second) continue;
                    auto line = MakeCom<THZInfo>(env, manager->GetName(), category->ReportTable, kjywrid, sdyf, sdxm,
                                                 counts);
                    list->Add(line.get());
                }
            }
        } catch (const std::exception&) {
            // Drops the lines gathered before the exception, so the record falls back to the
            // single line below and not to a partial list.
            list = MakeCom<THZInfoList>();
        }
        if (list->Count() > 0) return list;
    }
    auto line = MakeCom<THZInfo>(env, category->BBMC, category->ReportTable, kjywrid, sdyf, "");
    list->Add(line.get());
    return list;
}

}  // namespace taxdecl::host
