// amend start and amend revoke: an accepted month's amendment begun (its
// data backed up and a new amended record made, so that the month can be
// edited, generated and declared again), or an amendment not yet declared
// given up with the month's data put back as it was.
#include "cli/f_Categories.h"
#include "cli/f_CommandSet.h"
#include "cli/f_DeclareSupport.h"
#include "frame/f_SettingKeys.h"

namespace taxdecl::cli {
namespace {

// Filled from the command line; category keeps this default when --category is not given.
struct TAmendOptions {
    std::string month;
    std::string category = WithholdingCategory;
};

std::string Caption(IDeclareInfo* r) {
    return "所得月份" + r->GetSDYF() + "的" + r->GetBBMC() + "（" + r->GetBBLB() + "）";
}

// A refused check gives no reason of its own; this is it. An error the
// check itself recorded (an exception) comes first.
void RefuseStart(TCliContext& ctx, IAmendDeclare* amend, IDeclareInfo* r) {
    if (auto e = amend->GetErrorInfo(); e && e->GetErrorCode() != 0) throw FailureOf(e.get(), "");
    if (!ctx.Host().Global()->GetSysConfig()->GetBoolean(setting::AmendSwitch, true))
        throw TCommandFailure(1, "系统设置不允许更正申报（设置 AmendDeclareAllowed 为 0）。");
    if (r->GetSBZT() != 3)
        throw TCommandFailure(1, Caption(r) + "当前状态为“" + r->GetSBZTMC() + "”，只有申报成功的申报表可以更正申报。");
    // Reached by elimination: no recorded error, amending switched on and status 3. A further
    // condition in StartAmendDeclareEnable would need its own test above, or it would be reported
    // as a pending void request.
    throw TCommandFailure(1, Caption(r) + "有等待局端答复的作废申请，不能更正申报。");
}

// Throws on every path, so the caller goes on only when revoking is allowed. An SBLX other than 1
// means the record is no amendment; what remains is taken as one already declared and is shown
// with its status name.
void RefuseRevoke(IAmendDeclare* amend, IDeclareInfo* r) {
    if (auto e = amend->GetErrorInfo(); e && e->GetErrorCode() != 0) throw FailureOf(e.get(), "");
    if (r->GetSBLX() != 1)
        throw TCommandFailure(2003019, "当前所得月份[" + r->GetSDYF() + "]的申报信息申报类型不是更正申报，不能撤销。");
    throw TCommandFailure(1, Caption(r) + "的更正申报已申报（状态“" + r->GetSBZTMC() + "”），不能撤销。");
}

// Shared ending of both subcommands. The list is reloaded first because the service read it before
// the change. If no current record is found, the JSON lacks its record entry and the command still
// succeeds.
int Finish(TCliContext& ctx, IDeclareInfoService* service, const TAmendOptions& options, const std::string& text) {
    service->ReloadDeclareInfoList();
    auto current = service->GetCurDeclareInfo(options.month, options.category);
    nlohmann::json doc = {{"ok", true}, {"text", text}};
    if (current) doc["record"] = RecordJson(current.get());
    ctx.Print(doc, text + "\n");
    return ExitOk;
}

int RunAmendStart(TCliContext& ctx, const TAmendOptions& options) {
    auto service = DeclareInfoService(ctx);
    auto record = CurrentRecord(service.get(), options.month, options.category);
    auto amend = AmendService(ctx);
    // RefuseStart takes a non-zero code as the check's own error, so one left from an earlier
    // operation must be wiped first.
    amend->GetErrorInfo()->Clear();
    if (!amend->StartAmendDeclareEnable(record.get())) RefuseStart(ctx, amend.get(), record.get());
    auto view = ProgressView(ctx.Host());
    if (amend->StartAmendDeclare(record.get(), view.get()) != 0)
        throw FailureOf(amend->GetErrorInfo().get(), "更正申报失败");
    // record was fetched before the amendment began, so its count is one behind: with XZCS 0 the
    // message names amendment 1.
    return Finish(ctx, service.get(), options,
                  "已开始" + Caption(record.get()) + "的第" + std::to_string(record->GetXZCS() + 1) +
                      "次更正申报：现在可以修改数据，再生成申报数据并申报；放弃更正请用 taxdecl amend revoke。");
}

int RunAmendRevoke(TCliContext& ctx, const TAmendOptions& options) {
    auto service = DeclareInfoService(ctx);
    auto record = CurrentRecord(service.get(), options.month, options.category);
    auto amend = AmendService(ctx);
    amend->GetErrorInfo()->Clear();
    if (!amend->RevokedAmendDeclareEnable(record.get())) RefuseRevoke(amend.get(), record.get());
    auto view = ProgressView(ctx.Host());
    if (amend->RevokedAmendDeclare(record.get(), view.get()) != 0)
        throw FailureOf(amend->GetErrorInfo().get(), "撤销更正申报失败");
    // Here record is the amendment being given up, so its count is used as it is: XZCS 1 names
    // amendment 1.
    return Finish(ctx, service.get(), options,
                  "已撤销" + Caption(record.get()) + "的第" + std::to_string(record->GetXZCS()) +
                      "次更正申报，数据已恢复为更正前的内容。");
}

// Binds references into options, so the caller must keep that object alive until the command has
// run. default_str only sets the text shown in help; the real default is the initializer in
// TAmendOptions.
void AddMonthAndCategory(CLI::App* cmd, TAmendOptions& options) {
    cmd->add_option("--month", options.month, "income month, yyyymm")->required()->check(MonthOption());
    cmd->add_option("--category", options.category, "report category")
        ->default_str(WithholdingCategory)
        ->check(CategoryOption());
}

}  // namespace

void AddAmendCommand(TCommandSet& commands) {
    CLI::App* group = commands.AddGroup("amend", "amend an accepted declaration, or give an amendment up");
    // The callback's copy of the shared_ptr keeps the options alive after this function returns.
    // start and revoke have separate objects, so neither sees the other's values.
    auto start = std::make_shared<TAmendOptions>();
    AddMonthAndCategory(
        commands.Add(
            "start", "begin an amendment of an accepted month: its data backed up, a new amended record made",
            [start](TCliContext& ctx) { return RunAmendStart(ctx, *start); }, group),
        *start);
    auto revoke = std::make_shared<TAmendOptions>();
    AddMonthAndCategory(
        commands.Add(
            "revoke", "give up an amendment that is not yet declared: the month's data put back as it was",
            [revoke](TCliContext& ctx) { return RunAmendRevoke(ctx, *revoke); }, group),
        *revoke);
}

}  // namespace taxdecl::cli
