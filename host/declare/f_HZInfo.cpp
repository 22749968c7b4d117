/*
 * Builds the summary lines of a declaration and counts the report rows behind each line.
 * BuildHZInfos decides between one line per item code and a single line for the whole report
 * table. A line keeps its filter values and reaches the database when its count is first asked for
 * or Refresh is called. Lists hold references to lines, so a copied list shares line objects and
 * their counts with its source.
 */
#include "host/declare/f_HZInfo.h"

#include <exception>
#include <set>

#include "f_ReportIntf.h"
#include "host/declare/f_DeclareCategory.h"

namespace taxdecl::host {
namespace {

// The report management as the library finds it: the registered instance,
// else a new one that is registered so that both sides share it.
ComPtr<IReportManagement> reportManagement(THostServiceFactory* factory) {
    if (!factory) return {};
    ComPtr<IInterface> instance = factory->FindService(IReportManagement::IID);
    if (!instance) {
        if (!factory->CreateService(IReportManagement::IID.ToString(), instance) || !instance) return {};
        factory->RegisterService(IReportManagement::IID, instance.get());
    }
    return instance.As<IReportManagement>();
}

}  // namespace

THZInfo::THZInfo(TDeclareEnvPtr env, std::string name, std::string table, int32_t kjywrid, std::string sdyf,
                 std::string sdxm)
    : env_(std::move(env)),
      name_(std::move(name)),
      table_(std::move(table)),
      sdyf_(std::move(sdyf)),
      sdxm_(std::move(sdxm)),
      kjywrid_(kjywrid) {}

// Returns 0 on success and -1 on failure; the argument has no effect. The line is marked as
// counted before the query runs, so after a failure RecordCount gives 0 without asking again, and
// only another Refresh retries.
int32_t THZInfo::Refresh(int32_t) {
    counted_ = true;
    count_ = 0;
    try {
        auto db = env_ ? env_->DB() : ComPtr<IDBMechanism>();
        if (!db) return -1;
        // A table name cannot be a bound parameter, so it is joined into the text; the filter
        // values are bound.
        std::string sql = "SELECT COUNT(1) FROM " + table_ + " WHERE KJYWRID=:KJYWRID AND SDYF=:SDYF AND CBBZ=:CBBZ";
        // This condition and the SetParamText for SDXM below must stay in step: an unbound
        // parameter would be NULL and match no row.
        if (!sdxm_.empty()) sql += " AND SDXM=:SDXM";
        auto q = db->NewQuery(sql);
        if (!q) return -1;
        q->SetParamInteger("KJYWRID", kjywrid_);
        q->SetParamText("SDYF", sdyf_);
        q->SetParamInteger("CBBZ", env_->cbbz);
        if (!sdxm_.empty()) q->SetParamText("SDXM", sdxm_);
        // COUNT without GROUP BY gives one row even when nothing matches, so an immediate end is a
        // failure and not a count of zero.
        if (!q->Open() || q->Eof()) return -1;
        count_ = static_cast<int32_t>(q->AsInteger(0));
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

// Adding or deleting lines in the copy leaves the source list alone, but a Refresh on a shared
// line shows in both.
ComPtr<THZInfoList> THZInfoList::Copy() const {
    auto copy = MakeCom<THZInfoList>();
    copy->lines_ = lines_;
    return copy;
}

// An unknown bblb gives an empty list, not a null pointer.
ComPtr<THZInfoList> BuildHZInfos(const TDeclareEnvPtr& env, const std::string& bblb, int32_t kjywrid,
                                 const std::string& sdyf) {
    auto list = MakeCom<THZInfoList>();
    const TDeclareCategory* category = FindDeclareCategory(bblb);
    if (!category) return list;
    // This report is split by item code. Without a report management or usable items it falls
    // through to the single line below.
    if (bblb == "SB0603") {
        try {
            if (auto rm = reportManagement(env ? env->factory : nullptr)) {
                std::set<std::string> seen;
                int32_t n = rm->GetItemManagerCount();
                for (int32_t i = 0; i < n; ++i) {
                    auto manager = rm->GetItemManager(i);
                    if (!manager) continue;
                    std::string sdxm = manager->GetSDXM();
                    // Managers without a code, or with one already seen, add no line: codes "A",
                    // "", "A", "B" give two lines, the first named after the first "A" manager.
                    if (sdxm.empty() || !seen.insert(sdxm).second) continue;
                    auto line = MakeCom<THZInfo>(env, manager->GetName(), category->ReportTable, kjywrid, sdyf, sdxm);
                    list->Add(line.get());
                }
            }
        } catch (const std::exception&) {
            // Lines gathered before the exception are dropped, since a partial list would pass the
            // count test below and hide the remaining items.
            list = MakeCom<THZInfoList>();
        }
        if (list->Count() > 0) return list;
    }
    // The empty last argument leaves out the SDXM condition, so this line counts the rows of all
    // items.
    auto line = MakeCom<THZInfo>(env, category->BBMC, category->ReportTable, kjywrid, sdyf, "");
    list->Add(line.get());
    return list;
}

}  // namespace taxdecl::host
