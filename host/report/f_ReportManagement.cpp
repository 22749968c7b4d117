/*
 * Builds the managers of the withholding report from two constant tables and hands them out by
 * position, item code or category number. The constructor does the wiring: it works out which
 * codes each table's list managers claim, which of them takes the unclaimed rows, and which
 * managers share a record of the codes found in a table. The lookups afterwards only read what it
 * built, and Reload passes the request on to the taxpayer manager first and then to item and
 * category managers.
 */
#include "host/report/f_ReportManagement.h"

#include <algorithm>
#include <map>
#include <memory>

#include "host/config/f_HostErrorInfo.h"

namespace taxdecl::host {
namespace {

struct TListEntry {
    const char* SDXM;
    const char* Name;
    const char* Table;
};

// The withholding report's item managers, in list order. The first
// manager of a table also takes that table's unclaimed rows.
const TListEntry listEntries[] = {
    {"0101", "正常工资薪金所得", "ZCGZXJMXB"},
    {"0108", "外籍人员正常工资薪金", "ZCGZXJMXB"},
    {"0103", "全年一次性奖金收入", "QNYCXSR"},
    {"0107", "内退一次性补偿金", "NTBCB"},
};

// The income categories of the report attachment, numbered from 1 in
// this order, with their item codes and detail tables. The codes beyond
// the list's four count as claimed by their table's list managers, so
// that their rows are not taken as unclaimed (faulty) there.
struct TCategoryEntry {
    const char* Name;
    const char* Table;
    std::vector<std::string> Codes;
};

// Built on first use and kept for the life of the program. The position in this list is the
// category number, so inserting or moving an entry renumbers those after it.
const std::vector<TCategoryEntry>& categoryEntries() {
    static const std::vector<TCategoryEntry> entries = {
        {"正常工资薪金所得", "ZCGZXJMXB", {"0101"}},
        {"外籍人员正常工资薪金", "ZCGZXJMXB", {"0108"}},
        {"全年一次性奖金收入", "QNYCXSR", {"0103"}},
        {"外籍人员全年一次性奖金", "QNYCXSR", {"0104"}},
        {"内退一次性补偿金", "NTBCB", {"0107"}},
        {"解除劳动合同一次性补偿金", "NTBCB", {"0105"}},
        {"个人股票期权所得", "QNYCXSR", {"0106"}},
        {"提前退休一次性补贴", "NTBCB", {"0109"}},
        {"年金领取", "ZCGZXJMXB", {"0110", "0111"}},
        {"劳务报酬所得", "ZCGZXJMXB", {"0201"}},
        {"稿酬所得", "ZCGZXJMXB", {"0301"}},
        {"特许权使用费所得", "ZCGZXJMXB", {"0403"}},
        {"利息股息红利所得", "ZCGZXJMXB", {"0501"}},
        {"个人房屋出租所得", "ZCGZXJMXB", {"0601"}},
        {"其他财产租赁所得", "ZCGZXJMXB", {"0602"}},
        {"财产拍卖所得及回流文物拍卖所得", "ZCGZXJMXB", {"0701"}},
        {"股权转让所得", "ZCGZXJMXB", {"0702"}},
        {"其他财产转让所得", "ZCGZXJMXB", {"0703"}},
        {"偶然所得", "ZCGZXJMXB", {"0801"}},
        {"其他所得", "ZCGZXJMXB", {"0901"}},
    };
    return entries;
}

}  // namespace

TReportManagement::TReportManagement(ComPtr<IGlobalAccess> global, ComPtr<TTaxNsrManager> taxNsrs)
    : global_(std::move(global)), taxNsrs_(std::move(taxNsrs)), error_(MakeCom<THostErrorInfo>()) {
    // The managers over one table share what a load found in it.
    std::map<std::string, std::shared_ptr<TTableMonthCodes>> monthCodes;
    // Gives the same record for the same table name, creating it at the first request. The map is
    // local; the managers keep the records alive afterwards.
    auto codesOf = [&monthCodes](const std::string& table) {
        auto& shared = monthCodes[table];
        if (!shared) shared = std::make_shared<TTableMonthCodes>();
        return shared;
    };
    for (const auto& e : listEntries) {
        TItemManagerConfig config;
        config.SDXM = e.SDXM;
        config.Name = e.Name;
        config.Table = e.Table;
        // For ZCGZXJMXB the inner loop collects 0101 and 0108; 0101 comes first and takes the
        // unclaimed rows, 0108 does not. Tables are compared by text, but the entry itself by
        // address, so both loops must go by reference.
        bool firstOfTable = true;
        for (const auto& other : listEntries) {
            if (std::string(other.Table) != e.Table) continue;
            config.TableCodes.push_back(other.SDXM);
            if (&other == &e) config.TakesUnclaimed = firstOfTable;
            firstOfTable = false;
        }
        // Adds the codes known only as categories, without repeating any: QNYCXSR starts with 0103
        // and gains 0104 and 0106.
        for (const auto& c : categoryEntries()) {
            if (c.Table != config.Table) continue;
            for (const auto& code : c.Codes)
                if (std::find(config.TableCodes.begin(), config.TableCodes.end(), code) == config.TableCodes.end())
                    config.TableCodes.push_back(code);
        }
        // Copied beforehand because the order in which arguments are evaluated is not fixed, and
        // config may already have been moved from when codesOf runs.
        const std::string table = config.Table;
        auto manager = MakeCom<TItemManager>(global_, taxNsrs_, std::move(config), codesOf(table));
        list_.push_back(manager);
    }
    // These positions follow listEntries: 0 is 0101, 2 is 0103 and 3 is 0107. Reordering that
    // table would silently change which manager each member holds.
    zcgz_ = list_[0];
    qnyc_ = list_[2];
    second_ = list_[3];
    // An empty code makes the manager take every row of its table, and make passes no shared
    // record, so it gets its own.
    xsg_ = make("", "限售股转让所得", "XSGZRSDB");
    tdhy_ = make("", "特定行业工资薪金", "TSHYGZXJB");
    tdhyManager_ = MakeCom<TTDHYManager>(global_, tdhy_);
    kjbg_ = make("", "扣缴个人所得税报告表", "KJSDSBGB");
    cztf_ = MakeCom<TCZTFManager>(global_);
    taxItems_[0] = MakeCom<TTaxItemManager>(global_, taxNsrs_, std::vector<std::string>{"ZCGZXJMXB"});
    taxItems_[1] = MakeCom<TTaxItemManager>(global_, taxNsrs_, std::vector<std::string>{"QNYCXSR", "NTBCB"});
    // Asking codesOf again joins each category manager to the record that the list managers of its
    // table already use.
    for (const auto& c : categoryEntries())
        categories_.push_back(
            MakeCom<TCategoryManager>(global_, taxNsrs_, TCategoryConfig{c.Name, c.Table, c.Codes}, codesOf(c.Table)));
}

ComPtr<IItemManager> TReportManagement::GetCategoryManager(int32_t category) {
    // Categories count from 1: 1 is the first entry, 20 the last, and 0 or 21 gives an empty
    // pointer.
    if (category < 1 || category > static_cast<int32_t>(categories_.size())) return {};
    return categories_[static_cast<size_t>(category - 1)];
}

ComPtr<ITaxItemManager> TReportManagement::GetTaxItemManager(int32_t which) {
    if (which < 1 || which > 2) return {};
    return taxItems_[which - 1];
}

ComPtr<TItemManager> TReportManagement::make(const std::string& sdxm, const std::string& name,
                                             const std::string& table) {
    TItemManagerConfig config;
    config.SDXM = sdxm;
    config.Name = name;
    config.Table = table;
    return MakeCom<TItemManager>(global_, taxNsrs_, std::move(config));
}

ComPtr<IItemManager> TReportManagement::GetItemManager(int32_t index) {
    if (index < 0 || index >= GetItemManagerCount()) return {};
    return list_[static_cast<size_t>(index)];
}

ComPtr<IItemManager> TReportManagement::FindItemManager(const std::string& sdxm) {
    // Only the four list managers are searched, so a code known only as a category, such as 0104,
    // is not found.
    for (const auto& m : list_)
        if (m->GetSDXM() == sdxm) return m;
    return {};
}

void TReportManagement::Reload() {
    error_->Clear();
    if (taxNsrs_) taxNsrs_->Reload();
    for (const auto& m : list_) m->Reload();
    for (auto* m : {xsg_.get(), tdhy_.get(), kjbg_.get()}) m->Reload();
    for (const auto& m : categories_) m->Reload();
}

}  // namespace taxdecl::host
