// feedback: the authority's answers to declared records applied through
// the library's declaration service: over the network (transaction 6022)
// for the current declared records of the months given or, without a
// month, for every record awaiting feedback; or from a media feedback
// package brought from the tax office.
#include <algorithm>
#include <memory>
#include <vector>

#include "cli/f_CommandSet.h"
#include "cli/f_DeclareSupport.h"
#include "cli/f_Reconcile.h"
#include "cli/f_RunFolder.h"

namespace taxdecl::cli {
namespace {

struct TFeedbackOptions {
    std::vector<std::string> months;  // in the order given
    std::string category;             // empty: every category of the months
    std::string package;              // a media feedback package
};

// Overall states of a record that has been declared: on media, sent,
// received, declared, failed while locked.
bool Declared(IDeclareInfo* r) { return r->GetZTZT() >= 4 && r->GetZTZT() <= 8; }

// The current record (highest amendment count) of each month and category
// that was declared, months in the order given.
ComPtr<IEditableDeclareInfoList> SelectDeclared(IDeclareInfoService* service, const TFeedbackOptions& options) {
    auto all = service->GetDeclareInfoList(0);
    auto selected = service->NewDeclareInfoList();
    if (!all || !selected) throw FailureOf(service->GetErrorInfo().get(), "不能读取申报记录");
    std::vector<std::string> seen;
    for (const auto& month : options.months) {
        if (std::find(seen.begin(), seen.end(), month) != seen.end()) continue;
        seen.push_back(month);
        std::vector<ComPtr<IDeclareInfo>> current;  // one per category
        for (int32_t i = 0; i < all->Count(); ++i) {
            auto r = all->Item(i);
            if (!r || r->GetSDYF() != month) continue;
            if (!options.category.empty() && r->GetBBLB() != options.category) continue;
            if (r->GetSBBZ() == 3) continue;  // a voided declaration's history
            auto same = std::find_if(current.begin(), current.end(),
                                     [&](const ComPtr<IDeclareInfo>& c) { return c->GetBBLB() == r->GetBBLB(); });
            if (same == current.end())
                current.push_back(r);
            else if (r->GetXZCS() > (*same)->GetXZCS())
                *same = r;
        }
        size_t taken = 0;
        for (const auto& r : current)
            if (Declared(r.get()) || r->IsAwaitingFeedback()) {
                selected->Add(r.get());
                ++taken;
            }
        if (taken == 0)
            throw TCommandFailure(1, "所得月份" + month + "没有已申报的申报表，请先运行 taxdecl declare --month " + month);
    }
    return selected;
}

// The records that await feedback, as the library's FeedBack takes them.
std::vector<ComPtr<IDeclareInfo>> Awaiting(IDeclareManager* manager) {
    std::vector<ComPtr<IDeclareInfo>> out;
    auto list = manager->GetDeclareInfoList1();
    for (int32_t i = 0; list && i < list->Count(); ++i)
        if (auto r = list->Item(i); r && r->IsAwaitingFeedback()) out.push_back(r);
    return out;
}

std::string FeedbackTable(const nlohmann::json& records) {
    std::string out;
    for (const auto& r : records)
        out += r["SDYF"].get<std::string>() + " " + r["BBLB"].get<std::string>() + "  " +
               r["ZTZTMC"].get<std::string>() + "（申报状态 " + std::to_string(r["SBZT"].get<int>()) + " " +
               r["SBZTMC"].get<std::string>() + "，缴款状态 " + std::to_string(r["JKZT"].get<int>()) +
               "，应扣款 " + r["YKKJE"].get<std::string>() + "，已扣款 " + r["YKJE"].get<std::string>() + "）  " +
               r["WYSBH"].get<std::string>() + "\n";
    return out;
}

int RunFeedback(TCliContext& ctx, const TFeedbackOptions& options) {
    auto service = DeclareInfoService(ctx);
    // Records an interrupted declaration left locked are settled first.
    if (options.package.empty()) ReconcileInFlight(ctx, "");
    auto feedback = DeclareService(ctx);
    auto view = ProgressView(ctx.Host());
    feedback->GetErrorInfo()->Clear();
    // The request, the answer's files and their unpacked documents go into
    // a folder of this run's own, removed when it ends.
    auto runFolder = std::make_unique<TRunFolder>(ctx);

    // What the run is about, to show afterwards.
    std::vector<ComPtr<IDeclareInfo>> shown;
    int32_t rc = 0;
    if (!options.package.empty()) {
        auto all = service->GetDeclareInfoList(0);
        for (int32_t i = 0; all && i < all->Count(); ++i) shown.push_back(all->Item(i));
        auto condition = feedback->CreateCondition();
        if (!condition) return ctx.Fail(1, "the declaration service made no condition");
        condition->SetFKQD(1);
        condition->SetFKPath(options.package);
        rc = feedback->Feedback(condition.get(), service->NewDeclareInfoList().get(), view.get());
    } else if (!options.months.empty()) {
        auto selected = SelectDeclared(service.get(), options);
        for (int32_t i = 0; i < selected->Count(); ++i) shown.push_back(selected->Item(i));
        auto condition = feedback->CreateCondition();
        if (!condition) return ctx.Fail(1, "the declaration service made no condition");
        condition->SetFKQD(0);
        // The request document names the service's current income month.
        std::string current = service->GetCurSDYF();
        service->SetCurSDYF(options.months.front());
        rc = feedback->Feedback(condition.get(), selected.get(), view.get());
        service->SetCurSDYF(current);
    } else {
        shown = Awaiting(DeclareManager(ctx).get());
        if (shown.empty()) {
            ctx.Print({{"ok", true}, {"text", "没有等待反馈的申报表。"}, {"records", nlohmann::json::array()}},
                      "没有等待反馈的申报表。\n");
            return ExitOk;
        }
        rc = feedback->FeedBack(view.get());
    }
    auto e = feedback->GetErrorInfo();
    runFolder.reset();

    // The records as they are now; a media package shows those it changed.
    service->ReloadDeclareInfoList();
    nlohmann::json records = nlohmann::json::array();
    for (const auto& r : shown) {
        nlohmann::json now = StoredRecordJson(service.get(), r.get());
        if (!options.package.empty() && now == RecordJson(r.get())) continue;
        records.push_back(now);
    }
    if (rc != 0) {
        int32_t code = e && e->GetErrorCode() ? e->GetErrorCode() : 1;
        std::string message = e ? ShownText(e->GetErrorMsg()) : std::string();
        while (!message.empty() && message.back() == '\n') message.pop_back();
        if (message.empty()) message = "获取反馈失败";
        return ctx.Fail(code, message, {{"records", records}});
    }
    std::string text = ResultText(e.get());
    nlohmann::json doc = {{"ok", true}, {"text", text}, {"records", records}};
    std::string table = records.empty() ? std::string("(没有申报表因此次反馈而改变)\n") : FeedbackTable(records);
    ctx.Print(doc, ShownText(text) + "\n" + table);
    return ExitOk;
}

}  // namespace

void AddFeedbackCommand(TCommandSet& commands) {
    auto options = std::make_shared<TFeedbackOptions>();
    CLI::App* cmd = commands.Add(
        "feedback",
        "fetch and apply the tax authority's feedback: over the network (transaction 6022) for the declared records of "
        "the months given, or for every record awaiting feedback when no month is given; or from a media feedback "
        "package (--media)",
        [options](TCliContext& ctx) { return RunFeedback(ctx, *options); });
    auto* month = cmd->add_option("--month", options->months,
                                  "income month, yyyymm, whose current declared records are asked for; repeat it for "
                                  "several months")
                      ->check(MonthOption());
    auto* category = cmd->add_option("--category", options->category, "only the records of this report category")
                         ->check(CategoryOption())
                         ->needs(month);
    cmd->add_option("--media", options->package, "apply this media feedback package (FK_..._0001.zip enciphered, "
                                                  "FK_..._0005.zip plain) instead of asking over the network")
        ->type_name("FILE")
        ->excludes(month)
        ->excludes(category);
}

}  // namespace taxdecl::cli
