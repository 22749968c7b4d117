/*
 * Gathers what is shown of one income month into a single TMonthView. The records are chosen
 * first, because the other two parts depend on them: package files are looked up by each chosen
 * record's number, and a report table is summed only when a chosen record has its category. The
 * totals come straight from the database, while records come from the declaration service. Small
 * formatters at the end turn a record's channel, times and file sizes into text.
 */
#include "cli/f_MonthView.h"

#include <cstdio>
#include <filesystem>

#include "cli/f_DeclareSupport.h"
#include "cli/f_PageSupport.h"
#include "host/media/f_CAManager.h"

namespace fs = std::filesystem;

namespace taxdecl::cli {
namespace {

struct TReportTable {
    const char* bblb;
    const char* table;
    bool perItem;  // has SDXM and the tax columns
};
constexpr TReportTable kReportTables[] = {
    {"SB0603", "KJSDSBGB", true},
    {"SB0636", "XSGZRSDB", true},
    {"SB0611", "TSHYGZXJB", true},
    {"SB0639", "SHGXHLMXB", false},
};

// Both forms of the query return the same nine columns in the same order, so one loop can read
// either. The table without income items fills the columns it lacks with empty texts and zeros,
// and its tax column repeats YNSE because there is no reduction to subtract.
void AddItemTotals(IDBMechanism* db, int32_t kjywrid, const std::string& month, const TReportTable& t,
                   std::vector<TItemTotal>& out) {
    // The plain form groups by KJYWRID although only one value can match: an aggregate without
    // GROUP BY returns a row even when nothing matches, and that would add an empty total to the
    // view.
    std::string sql =
        t.perItem
            ? std::string("SELECT R.SDXM, COALESCE(D.MC, ''), COUNT(*), ") + ScaledSum("R.SRE") + ", " +
                  ScaledSum("R.YNSSDE") + ", " + ScaledSum("R.YNSE") + ", " + ScaledSum("R.JMSE") + ", " +
                  ScaledSum("R.YNSE - R.JMSE") + ", " + ScaledSum("R.SJYNSE") + " FROM " + t.table +
                  " R LEFT JOIN DM_SDXM D ON D.DM = R.SDXM WHERE R.KJYWRID = :KJYWRID AND R.SDYF = :SDYF AND R.CBBZ = 0"
                  " GROUP BY R.SDXM ORDER BY R.SDXM"
            : std::string("SELECT '', '', COUNT(*), ") + ScaledSum("SRE") + ", 0, " + ScaledSum("YNSE") + ", 0, " +
                  ScaledSum("YNSE") + ", 0 FROM " + t.table +
                  " WHERE KJYWRID = :KJYWRID AND SDYF = :SDYF AND CBBZ = 0 GROUP BY KJYWRID";
    auto q = db->NewQuery(sql);
    q->SetParamInteger("KJYWRID", kjywrid);
    q->SetParamText("SDYF", month);
    if (!q->Open()) throw TCommandFailure(1, std::string("不能汇总 ") + t.table + ": " + q->LastError());
    for (; !q->Eof(); q->Next()) {
        TItemTotal item;
        item.bblb = t.bblb;
        item.sdxm = q->AsString(0);
        item.name = q->AsString(1);
        item.rows = q->AsInteger(2);
        // The order of these pointers must follow the SELECT list from column 3 on. The sums
        // arrive as integers scaled by 10000, so 12.34 yuan is read as 123400 and passes through
        // no floating-point value here.
        Currency* sums[] = {&item.sre, &item.ynssde, &item.ynse, &item.jmse, &item.tax, &item.sjynse};
        for (int i = 0; i < 6; ++i) *sums[i] = Currency::FromScaled(q->AsInteger(3 + i));
        out.push_back(item);
    }
}

// The packages a declaration of the record leaves: the envelope copy in
// the work folder (network), the enciphered package there and on the
// medium (media).
void AddFiles(const std::string& workDir, const std::string& mediaDir, IDeclareInfo* r, std::vector<TMonthFile>& out) {
    std::string wysbh = r->GetWYSBH();
    // The number becomes part of a file name. An empty one identifies no package, and one with a
    // slash would point into another folder, so neither is looked up.
    if (wysbh.empty() || wysbh.find('/') != std::string::npos) return;
    std::pair<std::string, std::string> candidates[] = {
        {workDir, wysbh + ".xml"}, {workDir, wysbh + "00040.zip"}, {mediaDir, wysbh + "00040.zip"}};
    for (const auto& [folder, name] : candidates) {
        if (folder.empty()) continue;
        std::error_code ec;
        fs::path path = fs::path(folder) / name;
        // The error_code overloads keep a missing file or an unreadable folder from throwing; such
        // a candidate is simply left out of the list.
        if (!fs::is_regular_file(path, ec)) continue;
        out.push_back({r->GetBBLB(), name, folder, fs::file_size(path, ec)});
    }
}

}  // namespace

TMonthView LoadMonthView(TCliContext& ctx, const std::string& month, const std::string& category) {
    TMonthView view;
    view.month = month;
    view.category = category;
    auto agent = ctx.CurrentAgent();
    view.agentName = agent->GetKJYWRMC();
    view.agentNsrsbh = agent->GetNSRSBH();
    view.agentOffice = agent->GetValue("SWJGMC");

    auto service = DeclareInfoService(ctx);
    auto list = service->GetDeclareInfoList(0);
    if (!list) throw FailureOf(service->GetErrorInfo().get(), "不能读取申报记录");
    for (int32_t i = 0; i < list->Count(); ++i) {
        auto r = list->Item(i);
        // An empty category admits every category, while the month must always match exactly.
        if (!r || r->GetSDYF() != month || (!category.empty() && r->GetBBLB() != category)) continue;
        // The rows of a voided declaration are history, which records --all
        // shows; the month is what its current records say.
        if (r->GetSBBZ() == 3) continue;
        view.records.push_back(r);
    }

    auto global = ctx.Host().Global();
    std::string workDir = global->GetApplication() ? global->GetApplication()->GetWorkDirectory() : std::string();
    std::string mediaDir;
    // Only a TCAManager knows a media folder. With another manager, or none, mediaDir stays empty
    // and AddFiles passes over that candidate.
    if (auto* ca = dynamic_cast<host::TCAManager*>(global->GetCAManager().get())) mediaDir = ca->MediaDirectory();
    for (const auto& r : view.records) AddFiles(workDir, mediaDir, r.get(), view.files);

    auto db = ctx.Host().DB();
    int32_t kjywrid = agent->GetKJYWRID();
    for (const auto& t : kReportTables) {
        bool shown = false;
        // Several records may share a category, for example an original and its amendment, so this
        // only notes whether one exists; calling AddItemTotals per record would list the same sums
        // twice.
        for (const auto& r : view.records) shown = shown || r->GetBBLB() == t.bblb;
        if (shown) AddItemTotals(db.get(), kjywrid, month, t, view.items);
    }
    return view;
}

std::string ChannelText(IDeclareInfo* r) {
    if (r->GetSBBZ() != 2 && r->GetSBSJ().IsMin()) return {};
    return r->GetSBQD() == 0 ? "网络" : "介质";
}

std::string TimeText(TDateTime time) { return time.IsMin() ? std::string() : time.Format("yyyy-mm-dd hh:nn:ss"); }

// Units change at exactly 1024 and 1048576 bytes: 1023 gives "1023 B", 1536 gives "1.5 KB" and
// 1048576 gives "1.0 MB".
std::string SizeText(uintmax_t bytes) {
    constexpr uintmax_t kb = 1024, mb = kb * kb;
    char b[32];
    if (bytes < kb) return std::to_string(bytes) + " B";
    if (bytes < mb)
        std::snprintf(b, sizeof b, "%.1f KB", static_cast<double>(bytes) / kb);
    else
        std::snprintf(b, sizeof b, "%.1f MB", static_cast<double>(bytes) / mb);
    return b;
}

}  // namespace taxdecl::cli
