// declare: the generated records of a month declared through the
// library's declaration service, over the network (to the authority of
// the "authority.url" setting) or on media (the media service's folder,
// or an export into a folder of the user's choice).
#include <algorithm>
#include <sstream>
#include <vector>

#include "cli/f_CommandSet.h"
#include "cli/f_DeclareSupport.h"

namespace taxdecl::cli {
namespace {

struct TDeclareOptions {
    std::vector<std::string> months;  // in the order given
    std::string category;   // empty: every record of the months
    bool media = false;     // media declaration through the media service
    std::string exportDir;  // media packages exported into this folder
};

// The records the user selected, in the order of the host's list.
class TSelectedRecords final : public TInterfaced<IDeclareInfoList> {
public:
    int32_t Count() override { return static_cast<int32_t>(items_.size()); }
    ComPtr<IDeclareInfo> Item(int32_t index) override {
        return index < 0 || index >= Count() ? ComPtr<IDeclareInfo>() : items_[static_cast<size_t>(index)];
    }
    int32_t IndexOfWYSBH(const std::string& wysbh) override {
        for (size_t i = 0; i < items_.size(); ++i)
            if (items_[i]->GetWYSBH() == wysbh) return static_cast<int32_t>(i);
        return -1;
    }
    void Add(ComPtr<IDeclareInfo> info) { items_.push_back(std::move(info)); }

private:
    std::vector<ComPtr<IDeclareInfo>> items_;
};

// What the current agent lacks that the declaration's packages carry:
// (table, what to do). A media package carries the bureau's items.
std::vector<std::pair<std::string, std::string>> MissingDeclarationData(TCliContext& ctx, bool media) {
    std::vector<std::pair<std::string, std::string>> missing;
    if (!media) return missing;
    auto agent = ctx.CurrentAgent();
    auto q = ctx.Host().DB()->NewQuery("SELECT COUNT(*) FROM DKDJCSHXX WHERE KJYWRID = :KJYWRID");
    q->SetParamInteger("KJYWRID", agent->GetKJYWRID());
    if (q->Open() && !q->Eof() && q->AsInteger(0) == 0)
        missing.emplace_back("DKDJCSHXX", "扣缴义务人没有局端初始化信息（DKDJCSHXX），请先运行 taxdecl import --revenue FILE");
    return missing;
}

int RunDeclare(TCliContext& ctx, const TDeclareOptions& options) {
    auto service = DeclareInfoService(ctx);
    auto all = service->GetDeclareInfoList(0);
    if (!all) {
        auto e = service->GetErrorInfo();
        return ctx.Fail(1, e ? e->GetErrorMsg() : "不能读取申报记录");
    }

    // Every record of the months (of the category, when given), month by
    // month in the order given, must be generated and not yet declared
    // (overall state 3).
    auto selected = MakeCom<TSelectedRecords>();
    for (size_t m = 0; m < options.months.size(); ++m) {
        const std::string& month = options.months[m];
        if (std::find(options.months.begin(), options.months.begin() + static_cast<std::ptrdiff_t>(m), month) !=
            options.months.begin() + static_cast<std::ptrdiff_t>(m))
            continue;
        int32_t found = 0;
        for (int32_t i = 0; i < all->Count(); ++i) {
            auto r = all->Item(i);
            if (!r || r->GetSDYF() != month) continue;
            if (!options.category.empty() && r->GetBBLB() != options.category) continue;
            if (r->GetZTZT() != 3)
                return ctx.Fail(1, "所得月份" + month + "的" + r->GetBBMC() + "（" + r->GetBBLB() + "）当前状态为“" +
                                       r->GetSBZTMC() + "”（" + std::to_string(r->GetZTZT()) +
                                       "），只有已生成、未申报的申报表可以申报。");
            selected->Add(r);
            ++found;
        }
        if (found == 0)
            return ctx.Fail(1, "所得月份" + month + "没有可申报的申报表，请先运行 taxdecl generate --month " + month);
    }

    auto manager = DeclareManager(ctx);
    ComPtr<IDeclareFeedback> feedback;
    try {
        feedback = manager->GetDeclareFeedback();
    } catch (const std::exception& e) {
        return ctx.Fail(1, e.what());
    }
    if (!feedback) return ctx.Fail(1, "服务库没有提供申报服务");
    auto condition = feedback->CreateCondition();
    if (!condition) return ctx.Fail(1, "申报服务没有生成申报条件");
    condition->SetSBQD(options.media || !options.exportDir.empty() ? 1 : 0);

    auto view = ProgressView(ctx.Host());
    int32_t rc = options.exportDir.empty()
                     ? feedback->Declare(condition.get(), selected.get(), view.get())
                     : feedback->MediaDeclare_DSF(selected.get(), condition.get(), view.get(), options.exportDir);
    auto e = feedback->GetErrorInfo();

    // The records as they are now.
    service->ReloadDeclareInfoList();
    nlohmann::json records = nlohmann::json::array();
    for (int32_t i = 0; i < selected->Count(); ++i)
        records.push_back(StoredRecordJson(service.get(), selected->Item(i).get()));
    if (rc != 0) {
        int32_t code = e && e->GetErrorCode() ? e->GetErrorCode() : 1;
        std::string message = e ? ShownText(e->GetErrorMsg()) : std::string();
        if (!message.empty() && message.back() == '\n') message.pop_back();
        // Without a text of the library's, the log of the run says why, and
        // the data a declaration needs that the agent lacks is named.
        if (message.empty()) {
            nlohmann::json extra = {{"records", records}, {"missing", nlohmann::json::array()}};
            message = "申报失败";
            for (const auto& [table, text] : MissingDeclarationData(ctx, options.media || !options.exportDir.empty())) {
                extra["missing"].push_back(table);
                message += "：" + text;
            }
            return ctx.FailWithLog(code, message, extra);
        }
        return ctx.Fail(code, message, {{"records", records}});
    }
    std::string text = ResultText(e.get());
    if (text.empty()) text = options.exportDir.empty() && !options.media ? "网络申报已发送，请稍后获取反馈。" : "申报完成。";
    nlohmann::json doc = {{"ok", true}, {"text", text}, {"records", records}};
    ctx.Print(doc, ShownText(text));
    return ExitOk;
}

}  // namespace

void AddDeclareCommand(TCommandSet& commands) {
    auto options = std::make_shared<TDeclareOptions>();
    CLI::App* cmd = commands.Add(
        "declare",
        "declare a month's generated records: over the network to the tax authority (setting authority.url), or on "
        "media",
        [options](TCliContext& ctx) { return RunDeclare(ctx, *options); });
    cmd->add_option("--month", options->months,
                    "income month, yyyymm; repeat it to declare several months in one run")
        ->required()
        ->check(MonthOption());
    cmd->add_option("--category", options->category, "only the record of this report category")
        ->check(CategoryOption());
    auto* media = cmd->add_flag("--media", options->media,
                                "declare on media: the enciphered packages go to the media folder (setting media.dir)");
    cmd->add_option("--export", options->exportDir, "declare on media and export the packages into DIR")
        ->type_name("DIR")
        ->excludes(media);
}

}  // namespace taxdecl::cli
