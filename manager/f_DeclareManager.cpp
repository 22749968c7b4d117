/*
 * Generates the declaration data of a month's record and hands out the services for generation,
 * amendment and feedback. GenerateDeclareData chooses the progress view and one of two paths; both
 * first verify and then generate through the same generation service, and on a failing result code
 * write the state and a readable text into the caller's record. The record lists come from
 * FSBListProvider, while HasDeclare and the BIMS path ask the host's record service. The unit
 * registration at the end makes the class available under IDeclareManager's id.
 */
#include "manager/f_DeclareManager.h"

#include <set>
#include <stdexcept>
#include <vector>

#include "amend/f_AmendDeclareImpl.h"
#include "declare/f_DeclareFeedback.h"
#include "frame/f_DeclareCodes.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"
#include "frame/f_Registry.h"
#include "generation/f_GenReportDataImpl.h"

namespace taxdecl {
namespace {

constexpr const char* kStateFailed = "生成失败";
const std::string kSeparator(51, '=');

const char* const kSuccessText =
    "生成申报数据成功！\r\n\r\n"
    "系统提示：现在可以进行申报和反馈！\r\n"
    "系统提示：使用 查询统计-查询申报表 进行报表查询！\r\n"
    "请及时进行网络申报或介质申报！\r\n"
    "否则进入下个月为了和局端保持一致，未申报的工资薪金数据会自动删除！\r\n";

// The categories one BIMS record stands for, in generation order, with
// their share of the progress.
struct TBIMSStep {
    const char* bblb;
    int32_t from, to;
};
// The order matters beyond the progress shares: DoBIMSGenerateReportData treats the last entry
// specially, so a category added at the end takes over that role.
constexpr TBIMSStep kBIMSSteps[] = {{BblbXSG, 0, 10}, {BblbTDHY, 10, 30}, {BblbKJBGB, 30, 100}};

void RequireRecord(IDeclareInfo* info) {
    if (!info) throw std::invalid_argument("没有指定申报信息！");
}

void MarkFailed(IDeclareInfo* info, const std::string& text) {
    info->SetSBZTMC(kStateFailed);
    info->SetSCXX(text);
}

// "   证照类型[...] 证照号码[...] 姓名[...]" of a taxpayer (blank values
// when the taxpayer is unknown).
std::string TaxpayerLine(ICodeDictionary* dictionary, ITaxNsr* nsr) {
    std::string zzlx, zzhm, xm;
    if (nsr) {
        zzlx = dictionary->GetZZLXName(nsr->GetZZLX());
        zzhm = nsr->GetZZHM();
        xm = nsr->GetXM();
    }
    return "   证照类型[" + zzlx + "]" + " 证照号码[" + zzhm + "]" + " 姓名[" + xm + "]";
}

// The month as the user reads it: "yyyy年MM月" of its first day; a text
// that is no income month is shown as it is.
std::string MonthCaption(const std::string& sdyf) {
    // Checked first because stoi throws on a text without digits; "202403" becomes "2024年03月".
    if (!IsValidSdyf(sdyf)) return sdyf;
    auto firstDay = TDateTime::FromParts(std::stoi(sdyf.substr(0, 4)), std::stoi(sdyf.substr(4, 2)), 1);
    if (!firstDay) return sdyf;
    return HostBaseFuncs()->FormatDateTime("yyyy年MM月", *firstDay);
}

// The record of the category and month that may be generated (service
// list 2); of several amendment counts the last, the list being ordered
// by amendment count.
ComPtr<IDeclareInfo> FindGeneratable(IDeclareInfoService* service, const std::string& sdyf,
                                     const std::string& bblb) {
    auto list = service->GetDeclareInfoList(ListGeneratable);
    ComPtr<IDeclareInfo> found;
    int32_t n = list ? list->Count() : 0;
    for (int32_t i = 0; i < n; ++i) {
        auto info = list->Item(i);
        // No break: a later match replaces an earlier one, so amendment counts 0, 1 and 2 give the
        // record with 2. No match gives null.
        if (info && info->GetSDYF() == sdyf && info->GetBBLB() == bblb) found = info;
    }
    return found;
}

}  // namespace

// The list provider is made here because RecordList uses it unchecked; the three services are made
// on first request.
TDeclareManager::TDeclareManager() : FErrorInfo(NewErrorInfo()), FSBListProvider(std::make_unique<TSBListProvider>()) {}

TDeclareManager::~TDeclareManager() = default;

ComPtr<IGenerateReportData> TDeclareManager::GetGenerateReportData() {
    if (!FGenerateReportData) {
        // Kept in the member only after Init returned 0, so a failed start throws and the next
        // call tries again with a new object.
        ComPtr<IGenerateReportData> service = CreateGenerateReportData();
        if (!service || service->Init() != 0) throw std::runtime_error("创建生成申报数据服务失败！");
        FGenerateReportData = service;
    }
    return FGenerateReportData;
}

ComPtr<IAmendDeclare> TDeclareManager::GetAmendDeclare() {
    if (!FAmendDeclare) {
        ComPtr<IAmendDeclare> service = CreateAmendDeclare();
        if (!service || service->Init() != 0) throw std::runtime_error("创建更正服务失败！");
        FAmendDeclare = service;
    }
    return FAmendDeclare;
}

ComPtr<IDeclareFeedback> TDeclareManager::GetDeclareFeedback() {
    // Made on first request and kept for the manager's lifetime.
    if (!FDeclareFeedback) FDeclareFeedback = MakeCom<TDeclareFeedback>();
    return FDeclareFeedback;
}

int32_t TDeclareManager::Init() {
    return RunMethod<int32_t>(FErrorInfo.get(), "TDeclareManager.Init", -1, [] { return 0; });
}

void TDeclareManager::Final() {
    RunMethod<int32_t>(FErrorInfo.get(), "TDeclareManager.Final", -1, [] { return 0; });
}

bool TDeclareManager::GenerateDeclareData(IDeclareInfo* info, IProgressView* view) {
    // Holds a reference for the whole run, since the two paths below get only the raw pointer.
    ComPtr<IProgressView> progress;
    bool bims = false;
    try {
        if (view)
            progress = ComPtr<IProgressView>(view);
        else
            progress = HostUserInterface()->GetDefaultProgressView();
        if (!progress) progress = SilentProgressView();
        bims = HostSysConfig()->IsBIMSMode();
    } catch (const std::exception& e) {
        // Without the host's interface or configuration nothing can run;
        // logged like a failure of the generation itself.
        try {
            // Logging may throw too; the inner catch keeps that from leaving this method, which
            // then returns false.
            LogError(std::string("[TTaxReportDataGenerator.DoGenerateReportData]") + e.what());
        } catch (...) {
        }
        return false;
    }
    return bims ? DoBIMSGenerateReportData(info, progress.get()) : DoGenerateReportData(info, progress.get());
}

bool TDeclareManager::DoGenerateReportData(IDeclareInfo* info, IProgressView* view) {
    // Exceptions are logged by the frame, not kept in the error record.
    return RunMethod<bool>(nullptr, "TTaxReportDataGenerator.DoGenerateReportData", false, [&] {
        RequireRecord(info);
        auto generator = GetGenerateReportData();
        ComPtr<ITaxNsrList> noIncome;
        ComPtr<IItemList> faulty;
        int32_t result;
        {
            // The block destroys this scope before the next one is made, so the halves follow each
            // other instead of nesting.
            TStageScope stage(view, 0, 50);
            // Clears the text of an earlier run, so an old failure reason does not stay beside a
            // new success.
            info->SetSCXX("");
            result = generator->VerifyReportData(info, view, noIncome, faulty);
        }
        if (result != 0) {
            MarkFailed(info, BuildResultText(info, noIncome.get(), faulty.get()));
            return false;
        }
        {
            TStageScope stage(view, 50, 100);
            result = generator->GenerateReportData(info, view);
        }
        if (result != 0) {
            // The verification passed, so no taxpayer lists are given; the text carries the month
            // and the service's message.
            MarkFailed(info, BuildResultText(info, nullptr, nullptr));
            return false;
        }
        return true;
    });
}

bool TDeclareManager::DoBIMSGenerateReportData(IDeclareInfo* info, IProgressView* view) {
    return RunMethod<bool>(nullptr, "TTaxReportDataGenerator.DoBIMSGenerateReportData", false, [&] {
        RequireRecord(info);
        auto generator = GetGenerateReportData();
        auto service = HostDeclareInfoService();
        bool generated = false;  // a step of this run generated its record
        // By reference, because last below compares addresses; a copied step would never equal the
        // array's last entry.
        for (const TBIMSStep& step : kBIMSSteps) {
            info->SetSBZTMC("");
            info->SetSCXX("");
            // info supplies only the month; the work is done on this category's own record, while
            // failure texts go to info.
            auto record = FindGeneratable(service.get(), info->GetSDYF(), step.bblb);
            if (!record) continue;  // nothing of this category in the month
            // A record generated before and unchanged since stays as it is;
            // only a month with nothing changed is refused (by the last
            // step) as generated already.
            const bool last = &step == &kBIMSSteps[std::size(kBIMSSteps) - 1];
            // With all three generated before, the first two are skipped and the last still
            // reaches the generator. If the first is generated in this run, a last one generated
            // before is skipped too.
            if (record->GetZTZT() == ZtztGenerated && (!last || generated)) continue;
            generated = true;
            // A skipped category opens no stage, so the bar jumps over its share: with only the
            // last one left it starts at 30.
            TStageScope stage(view, step.from, step.to);
            ComPtr<ITaxNsrList> noIncome;
            ComPtr<IItemList> faulty;
            if (generator->VerifyReportData(record.get(), view, noIncome, faulty) != 0) {
                MarkFailed(info, BuildResultText(info, noIncome.get(), faulty.get()));
                return false;
            }
            if (generator->GenerateReportData(record.get(), view) != 0) {
                MarkFailed(info, BuildResultText(info, nullptr, nullptr));
                return false;
            }
        }
        return true;
    });
}

// Collects lines and joins them at the end. Either list may be null or empty, which leaves out its
// section. An entry that itself ends in a line break makes a blank line after it once another
// entry follows.
std::string TDeclareManager::BuildResultText(IDeclareInfo* info, ITaxNsrList* noIncome, IItemList* faulty) {
    std::vector<std::string> lines;
    lines.push_back("生成申报数据的所得月份：" + MonthCaption(info->GetSDYF()));

    std::string message;
    // Reads the member instead of calling the getter, so building a failure text never starts the
    // service.
    if (FGenerateReportData)
        if (auto error = FGenerateReportData->GetErrorInfo()) message = error->GetErrorMsg();
    if (!message.empty()) {
        lines.push_back(kSeparator);
        lines.push_back(message + "\r\n");
    }

    if (noIncome && noIncome->Count() > 0) {
        auto dictionary = CodeDictionary();
        lines.push_back(kSeparator);
        lines.push_back("以下纳税人没有填报收入数据：");
        int32_t n = noIncome->Count();
        for (int32_t i = 0; i < n; ++i) lines.push_back(TaxpayerLine(dictionary.get(), noIncome->Item(i).get()));
        lines.push_back("共" + std::to_string(n) + "个纳税人" + "\r\n");
        lines.push_back(kSeparator);
    }

    if (faulty && faulty->Count() > 0) {
        auto dictionary = CodeDictionary();
        lines.push_back(kSeparator);
        lines.push_back("以下纳税人填报数据有错误：");
        int32_t n = faulty->Count();
        for (int32_t i = 0; i < n; ++i) {
            auto item = faulty->Item(i);
            // A missing item or taxpayer still gets its line, with blank values, so the list shows
            // every faulty entry.
            ComPtr<ITaxNsr> nsr = item ? item->GetTaxNsr() : ComPtr<ITaxNsr>();
            std::string reason;
            if (item)
                if (auto error = item->GetErrorInfo()) reason = error->GetErrorMsg();
            lines.push_back(TaxpayerLine(dictionary.get(), nsr.get()) + " 原因：" + reason);
        }
    }

    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += "\r\n";
        text += lines[i];
    }
    return text;
}

std::string TDeclareManager::GetSuccessText() { return kSuccessText; }

// The public getters differ only in the list they select and the name they pass on to RunMethod,
// so the shared call stands here once.
ComPtr<IDeclareInfoList> TDeclareManager::RecordList(int32_t which, const char* method) {
    return RunMethod<ComPtr<IDeclareInfoList>>(FErrorInfo.get(), method, {},
                                               [&] { return FSBListProvider->GetDeclareInfoList(which); });
}

ComPtr<IDeclareInfoList> TDeclareManager::GetDeclareInfoList2() {
    return RecordList(ListGeneratable, "TDeclareManager.GetDeclareInfoList2");
}
ComPtr<IDeclareInfoList> TDeclareManager::GetDeclareInfoList1() {
    return RecordList(ListAll, "TDeclareManager.GetDeclareInfoList1");
}
ComPtr<IDeclareInfoList> TDeclareManager::GetDeclareInfoList3() {
    return RecordList(ListDeclared, "TDeclareManager.GetDeclareInfoList3");
}
ComPtr<IDeclareInfoList> TDeclareManager::GetDeclareInfoList4() {
    return RecordList(ListEither, "TDeclareManager.GetDeclareInfoList4");
}
ComPtr<IDeclareInfoList> TDeclareManager::GetDeclareInfoList5() {
    return RecordList(ListAwaitingFeedback, "TDeclareManager.GetDeclareInfoList5");
}

bool TDeclareManager::HasDeclare(const std::string& sdyf, const std::string& bblb) {
    return RunMethod<bool>(FErrorInfo.get(), "TDeclareManager.HasDeclare", false, [&] {
        auto all = HostDeclareInfoService()->GetDeclareInfoList(ListEvery);
        // Amendments of one month fall together in the set; a null list leaves it empty and gives
        // false.
        std::set<std::string> months;
        int32_t n = all ? all->Count() : 0;
        for (int32_t i = 0; i < n; ++i) {
            auto info = all->Item(i);
            if (info && info->GetBBLB() == bblb) months.insert(info->GetSDYF());
        }
        return months.count(sdyf) > 0;
    });
}

namespace {

// Must stand before unit: statics of one file are constructed in order and destroyed in reverse,
// so the class object, registered by address, exists before unit and outlives it.
const TBusinessClass<TDeclareManager> declareManagerClass("TDeclareManager");

void InitUnit() { RegisterServiceClass(IDeclareManager::IID, &declareManagerClass); }
void FinalUnit() { UnregisterServiceClass(IDeclareManager::IID); }

const TUnitRegistration unit(InitUnit, FinalUnit);

}  // namespace
}  // namespace taxdecl
