// generate and records: declaration-data generation through the library's
// declaration manager, and the declaration records of the host's
// declaration-information service.
#include <iostream>
#include <sstream>

#include "cli/f_Commands.h"
#include "frame/f_LibraryIntf.h"

namespace taxdecl::cli {
namespace {

// Display columns of a UTF-8 text: CJK and full-width characters take two.
size_t DisplayWidth(const std::string& s) {
    // Steps from lead byte to lead byte and reads only those. "月份A" is 3 + 3 + 1 bytes and counts
    // 2 + 2 + 1 = 5 columns. A sequence cut off at the end just moves i past the size, which ends
    // the loop.
    size_t width = 0;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
        width += len >= 3 ? 2 : 1;
        i += static_cast<size_t>(len);
    }
    return width;
}

// Two passes: the first finds each column's widest cell, the second pads to it. Rows may differ in
// length, since widths grows as longer ones appear.
std::string RecordsTable(const std::vector<std::vector<std::string>>& rows) {
    std::vector<size_t> widths;
    for (const auto& row : rows)
        for (size_t i = 0; i < row.size(); ++i) {
            if (widths.size() <= i) widths.push_back(0);
            widths[i] = std::max(widths[i], DisplayWidth(row[i]));
        }
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            // The unsigned subtraction cannot wrap, because the first pass saw this same cell.
            // With a widest cell of 8 columns, "202401" gets 8 - 6 + 2 = 4 spaces. The last cell
            // of a row gets none, so lines carry no trailing padding.
            if (i + 1 < row.size()) line += std::string(widths[i] - DisplayWidth(row[i]) + 2, ' ');
        }
        out += line + "\n";
    }
    return out;
}

// Returns null with error filled when the host, a valid agent or the service is missing, so
// callers test only the pointer.
ComPtr<IDeclareInfoService> DeclareInfoService(TCliContext& ctx, std::string& error) {
    host::THost* host = ctx.Host(error);
    if (!host) return {};
    auto agent = host->Global()->GetKjywrInfo();
    if (!agent || !agent->IsValid()) {
        error = "数据库中没有扣缴义务人，请先运行 taxdecl init";
        return {};
    }
    auto service = host->Global()->GetDeclareInfoService();
    if (!service) error = "the host offers no declaration-information service";
    return service;
}

}  // namespace

// "\r\n" of the system's texts as plain line breaks for a terminal.
std::string TerminalText(std::string text) {
    // Drops each '\r' and ends a non-empty text with a line break: "a\r\nb" becomes "a\nb\n". An
    // empty text stays empty.
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r') out += c;
    if (!out.empty() && out.back() != '\n') out += '\n';
    return out;
}

// Amounts are written as strings with two decimals, so a JSON reader does not turn them into
// binary fractions. TDateTime::Min stands for no declaration time and becomes an empty string. r
// must not be null.
nlohmann::json RecordJson(IDeclareInfo* r) {
    TDateTime sbsj = r->GetSBSJ();
    return {{"BBLB", r->GetBBLB()},
            {"BBMC", r->GetBBMC()},
            {"SDYF", r->GetSDYF()},
            {"SBYF", r->GetSBYF()},
            {"XZCS", r->GetXZCS()},
            {"SBCS", r->GetSBCS()},
            {"SBLX", r->GetSBLX()},
            {"SBBZ", r->GetSBBZ()},
            {"SBZT", r->GetSBZT()},
            {"SBZTMC", r->GetSBZTMC()},
            {"ZTZT", r->GetZTZT()},
            {"SBQD", r->GetSBQD()},
            {"SBSJ", sbsj == TDateTime::Min() ? std::string() : sbsj.Format("yyyy-mm-dd hh:nn:ss")},
            {"YKKJE", r->GetYKKJE().ToFixed(2)},
            {"ZFSRE", r->GetZFSRE().ToFixed(2)},
            {"NSRC", r->GetNSRC()},
            {"NSRS", r->GetNSRS()},
            {"WYSBH", r->GetWYSBH()}};
}

// Finds or creates the month's record, lets the manager fill it, then reports the record as
// stored. A failure in generation removes a record that this run added.
int RunGenerate(TCliContext& ctx, const std::string& month, const std::string& category) {
    std::string error;
    auto service = DeclareInfoService(ctx, error);
    if (!service) return ctx.Fail(1, error);
    host::TServiceLibrary* lib = ctx.Library(error);
    if (!lib) return ctx.Fail(1, error);
    auto manager = lib->Create<IDeclareManager>(error);
    if (!manager) return ctx.Fail(1, error);
    if (manager->Init() != 0) {
        auto e = manager->GetErrorInfo();
        // An error record with code 0, or none at all, becomes 1, so a failure is not reported
        // with a success code.
        return ctx.Fail(e && e->GetErrorCode() ? e->GetErrorCode() : 1, e ? e->GetErrorMsg() : "Init failed");
    }
    // A record made only for this run goes again when the run fails, so a
    // refused month leaves no empty record behind.
    bool existed = false;
    // Has to run before GetOrCreateDeclareInfo, after which a record would be found either way. A
    // match on month and category is enough, whatever its amendment count.
    if (auto all = service->GetDeclareInfoList(0))
        for (int32_t i = 0; i < all->Count() && !existed; ++i)
            if (auto r = all->Item(i)) existed = r->GetSDYF() == month && r->GetBBLB() == category;
    auto info = service->GetOrCreateDeclareInfo(month, category);
    if (!info) {
        auto e = service->GetErrorInfo();
        return ctx.Fail(e && e->GetErrorCode() ? e->GetErrorCode() : 1,
                        e ? e->GetErrorMsg() : "cannot read the declaration record");
    }
    host::THost* host = ctx.Host(error);
    auto ui = host->Global()->GetUserInterface();
    // With no user interface the view stays null, and generation is called with that null view.
    ComPtr<IProgressView> view = ui ? ui->GetDefaultProgressView() : ComPtr<IProgressView>();
    if (!manager->GenerateDeclareData(info.get(), view.get())) {
        // The code of the generation service's error record, when it has one.
        int32_t code = 1;
        // Reading the error code may itself throw. The exception is dropped and code stays 1, so
        // the cleanup and the message below still happen.
        try {
            if (auto gen = manager->GetGenerateReportData())
                if (auto e = gen->GetErrorInfo(); e && e->GetErrorCode() != 0) code = e->GetErrorCode();
        } catch (const std::exception&) {
        }
        // info holds its own reference, so the object outlives the deletion and its text and
        // fields can still be read for the report.
        if (!existed) service->DeleteDeclareInfo(info.get(), false, 0);
        std::string text = info->GetSCXX();
        if (text.empty()) text = "生成申报数据失败";
        std::string shown = TerminalText(text);
        // TerminalText has just added a final line break, which is taken off again for the failure
        // message. The JSON keeps the raw SCXX text.
        if (!shown.empty() && shown.back() == '\n') shown.pop_back();
        return ctx.Fail(code, shown, {{"SCXX", text}, {"record", RecordJson(info.get())}});
    }
    std::string success = manager->GetSuccessText();
    // Reloading first makes the lookup see what generation stored. If the record is not found, the
    // object passed to the manager is reported instead.
    service->ReloadDeclareInfoList();
    auto stored = service->FindDeclareInfo(info->GetSDYF(), info->GetBBLB(), info->GetXZCS());
    nlohmann::json doc = {{"ok", true}, {"text", success}, {"record", RecordJson(stored ? stored.get() : info.get())}};
    ctx.Print(doc, TerminalText(success));
    return ExitOk;
}

// An empty month lists the records of all months.
int RunRecords(TCliContext& ctx, const std::string& month) {
    std::string error;
    auto service = DeclareInfoService(ctx, error);
    if (!service) return ctx.Fail(1, error);
    auto list = service->GetDeclareInfoList(0);
    if (!list) {
        auto e = service->GetErrorInfo();
        return ctx.Fail(e && e->GetErrorCode() ? e->GetErrorCode() : 1,
                        e ? e->GetErrorMsg() : "cannot list the declaration records");
    }
    nlohmann::json doc = nlohmann::json::array();
    // The heading is the first row, so it takes part in the column widths. Its order must match
    // the cells pushed below, as nothing else ties the two together.
    std::vector<std::vector<std::string>> rows = {{"所得月份", "类别", "名称", "更正次数", "申报类型", "申报标志",
                                                   "申报状态", "状态名称", "渠道", "申报时间", "应扣款金额", "收入额合计", "行数",
                                                   "纳税人数", "唯一申报号"}};
    for (int32_t i = 0; i < list->Count(); ++i) {
        auto r = list->Item(i);
        if (!r || (!month.empty() && r->GetSDYF() != month)) continue;
        doc.push_back(RecordJson(r.get()));
        // A missing declaration time shows as "-" here, while the JSON has an empty string.
        rows.push_back({r->GetSDYF(), r->GetBBLB(), r->GetBBMC(), std::to_string(r->GetXZCS()),
                        std::to_string(r->GetSBLX()), std::to_string(r->GetSBBZ()), std::to_string(r->GetSBZT()),
                        r->GetSBZTMC(), std::to_string(r->GetSBQD()),
                        r->GetSBSJ() == TDateTime::Min() ? std::string("-") : r->GetSBSJ().Format("yyyy-mm-dd hh:nn:ss"),
                        r->GetYKKJE().ToFixed(2), r->GetZFSRE().ToFixed(2),
                        std::to_string(r->GetNSRC()), std::to_string(r->GetNSRS()), r->GetWYSBH()});
    }
    // A size of 1 means only the heading is there, so the text says there are no records and the
    // JSON is an empty array.
    ctx.Print(doc, rows.size() == 1 ? std::string("(没有申报记录)\n") : RecordsTable(rows));
    return ExitOk;
}

}  // namespace taxdecl::cli
