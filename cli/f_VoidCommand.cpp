// void request and void apply: an accepted declaration's void asked of the
// authority (its answer comes with the next feedback), and the authority's
// void of declaration N of a month applied as the host does when it learns
// of one.
#include "cli/f_Categories.h"
#include "cli/f_CommandSet.h"
#include "cli/f_DeclareSupport.h"
#include "frame/f_SettingKeys.h"

namespace taxdecl::cli {
namespace {

// One type serves both sub-commands. Only apply registers options for number and amended, so a
// request leaves them at 0 and false and never reads them.
struct TVoidOptions {
    std::string month;
    // This initializer is the category used when --category is not given; the default_str call
    // further down only sets the text the help shows.
    std::string category = WithholdingCategory;
    int32_t number = 0;
    bool amended = false;
};

// The agent's column that says whether it may request voids.
constexpr const char* kAgentVoidIndicator = "ZFBZ";

std::string Caption(IDeclareInfo* r) {
    return "所得月份" + r->GetSDYF() + "的" + r->GetBBMC() + "（" + r->GetBBLB() + "）";
}

// The name of a void request's state.
std::string VoidStateName(int32_t state) {
    // Any state without a case of its own, such as 3 or -2, reads as a failed void, so a new state
    // needs its own case before default.
    switch (state) {
        case 2: return "已发送，等待税务机关答复";
        case 1: return "作废成功";
        case 0: return "未发送";
        case -1: return "税务机关未收到";
        default: return "作废失败";
    }
}

// Dereferences request without a test, so callers check for null first.
nlohmann::json RequestJson(IInvalidInfo* request) {
    return {{"requestId", request->GetRequestId()},
            {"state", request->GetState()},
            {"stateName", VoidStateName(request->GetState())},
            {"WYSBH", request->GetWYSBH()},
            {"FKXX", request->GetFeedbackText()}};
}

// The check gives no reason of its own; this is the first that holds.
void RefuseRequest(TCliContext& ctx, IAmendDeclare* amend, IDeclareInfo* r) {
    // Never returns: every path throws. An error the check left behind wins over the tests below,
    // which run from the general (setting, agent) to the particular (this record's state, payment,
    // lock).
    if (auto e = amend->GetErrorInfo(); e && e->GetErrorCode() != 0) throw FailureOf(e.get(), "");
    if (!ctx.Host().Global()->GetSysConfig()->GetBoolean(setting::VoidSwitch, true))
        throw TCommandFailure(1, "系统设置不允许申请作废申报（设置 VoidDeclareAllowed 为 0）。");
    if (ctx.CurrentAgent()->GetValue(kAgentVoidIndicator) != "1")
        throw TCommandFailure(1, "当前扣缴义务人不允许申请作废申报（扣缴义务人的 ZFBZ 不是 1）。");
    if (r->GetSBZT() != 3)
        throw TCommandFailure(1, Caption(r) + "当前状态为“" + r->GetSBZTMC() + "”，只有申报成功的申报表可以申请作废。");
    // Payment states 0 and 3 let a record through; any other value counts as paid. State 1, for
    // example, is refused and quoted in the message.
    if (r->GetJKZT() != 0 && r->GetJKZT() != 3)
        throw TCommandFailure(
            1, Caption(r) + "已缴款（缴款状态" + std::to_string(r->GetJKZT()) + "），已缴款的申报不能申请作废。");
    if (!r->GetSDXX().empty()) throw TCommandFailure(1, Caption(r) + "已被锁定，不能申请作废。");
    // Reached by elimination, with nothing tested here. If CancelDeclareEnable gains another
    // condition, it needs its own test above, or users will be told that a request is pending.
    throw TCommandFailure(1, Caption(r) + "已有等待税务机关答复的作废申请，请先获取反馈。");
}

// Checks the month's current record, sends the request and reports the state it was left in.
// Success means only that the request went out; the record's fate is settled by later feedback.
int RunVoidRequest(TCliContext& ctx, const TVoidOptions& options) {
    auto service = DeclareInfoService(ctx);
    auto record = CurrentRecord(service.get(), options.month, options.category);
    auto amend = AmendService(ctx);
    // Empties the error info before the check, because RefuseRequest reports whatever code it
    // finds there and would otherwise show one from earlier work.
    amend->GetErrorInfo()->Clear();
    // RefuseRequest throws, so the send below is reached only for a record the check allows.
    if (!amend->CancelDeclareEnable(record.get())) RefuseRequest(ctx, amend.get(), record.get());
    const bool sent = amend->InvalidDeclare(record.get());
    // Read after the send and before its result is tested, so that a failed send also reports the
    // state its request ended in. It can be null, hence the tests below.
    auto request = record->GetCurInvalidInfo();
    auto error = amend->GetErrorInfo();
    // Stays a null JSON value unless there is a request; the first assignment by key turns it into
    // an object.
    nlohmann::json extra;
    if (request) extra["request"] = RequestJson(request.get());
    if (!sent) {
        std::string why = error && !error->GetErrorMsg().empty() ? error->GetErrorMsg() : "作废申请未能发送";
        if (request)
            why += "\n作废申请状态：" + std::to_string(request->GetState()) + " " + VoidStateName(request->GetState());
        return ctx.Fail(1, why, extra);
    }
    std::string text = "已向税务机关申请作废" + Caption(record.get()) + "的申报";
    // A successful send can still leave a message, which is appended to the text rather than taken
    // for a failure.
    if (error && !error->GetErrorMsg().empty()) text += "：" + error->GetErrorMsg();
    text += "\n作废申请状态：" + std::to_string(request ? request->GetState() : 0) + " " +
            VoidStateName(request ? request->GetState() : 0) + "；税务机关的答复请用 taxdecl feedback 获取。";
    nlohmann::json doc = {{"ok", true}, {"text", text}};
    if (request) doc["request"] = extra["request"];
    ctx.Print(doc, text + "\n");
    return ExitOk;
}

// Hands the void to the amendment service, then compares the month's current record before and
// after to learn whether anything happened.
int RunVoidApply(TCliContext& ctx, const TVoidOptions& options) {
    auto service = DeclareInfoService(ctx);
    auto record = CurrentRecord(service.get(), options.month, options.category);
    auto amend = AmendService(ctx);
    // Kept before the void is applied, since it is the only mark of the old current record that
    // the comparison below has.
    const int32_t before = record->GetID();
    auto view = ProgressView(ctx.Host());
    // A non-zero result is an error and throws. Zero does not prove that a declaration was voided,
    // which is why the record is looked up again below.
    if (amend->InvalidAmendDeclare(record.get(), options.amended ? 1 : 0, options.number, view.get()) != 0)
        throw FailureOf(amend->GetErrorInfo().get(), "作废申报失败");
    service->ReloadDeclareInfoList();
    auto current = service->GetCurDeclareInfo(options.month, options.category);
    // Applied means that another record is now current: if the ID was 12 and is now 15, the void
    // took effect; if it is still 12, or no record is found, nothing was applied. Both outcomes
    // exit with ExitOk, so scripts must read the applied field.
    const bool applied = current && current->GetID() != before;
    const std::string text = applied ? "已按税务机关的作废处理" + Caption(record.get()) + "的第" +
                                           std::to_string(options.number) + "次申报。"
                                     : Caption(record.get()) + "没有第" + std::to_string(options.number) +
                                           "次可作废的申报，未作任何处理（nothing applied）。";
    nlohmann::json doc = {{"ok", true}, {"applied", applied}, {"text", text}};
    if (current) doc["record"] = RecordJson(current.get());
    ctx.Print(doc, text + "\n");
    return ExitOk;
}

// CLI11 keeps references to the fields of options and fills them while parsing, so the object must
// outlive this call.
void AddMonthAndCategory(CLI::App* cmd, TVoidOptions& options) {
    cmd->add_option("--month", options.month, "income month, yyyymm")->required()->check(MonthOption());
    cmd->add_option("--category", options.category, "report category")
        ->default_str(WithholdingCategory)
        ->check(CategoryOption());
}

}  // namespace

void AddVoidCommand(TCommandSet& commands) {
    CLI::App* group = commands.AddGroup("void", "void an accepted declaration: ask the authority, or apply its void");
    // The callback's copy of the pointer keeps the options alive after this function returns,
    // until parsing has filled them and the command runs. Each sub-command has its own object, so
    // their values never mix.
    auto request = std::make_shared<TVoidOptions>();
    AddMonthAndCategory(
        commands.Add(
            "request", "ask the authority to void the month's accepted declaration (its answer comes with feedback)",
            [request](TCliContext& ctx) { return RunVoidRequest(ctx, *request); }, group),
        *request);
    auto apply = std::make_shared<TVoidOptions>();
    CLI::App* applyCmd = commands.Add(
        "apply", "apply the authority's void of declaration N of the month (as the host does when it learns of one)",
        [apply](TCliContext& ctx) { return RunVoidApply(ctx, *apply); }, group);
    AddMonthAndCategory(applyCmd, *apply);
    // Required and at least 1, so the initial 0 in TVoidOptions never reaches RunVoidApply.
    applyCmd
        ->add_option("--number", apply->number, "N: the number of the declaration the authority voided (1 = the first)")
        ->required()
        ->check(CLI::Range(1, 1000000));
    applyCmd->add_flag("--amended", apply->amended, "the authority says the voided declaration is an amendment");
}

}  // namespace taxdecl::cli
