// annual: the yearly self-declaration of the taxpayers above 120,000 yuan,
// filed by the agent by proxy. prepare builds the year's reports from the
// generated months, import completes them, list shows them, declare sends
// the chosen ones as one batch and feedback applies the authority's answer.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <tuple>

#include "cli/f_AnnualSupport.h"
#include "cli/f_CommandSet.h"
#include "cli/f_DeclareSupport.h"
#include "cli/f_GbkText.h"
#include "host/annual/f_12WPrepare.h"

namespace taxdecl::cli {

// Defined in f_AnnualImport.cpp and declared here rather than in a header. A change of its
// parameters has to be made in both places; a mismatch shows up only when linking.
int RunAnnualImport(TCliContext& ctx, const std::string& year, const std::string& file);

namespace {

// One set of options serves all the sub-commands. A command reads only the fields it offers on the
// command line, and the others keep the defaults given here.
struct TAnnualOptions {
    std::string year;
    // NSRID values. Empty means that none was named: declare and feedback then choose by state,
    // while the amendment commands refuse to run.
    std::vector<int32_t> taxpayers;
    std::string file;
    int32_t restore = 1;
};

// Code 2 carries the path of a temporary GBK file with the text for the
// user; the host shows it and removes the file.
std::string ResultText(IErrorInfo* e) {
    // Any other code, or no error object at all, gives an empty text, so callers can append the
    // result without a test.
    if (!e || e->GetErrorCode() != 2) return {};
    std::string path = e->GetErrorMsg();
    std::ifstream in(path, std::ios::binary);
    std::string gbk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Closed before the removal, because Windows does not delete a file that is still open this
    // way.
    in.close();
    // With an error_code the removal does not throw: a file that stays behind must not turn a
    // finished operation into a failure.
    std::error_code ec;
    std::filesystem::remove(path, ec);
    std::string text;
    GbkToUtf8(gbk, text);
    return TerminalText(text);
}

// Creates the declaration service through the library. A failed creation leaves by exception with
// the library's error text, so callers use the result without a null test.
ComPtr<I12WDeclareFeedMgr> AnnualService(TCliContext& ctx) {
    std::string error;
    auto service = ctx.Library().Create<I12WDeclareFeedMgr>(error);
    if (!service) throw TCommandFailure(1, error);
    return service;
}

int RunPrepare(TCliContext& ctx, const TAnnualOptions& o) {
    ctx.CurrentAgent();
    auto& manager = AnnualManager(ctx);
    host::T12WPrepareResult result;
    std::string error;
    if (!host::Prepare12WReports(manager, ctx.Host().DB().get(), o.year, result, error)) return ctx.Fail(1, error);
    // Finding no generated month is a failure here although the call itself succeeded; the message
    // names the command that has to run first.
    if (result.months.empty())
        return ctx.Fail(1, o.year + "年度没有已生成的申报数据，请先运行 taxdecl generate --month " + o.year + "MM");
    std::ostringstream out;
    out << o.year << "年度：新建 " << result.created << " 份，更新 " << result.updated << " 份，保留已申报或申报成功的 "
        << result.kept << " 份，删除不再超过12万元的 " << result.removed << " 份\n";
    // Only a warning: the amounts of these months are already in the reports and the command still
    // ends with ExitOk. The JSON output carries the same months under "unaccepted".
    if (!result.unaccepted.empty()) {
        out << "警告：以下所得月份已生成但尚未申报成功，其数据已计入：";
        for (size_t i = 0; i < result.unaccepted.size(); ++i) out << (i ? "、" : "") << result.unaccepted[i];
        out << "\n";
    }
    // Read back after the build with no taxpayer named, so the output shows every report of the
    // year, including those that were kept unchanged.
    auto reports = AnnualReports(ctx, o.year, {});
    nlohmann::json list = nlohmann::json::array();
    for (auto& r : reports->items) {
        auto* report = static_cast<host::T12WReport*>(r.get());
        list.push_back(AnnualReportJson(*report));
        out << AnnualReportLine(*report);
    }
    nlohmann::json doc = {{"ok", true},
                          {"year", o.year},
                          {"created", result.created},
                          {"updated", result.updated},
                          {"kept", result.kept},
                          {"removed", result.removed},
                          {"months", result.months},
                          {"unaccepted", result.unaccepted},
                          {"reports", list}};
    ctx.Print(doc, out.str());
    return ExitOk;
}

int RunList(TCliContext& ctx, const TAnnualOptions& o) {
    ctx.CurrentAgent();
    std::vector<std::string> years;
    if (!o.year.empty()) {
        years.push_back(o.year);
    } else {
        // The result is not used. The call makes the manager ready, and with it its tables, before
        // the query below reads one of them directly.
        AnnualManager(ctx);
        // Without --year the years come from the current agent's own reports, oldest first, and
        // each is then read like a year given by the user.
        auto q = ctx.Host().DB()->NewQuery("SELECT DISTINCT SDNF FROM GRSDS12WSBB WHERE KJYWRID = :K ORDER BY SDNF");
        q->SetParamInteger("K", ctx.CurrentAgent()->GetKJYWRID());
        if (!q->Open()) return ctx.Fail(1, q->LastError());
        for (; !q->Eof(); q->Next()) years.push_back(q->AsString(0));
    }
    nlohmann::json list = nlohmann::json::array();
    std::string text;
    for (const auto& year : years) {
        auto reports = AnnualReports(ctx, year, {});
        for (auto& r : reports->items) {
            auto* report = static_cast<host::T12WReport*>(r.get());
            list.push_back(AnnualReportJson(*report));
            text += AnnualReportLine(*report);
        }
    }
    // An empty list is a normal answer, not a failure: the JSON has an empty array and the exit
    // code stays ExitOk.
    if (list.empty()) text = "没有年度申报表。\n";
    ctx.Print({{"ok", true}, {"reports", list}}, text);
    return ExitOk;
}

// Declares or fetches feedback; afterwards every report is read again and
// any whose state is not the one the service set is named: its store
// failed, and the next run would send it again.
int RunDeclareOrFeedback(TCliContext& ctx, const TAnnualOptions& o, bool declare) {
    // A named taxpayer without a report of the year ends the command here by exception, before
    // anything is sent.
    auto all = AnnualReports(ctx, o.year, o.taxpayers);
    auto selected = MakeCom<host::T12WReportList>();
    for (auto& r : all->items) {
        const int32_t state = r->GetSBZT();
        // Reports already declared (1) or accepted (2) must not go out again. Unnamed, they are
        // passed over; named, one of them refuses the whole command. With states 0, 1, 2 and 3 and
        // no --taxpayer, declare therefore takes the reports in 0 and 3.
        if (declare && (state == 1 || state == 2)) {
            if (o.taxpayers.empty()) continue;
            return ctx.Fail(1, "纳税人[" + r->GetNSRXM() + "]的" + o.year + "年度申报表" + AnnualStateName(state) +
                                   "，不能再次申报。");
        }
        // By default feedback asks only for reports waiting for an answer. Naming a taxpayer lifts
        // this test, so feedback can be fetched again for a report in another state.
        if (!declare && o.taxpayers.empty() && state != 1) continue;
        selected->Add(r.get());
    }
    if (selected->Count() == 0)
        return ctx.Fail(1, declare ? o.year + "年度没有待申报的申报表。" : o.year + "年度没有待获取反馈的申报表。");

    auto service = AnnualService(ctx);
    auto condition = service->CreateCondition();
    if (!condition) return ctx.Fail(1, "the annual service made no condition");
    auto view = ProgressView(ctx.Host());
    int32_t rc = 0;
    std::string feedbackText;
    if (declare) {
        // The whole selection goes in one call. The service changes the state on the report
        // objects themselves, which the comparison further down relies on.
        rc = service->Declare(condition.get(), selected.get(), view.get());
    } else {
        // One feedback request answers at most 999 declarations (with its
        // head file, the host's limit of answer files): larger selections
        // go in parts.
        constexpr size_t kPart = 999;
        // For 2000 reports the parts hold 999, 999 and 2. The first part that fails ends the loop,
        // and nothing here undoes the parts already answered.
        for (size_t from = 0; from < selected->items.size() && rc == 0; from += kPart) {
            auto part = MakeCom<host::T12WReportList>();
            for (size_t i = from; i < selected->items.size() && i < from + kPart; ++i)
                part->Add(selected->items[i].get());
            rc = service->Feedback(condition.get(), part.get(), view.get());
            // Code 2 can accompany a successful call, so the text is looked for when rc is 0. It
            // is taken after each part, while the error info still belongs to that part.
            if (rc == 0) feedbackText += ResultText(service->GetErrorInfo().get());
        }
    }
    auto e = service->GetErrorInfo();
    // A snapshot of the states the service left on the objects. It has to be taken before
    // ReloadReports overwrites them with the stored ones, or the two could never differ. The key
    // is the taxpayer id, all selected reports being of one year.
    std::map<std::string, int32_t> expected;  // by taxpayer id and year
    for (auto& r : selected->items) expected[std::to_string(r->GetNSRID())] = r->GetSBZT();

    auto& manager = AnnualManager(ctx);
    // A failed reload does not end the command: the stored states are then unknown, and after a
    // successful call every selected report is listed as unsaved.
    const bool reloaded = manager.ReloadReports(selected.get()) == 0;
    nlohmann::json reports = nlohmann::json::array();
    std::string lines, unsaved;
    for (auto& r : selected->items) {
        auto* report = static_cast<host::T12WReport*>(r.get());
        reports.push_back(AnnualReportJson(*report));
        lines += AnnualReportLine(*report);
        // For example, the service set state 1 but the reloaded report still shows 0: the save was
        // lost, and a later declare would select the report again. After a failed call the
        // comparison is skipped, since the failure is reported anyway.
        if (rc == 0 && (!reloaded || expected[std::to_string(report->nsrid)] != report->sbzt))
            unsaved += (unsaved.empty() ? "" : "、") + report->xm + "(" + std::to_string(report->nsrid) + ")";
    }
    // Tested only after the reload, so a failure also shows the reports as they are stored. The
    // service's own error code is passed on when it is not zero, otherwise 1.
    if (rc != 0) {
        std::string message = e ? TerminalText(e->GetErrorMsg()) : std::string();
        while (!message.empty() && message.back() == '\n') message.pop_back();
        if (message.empty()) message = declare ? "申报失败" : "获取反馈失败";
        return ctx.Fail(e && e->GetErrorCode() ? e->GetErrorCode() : 1, message, {{"reports", reports}});
    }
    std::string text = declare ? "年度申报已发送，请稍后获取反馈。\n" : feedbackText;
    if (!unsaved.empty()) {
        // The exchange itself succeeded, yet the command ends as a failure so that the user does
        // not declare again. Fetching feedback once more is the way to bring the stored state up
        // to date.
        std::string message =
            (declare ? "申报已送达税务机关，但以下申报表的状态未能保存：" : "以下申报表的反馈结果未能保存：") +
            unsaved + "。请勿重复申报，请检查数据库后重新获取反馈。";
        std::cout << text << lines << std::flush;
        return ctx.Fail(1, message, {{"reports", reports}, {"text", text}});
    }
    ctx.Print({{"ok", true}, {"text", text}, {"reports", reports}}, text + lines);
    return ExitOk;
}

// The order matters: RunAmendment uses the value as an index into its refusal texts, Amend being
// 0. A new kind needs its text at the same position.
enum class TAmendKind { Amend, Revoke, Void };

// Amends, revokes or voids the named taxpayers' reports, each only when
// the service allows it. The reports are read again afterwards: a failure
// rolls the database back but not the objects.
int RunAmendment(TCliContext& ctx, const TAnnualOptions& o, TAmendKind kind) {
    // Needed although the option is required on the command line: AnnualReports takes an empty
    // list to mean all taxpayers, and the amendment would then reach every report of the year.
    if (o.taxpayers.empty()) return ctx.Fail(1, "请用 --taxpayer 指定纳税人。");
    if (kind == TAmendKind::Void && o.restore < 1) return ctx.Fail(1, "--restore 必须是不小于1的申报次数。");
    auto selected = AnnualReports(ctx, o.year, o.taxpayers);
    if (selected->Count() == 0) return ctx.Fail(1, o.year + "年度没有所指定纳税人的申报表。");
    auto service = AnnualService(ctx);
    static const char* const refusal[] = {"不是申报成功状态，不能更正。", "不是未申报的更正申报，不能撤销更正。",
                                          "不是更正申报，不能作废。"};
    // All reports are tested before the first is changed, so one that does not qualify refuses the
    // whole selection and leaves the others untouched.
    for (auto& r : selected->items) {
        const bool enabled = kind == TAmendKind::Amend    ? service->AmendObjectsEnable(r.get())
                             : kind == TAmendKind::Revoke ? service->RevokeAmendObjectsEnable(r.get())
                                                          : service->InvalidAmendObjectsEnable(r.get());
        if (!enabled)
            return ctx.Fail(1, "纳税人[" + r->GetNSRXM() + "]的" + o.year + "年度申报表" +
                                   refusal[static_cast<int>(kind)]);
    }
    auto view = ProgressView(ctx.Host());
    // One call covers the whole selection. Only voiding uses o.restore, the declaration count
    // whose data come back.
    const int32_t rc = kind == TAmendKind::Amend    ? service->AmendObjects(selected.get(), 0, view.get())
                       : kind == TAmendKind::Revoke ? service->RevokeAmendObjects(selected.get(), 0, view.get())
                                                    : service->InvalidAmendObjects(selected.get(), o.restore, 0,
                                                                                   view.get());
    auto e = service->GetErrorInfo();
    AnnualManager(ctx).ReloadReports(selected.get());
    nlohmann::json reports = nlohmann::json::array();
    std::string lines;
    for (auto& r : selected->items) {
        auto* report = static_cast<host::T12WReport*>(r.get());
        reports.push_back(AnnualReportJson(*report));
        lines += AnnualReportLine(*report);
    }
    // The reports in the failure output were read again above, so they show the stored state and
    // not the half-changed objects.
    if (rc != 0) {
        std::string message = e ? TerminalText(e->GetErrorMsg()) : std::string();
        if (message.empty()) message = "操作失败";
        return ctx.Fail(e && e->GetErrorCode() ? e->GetErrorCode() : 1, message, {{"reports", reports}});
    }
    ctx.Print({{"ok", true}, {"reports", reports}}, lines);
    return ExitOk;
}

}  // namespace

// Registers the group and its sub-commands. Nothing runs here: each callback is kept and called
// after the command line has been parsed.
void AddAnnualCommand(TCommandSet& commands) {
    CLI::App* group = commands.AddGroup("annual", "the annual self-declaration of the taxpayers above 120,000 yuan");
    // Adds one sub-command with the shared --year option and returns it with its options, so the
    // caller can bind further options to the same object that the callback will read.
    auto add = [&](const char* name, const char* description, bool yearRequired, auto run) {
        // Held by shared_ptr because the parser writes into these fields and the callback reads
        // them after this function has returned. The copy captured by the callback keeps them
        // alive.
        auto o = std::make_shared<TAnnualOptions>();
        CLI::App* cmd = commands.Add(
            name, description, [o, run](TCliContext& ctx) { return run(ctx, *o); }, group);
        auto* year = cmd->add_option("--year", o->year, "income year, YYYY")->check(YearOption());
        // Only list leaves the year optional; without it, it shows all years.
        if (yearRequired) year->required();
        return std::make_pair(cmd, o);
    };
    add("prepare", "build the year's annual reports from the generated months (taxpayers above 120,000.00)", true,
        RunPrepare);
    {
        // The lambda adapts the options to RunAnnualImport, which takes the year and the file as
        // separate parameters.
        auto [cmd, o] =
            add("import", "complete the year's reports from a CSV file (head values and amounts)", true,
                [](TCliContext& ctx, const TAnnualOptions& opt) { return RunAnnualImport(ctx, opt.year, opt.file); });
        cmd->add_option("file", o->file, "CSV file")->required();
    }
    add("list", "the annual reports: taxpayer, income, state, type, count, number, feedback", false, RunList);
    // Both commands share one function and differ in this flag. It is captured by value, since the
    // loop variable is gone when the callback runs.
    for (bool declare : {true, false}) {
        auto [cmd, o] = add(declare ? "declare" : "feedback",
                            declare ? "declare the year's reports (default: every one not declared or refused) in one "
                                      "batch"
                                    : "fetch and apply the authority's feedback (default: every report declared)",
                            true, [declare](TCliContext& ctx, const TAnnualOptions& opt) {
                                return RunDeclareOrFeedback(ctx, opt, declare);
                            });
        cmd->add_option("--taxpayer", o->taxpayers, "taxpayer id (NSRID); repeat for several");
    }
    const std::tuple<const char*, const char*, TAmendKind> amendments[] = {
        {"amend", "start an amendment of accepted reports (their data are backed up)", TAmendKind::Amend},
        {"revoke", "revoke an amendment not yet declared (the earlier data come back)", TAmendKind::Revoke},
        {"void", "void amended reports: back to a first undeclared declaration", TAmendKind::Void}};
    for (const auto& [name, description, binding] : amendments) {
        const TAmendKind kind = binding;  // clang 14 cannot capture a structured binding
        auto [cmd, o] = add(name, description, true, [kind](TCliContext& ctx, const TAnnualOptions& opt) {
            return RunAmendment(ctx, opt, kind);
        });
        cmd->add_option("--taxpayer", o->taxpayers, "taxpayer id (NSRID); repeat for several")->required();
        // Offered for void alone; the other two kinds never read the field.
        if (kind == TAmendKind::Void)
            cmd->add_option("--restore", o->restore, "declaration count whose data to restore (default 1)");
    }
}

}  // namespace taxdecl::cli
