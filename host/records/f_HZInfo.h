// Summary lines of a declaration record: a count of the month's report
// rows, of one income item (SDXM) for the withholding report or of the
// whole report table for the other categories.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frame/f_DeclareInfoIntf.h"
#include "host/records/f_DeclareEnv.h"

namespace taxdecl::host {

// The row counts per income item of one record's report rows, shared by
// its lines: one grouped count serves every line until the database
// changes (another connection's commit or any change through this one).
struct THZCounts {
    std::pair<int64_t, int64_t> stamp{-1, -1};  // data_version, total_changes()
    std::map<std::string, int32_t> bySDXM;
    int32_t total = 0;
};

class THZInfo final : public TInterfaced<IHZInfo> {
public:
    // sdxm empty: every row of the table counts. The table is one of the
    // host's report tables, never outside text.
    THZInfo(TDeclareEnvPtr env, std::string name, std::string table, int32_t kjywrid, std::string sdyf,
            std::string sdxm, std::shared_ptr<THZCounts> counts = nullptr);

    std::string GetName() override { return name_; }
    // Counts the rows again (mode is ignored; the library passes 0). 0, or
    // -1 when the count cannot be read (the count is then 0).
    int32_t Refresh(int32_t mode) override;
    // The last count; counted on first ask when never refreshed.
    int32_t RecordCount() override;

    const std::string& SDXM() const { return sdxm_; }

private:
    TDeclareEnvPtr env_;
    std::string name_, table_, sdyf_, sdxm_;
    int32_t kjywrid_;
    bool counted_ = false;
    int32_t count_ = 0;
    std::shared_ptr<THZCounts> counts_;
};

class THZInfoList final : public TInterfaced<IHZInfoList> {
public:
    int32_t Count() override { return static_cast<int32_t>(lines_.size()); }
    ComPtr<IHZInfo> Item(int32_t index) override;  // empty when out of range
    void Add(IHZInfo* line) override;              // a null line is ignored
    void Delete(int32_t index) override;           // out of range: nothing
    // A new list with the same lines (the lines are views, shared).
    ComPtr<THZInfoList> Copy() const;

private:
    std::vector<ComPtr<IHZInfo>> lines_;
};

// The lines of a record: for "SB0603" one per income item of the report
// management's item managers (in their order, named by the manager); for
// the other categories, and when no item manager can be had, one line
// over the category's report table named by the category name.
ComPtr<THZInfoList> BuildHZInfos(const TDeclareEnvPtr& env, const std::string& bblb, int32_t kjywrid,
                                 const std::string& sdyf);

}  // namespace taxdecl::host
