// declare: the generated records of a month declared through the
// library's declaration service, over the network (to the authority of
// the "authority.url" setting) or on media (the media service's folder,
// or an export into a folder of the user's choice).
#include <algorithm>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

#include "cli/f_Categories.h"
#include "cli/f_CommandSet.h"
#include "cli/f_DeclareSupport.h"
#include "cli/f_UnifiedPayment.h"
#include "cli/f_Reconcile.h"
#include "cli/f_RunFolder.h"
#include "host/net/f_NetManager.h"
#include "host/records/f_InFlight.h"

namespace taxdecl::cli {
namespace {

struct TDeclareOptions {
    std::vector<std::string> months;  // in the order given
    std::string category;   // empty: every record of the months
    bool media = false;     // media declaration through the media service
    std::string exportDir;  // media packages exported into this folder
    bool unified = false;   // the paying unit's package of every agent
};

// Unified payment has no media form; said before anything is touched.
constexpr const char* kMsgUnifiedMedia = "财政统发暂时不支持介质申报。";

// A media declaration's records held by this run from before its packages
// are written until it ends: a second run at once is refused before it
// writes a package (a media declaration locks only at its end).
class TMediaClaim {
public:
    TMediaClaim(TCliContext& ctx, IDeclareInfoList* records) : ctx_(ctx) {
        std::vector<host::TRecordKey> keys;
        keys.reserve(static_cast<size_t>(records->Count()));
        std::string names;
        for (int32_t i = 0; i < records->Count(); ++i) {
            auto r = records->Item(i);
            keys.push_back({r->GetKJYWRID(), r->GetSDYF(), r->GetBBLB(), r->GetXZCS()});
            names += (names.empty() ? "" : "、") + ("所得月份" + r->GetSDYF() + "的" + r->GetBBMC());
        }
        std::string error;
        int64_t n = host::ClaimForMedia(db().get(), keys, error);
        if (n == host::LockTaken)
            throw TCommandFailure(1, names + "已被另一次申报锁定或正在由另一次申报处理，不能再次申报。");
        if (n < 0) throw TCommandFailure(1, "锁定申报表出错：" + error);
    }
    ~TMediaClaim() {
        std::string error;
        if (!host::ReleaseOwnMediaClaims(db().get(), ctx_.CurrentAgent()->GetKJYWRID(), error))
            std::cerr << "警告: 不能清除本次介质申报的在途标记: " << error << std::endl;
    }
    TMediaClaim(const TMediaClaim&) = delete;
    TMediaClaim& operator=(const TMediaClaim&) = delete;

private:
    ComPtr<IDBMechanism> db() { return ctx_.Host().Global()->GetDB(); }
    TCliContext& ctx_;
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

// The recover command for the records this run left in flight.
std::string RecoverCommandFor(TCliContext& ctx) {
    std::vector<host::TInFlightRecord> found;
    std::string error, month;
    host::ReadInFlight(ctx.Host().Global()->GetDB().get(), ctx.CurrentAgent()->GetKJYWRID(), found, error);
    const std::string run = host::CurrentRunId();
    for (const auto& r : found) {
        if (r.Run != run) continue;
        if (!month.empty() && month != r.SDYF) return "taxdecl recover";
        month = r.SDYF;
    }
    return month.empty() ? "taxdecl recover" : "taxdecl recover --month " + month;
}

int RunDeclare(TCliContext& ctx, const TDeclareOptions& options) {
    if (options.unified && (options.media || !options.exportDir.empty())) return ctx.Fail(1, kMsgUnifiedMedia);
    if (options.unified && !IsUnifiedAgent(ctx.CurrentAgent().get()))
        return ctx.Fail(1, "当前扣缴义务人不是财政统发单位，不能进行财政统发申报。");
    auto service = DeclareInfoService(ctx);
    auto config = ctx.Host().Global()->GetSysConfig();
    const int32_t kjywrid = ctx.CurrentAgent()->GetKJYWRID();
    auto all = service->GetDeclareInfoList(0);
    if (!all) {
        auto e = service->GetErrorInfo();
        return ctx.Fail(1, e ? e->GetErrorMsg() : "不能读取申报记录");
    }

    // A run that died after locking left its records in flight: settled
    // with the authority first, so a month it stranded can go again.
    auto inFlight = ReconcileInFlight(ctx, "");
    if (!inFlight.empty()) all = service->GetDeclareInfoList(0);
    int32_t alreadySent = 0;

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
            // Only the current record of a category (the highest amendment
            // count; the list is ordered by it) is declared.
            if (auto next = all->Item(i + 1);
                next && next->GetSDYF() == month && next->GetBBLB() == r->GetBBLB())
                continue;
            const TInFlightResult* settled = r->GetZTZT() == 3 ? nullptr : FindInFlight(inFlight, month, r->GetBBLB());
            if (settled && settled->WYSBH == r->GetWYSBH()) {
                if (settled->Outcome != TInFlightOutcome::KeptAsSent) return ctx.Fail(1, settled->Message);
                ++alreadySent;
                ++found;
                continue;
            }
            // Unified payment covers the withholding report only.
            if (options.unified && r->GetBBLB() != WithholdingCategory) continue;
            // The month's rows already went to the authority in a paying
            // unit's package; declaring them again would count them twice.
            if (r->GetBBLB() == WithholdingCategory)
                if (std::string by = CoveringDeclaration(config.get(), kjywrid, month); !by.empty())
                    return ctx.Fail(1, "所得月份" + month + "的" + r->GetBBMC() + "已由统发单位财政统发申报（唯一申报号" +
                                           by + "），不能再次申报。");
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

    if (selected->Count() == 0 && alreadySent > 0) {
        std::string text = "中断前的申报已由税务机关收到，没有需要再次发送的申报表；请运行 taxdecl feedback 获取反馈。";
        ctx.Print({{"ok", true}, {"text", text}, {"records", nlohmann::json::array()}}, text + "\n");
        return ExitOk;
    }

    auto feedback = DeclareService(ctx);
    auto condition = feedback->CreateCondition();
    if (!condition) return ctx.Fail(1, "申报服务没有生成申报条件");
    condition->SetSBQD(options.media || !options.exportDir.empty() ? 1 : 0);

    // Every declaration builds its packages in a folder of its own; the
    // records' files stay in the work directory afterwards.
    const bool media = options.media || !options.exportDir.empty();
    std::unique_ptr<TMediaClaim> claim;
    if (media) claim = std::make_unique<TMediaClaim>(ctx, selected.get());
    auto runFolder = std::make_unique<TRunFolder>(ctx);

    auto view = ProgressView(ctx.Host());
    // The month the user works on, as the desktop keeps it: the export
    // looks up its withdrawals to warn that only the newest package counts.
    service->SetCurSDYF(options.months.front());
    int32_t rc = options.unified ? feedback->Declare_CZTF(condition.get(), selected.get(), view.get())
                 : options.exportDir.empty()
                     ? feedback->Declare(condition.get(), selected.get(), view.get())
                     : feedback->MediaDeclare_DSF(selected.get(), condition.get(), view.get(), options.exportDir);
    auto e = feedback->GetErrorInfo();
    for (int32_t i = 0; runFolder && i < selected->Count(); ++i) runFolder->Keep(selected->Item(i)->GetWYSBH() + ".");
    runFolder.reset();
    claim.reset();
    // Records the run sent, as records shows them; a record a failed run
    // unlocked again is not one.
    if (options.unified) {
        for (int32_t i = 0; i < selected->Count(); ++i) {
            auto now = service->FindDeclareInfo(selected->Item(i)->GetSDYF(), selected->Item(i)->GetBBLB(),
                                                selected->Item(i)->GetXZCS());
            if (!now || now->GetSBBZ() != 2) continue;
            std::string error;
            if (!MarkUnifiedDeclaration(config.get(), now->GetWYSBH()) ||
                !MarkCoveredAgents(ctx.Host().DB().get(), config.get(), now->GetSDYF(), kjywrid, now->GetWYSBH(),
                                   error))
                std::cerr << "警告: 不能记录财政统发申报 " << now->GetWYSBH() << ": " << error << std::endl;
        }
    }

    // The records as they are now.
    service->ReloadDeclareInfoList();
    nlohmann::json records = nlohmann::json::array();
    for (int32_t i = 0; i < selected->Count(); ++i)
        records.push_back(StoredRecordJson(service.get(), selected->Item(i).get()));
    if (rc != 0) {
        int32_t code = e && e->GetErrorCode() ? e->GetErrorCode() : 1;
        std::string message = e ? ShownText(e->GetErrorMsg()) : std::string();
        if (!message.empty() && message.back() == '\n') message.pop_back();
        // Sent whole but unanswered: the record stays locked until the
        // authority is asked whether it holds it.
        if (e && e->GetErrorCode() == host::SentAnswerMissing) {
            message += "\n请运行 " + RecoverCommandFor(ctx) +
                       " 向税务机关确认是否收到：收到则保持为已申报，未收到则恢复为可重新申报（下次 declare 或 feedback "
                       "也会先确认）。";
            return ctx.Fail(code, message, {{"records", records}});
        }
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
    // Received, but the rest of the answer was unreadable: the record
    // stays declared, and the clerk is told why nothing more came back.
    if (e && e->GetErrorCode() == host::ReceivedAnswerUnreadable) {
        doc["warning"] = e->GetErrorMsg();
        if (!ctx.Options().json) std::cerr << "警告: " << ShownText(e->GetErrorMsg()) << std::flush;
    }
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
    // Not CLI11's excludes: the refusal names the reason the clerk needs.
    cmd->add_flag("--unified", options->unified,
                  "unified payment: the current agent (the paying unit) declares one package with the rows of every "
                  "agent of the database; network only");
}

}  // namespace taxdecl::cli
