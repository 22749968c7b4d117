// The income-record rules of a month's verification, per category: the
// members of TGenerateReportData that check the records its item managers
// load (taxpayers without income, faulty records, standard deductions,
// unified payment, communication allowances).
#include "generation/f_GenReportDataImpl.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "frame/f_Convert.h"
#include "frame/f_DeclareCodes.h"
#include "frame/f_ErrorCode.h"
#include "generation/f_GenerationSupport.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Log.h"
#include "frame/f_MessageText.h"
#include "frame/f_SettingKeys.h"

namespace taxdecl {

using generation::NeedManager;

namespace {

// --- texts ---------------------------------------------------------------------
constexpr const char* kLineForeign = "为境外人员，但";
// The amounts in these texts are typed out, so a change to kForeignDeduction, kDomesticDeduction
// or kAllowanceCap has to be made here as well.
constexpr const char* kLineForeignTail = "的减除费用为3500，请修改。";
constexpr const char* kLineDomestic = "为境内人员且非特定行业，但";
constexpr const char* kLineDomesticTail = "的减除费用为4800，请修改。";
constexpr const char* kLineAllowance = "填写的通讯费总和超过上限【570.00】，不允许申报，请修改。";
constexpr const char* kLineBreak = "\r\n";

// Each deduction constant is the amount its group must not carry: exactly 3500 for a foreign
// person, exactly 4800 for a domestic one outside the specific industries. The test is for
// equality, so 3600 passes for both.
constexpr Currency kForeignDeduction = Currency::FromYuan(3500);
constexpr Currency kDomesticDeduction = Currency::FromYuan(4800);
constexpr Currency kAllowanceCap = Currency::FromYuan(570);

// Income items whose communication allowance counts towards the cap.
bool CountsAllowance(const std::string& sdxm) {
    // 0105 and 0106 are absent, so an allowance on such a record is not summed even in region 33.
    static const char* const codes[] = {"0101", "0102", "0103", "0104", "0107", "0108",
                                        "0109", "0110", "0111", "0112", "0113", "0401"};
    for (const char* c : codes)
        if (sdxm == c) return true;
    return false;
}

ComPtr<ITaxNsrManager> TaxNsrs() { return Required(TaxNsrManager(), "创建纳税人管理接口失败！"); }

// The agent's unified-payment flag (KJYWRXX.TYJNBZ, non-zero = on).
bool AgentUnifiedPayment() {
    int64_t v = 0;
    // A value that does not parse as an integer counts as off, the same as 0.
    return ParseIntegerText(HostKjywrInfo()->GetValue("TYJNBZ"), INT64_MIN, INT64_MAX, v) == TParseStatus::Ok &&
           v != 0;
}

// A field of an item as an amount; 0 when it is not a number.
Currency FieldAmount(IItem* item, const std::string& field) {
    auto v = Currency::Parse(item->GetFieldText(field));
    return v ? *v : Currency();
}

// Ends with a comma because callers append the finding's text directly to it.
std::string TaxNsrLabel(ITaxNsr* nsr) {
    std::string zzlxName = CodeDictionary()->GetZZLXName(nsr->GetZZLX());
    return "姓名【" + nsr->GetXM() + "】" + "证照类型【" + zzlxName + "】" + "证照号码【" + nsr->GetZZHM() + "】,";
}

// The break stands between lines only, so a single finding comes back unchanged and an empty list
// gives an empty text.
std::string JoinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += kLineBreak;
        out += lines[i];
    }
    return out;
}

}  // namespace

// Runs the rules from cheap to dependent: taxpayers without income, then each manager's records,
// then the faulty list, the unified payment and the allowance cap. The first rule that fails ends
// the run with its reason recorded, and the later ones are not tried.
int32_t TGenerateReportData::DoVerifyKJSDSBGB(IDeclareInfo* info, IProgressView* view,
                                              ComPtr<ITaxNsrList>& noIncome, ComPtr<IItemList>& faulty) {
    return RunMethod(FErrorInfo.get(), "TGenerateReportData.DoVerifyKJSDSBGB", -1, [&]() -> int32_t {
        // Reset before anything can fail or throw, so a run that stops early does not keep the
        // result of the previous record.
        FVerified = false;
        FRowsLoaded = false;
        auto reports = ReportManagement();
        auto taxNsrs = TaxNsrs();
        auto zcgzManager = NeedManager(reports->GetZCGZManager());
        auto secondManager = NeedManager(reports->GetSecondManager());
        auto qnycManager = NeedManager(reports->GetQNYCManager());
        // The lists belong to the caller and may arrive null or filled by an earlier run. They are
        // created when null and emptied in either case, and on failure they carry the findings
        // back.
        if (!noIncome) noIncome = Required(taxNsrs->NewTaxNsrList(), "创建纳税人列表失败");
        if (!faulty) faulty = Required(zcgzManager->NewItemList(), "创建收入信息列表失败");
        noIncome->Clear();
        faulty->Clear();

        const std::string sdyf = info->GetSDYF();
        auto service = HostDeclareInfoService();
        // LoadItems takes no month and reads the service's current one, so the month is set before
        // any load. The keeper is built before that change and lives until the method ends,
        // covering every load below.
        TCurrentMonthKeeper keep(service.get(), true);
        service->SetCurSDYF(sdyf);
        service->SetCurXZBZ(0);

        // These two lists outlive the manager loop because CheckCZTF totals them afterwards.
        auto zcgzList = Required(zcgzManager->NewItemList(), "创建收入信息列表失败");
        auto qnycList = Required(qnycManager->NewItemList(), "创建收入信息列表失败");
        auto deleteList = Required(qnycManager->NewItemList(), "创建收入信息列表失败");

        // Rule: every employee has income in the month.
        if (zcgzManager->ListNoIncomeTaxNsr(noIncome.get(), true, view, sdyf) != 0) {
            CopyError(zcgzManager->GetErrorInfo().get(), FErrorInfo.get());
            return -1;
        }
        // Both managers work on the same list, which is why it is tested only after the second
        // call and not cleared in between.
        if (secondManager->ListNoIncomeTaxNsr(noIncome.get(), false, view, sdyf) != 0) {
            CopyError(secondManager->GetErrorInfo().get(), FErrorInfo.get());
            return -1;
        }
        if (noIncome->Count() > 0) {
            SetError(FErrorInfo.get(), ErrNoIncomeTaxpayers,
                     FormatMessageText(MsgNoIncomeTaxpayers, {sdyf, zcgzManager->GetName(), secondManager->GetName()}));
            return -1;
        }

        // Region "33": communication allowances per taxpayer. Only the
        // records with an allowance are summed; the taxpayer list gives the
        // order of the findings.
        const bool region33 = [&] {
            // Only the first two characters count, so a code 3301 matches. Without a sync service,
            // or with an empty code, the allowance rule is off.
            auto sync = GlobalAccess()->GetSyncService();
            return sync && sync->GetRegionCode().substr(0, 2) == "33";
        }();
        // Keyed by taxpayer across all managers, since the cap applies to the person and not to
        // the record: 300 under 0101 and 280 under 0103 make 580, which is above 570.
        std::unordered_map<std::string, Currency> allowance;

        const int32_t managers = reports->GetItemManagerCount();
        for (int32_t m = 0; m < managers; ++m) {
            ProcessMessages();
            auto manager = NeedManager(reports->GetItemManager(m));
            const std::string sdxm = manager->GetSDXM();
            // The items of other codes go to a list of their own per
            // manager, so that each manager's checks see its own items
            // exactly once.
            ComPtr<IItemList> target = sdxm == "0101"   ? zcgzList
                                       : sdxm == "0103" ? qnycList
                                                        : Required(manager->NewItemList(), "创建收入信息列表失败");
            // Faulty records do not stop the loop. They gather in one list over all managers and
            // are tested after it, unless a deduction finding returns first.
            if (manager->LoadItems(target.get(), true, faulty.get(), view, 0, 0) != 0) {
                CopyError(manager->GetErrorInfo().get(), FErrorInfo.get());
                return -1;
            }
            const int32_t count = target->Count();
            // One manager with rows is enough, and later managers without rows do not take the
            // flag back.
            if (count > 0 && service->GetCBBZ() == CbbzInForce) FRowsLoaded = true;

            // The rules of the manager's code, in one pass over its items:
            // annual-bonus records without an amount are deleted; foreign
            // persons must not carry the domestic deduction and vice versa
            // (specific industries excepted).
            const bool bonus = sdxm == "0103", deductions = sdxm == "0108";
            // Rules can overlap: in region 33 a 0103 or 0108 record goes through the allowance sum
            // as well as its own rule.
            const bool allowances = region33 && CountsAllowance(sdxm);
            std::vector<std::string> lines;
            if (bonus || deductions || allowances) {
                for (int32_t i = 0; i < count; ++i) {
                    auto item = target->Item(i);
                    // Zero and negative amounts both qualify. They are only collected here, so the
                    // list being walked does not change under the index, and one SaveItems call
                    // removes them after the pass.
                    if (bonus && item->GetAmount() <= Currency()) deleteList->Add(item.get());
                    if (allowances) {
                        // A record of an unknown taxpayer is in the faulty
                        // list and stops the verification before the cap is
                        // tested.
                        const Currency v = FieldAmount(item.get(), "QTTXF");
                        // A new taxpayer starts from zero. Negative allowances are left out, so
                        // they cannot offset others: 600 and -50 count as 600.
                        if (v > Currency()) allowance[item->GetNSRID()] += v;
                    }
                    if (deductions) {
                        // A record without a taxpayer cannot be judged foreign or domestic and is
                        // passed over by this rule.
                        if (auto nsr = item->GetTaxNsr()) {
                            const Currency jcfy = item->GetJCFY();
                            if (nsr->IsForeign() && jcfy == kForeignDeduction)
                                lines.push_back(TaxNsrLabel(nsr.get()) + kLineForeign + manager->GetName() +
                                                kLineForeignTail);
                            else if (!nsr->IsForeign() && nsr->GetTDHYBZ() == 0 && jcfy == kDomesticDeduction)
                                lines.push_back(TaxNsrLabel(nsr.get()) + kLineDomestic + manager->GetName() +
                                                kLineDomesticTail);
                        }
                        ProcessMessages();
                    }
                }
            }
            if (bonus && deleteList->Count() > 0 && manager->SaveItems(deleteList.get(), "SAVETYPE=DELETE;", view) != 0) {
                CopyError(manager->GetErrorInfo().get(), FErrorInfo.get());
                return -1;
            }
            // All deduction findings of one manager are reported in one message, but the managers
            // after it are not loaded any more.
            if (!lines.empty()) {
                SetError(FErrorInfo.get(), ErrCodeException, JoinLines(lines));
                return -1;
            }
        }

        // Has to come before the totals and the cap test below, which rely on every loaded record
        // being accepted.
        if (faulty->Count() > 0) {
            SetError(FErrorInfo.get(), ErrIncomeMismatch,
                     FormatMessageText(MsgIncomeMismatch, {sdyf, zcgzManager->GetName(), secondManager->GetName()}));
            return -1;
        }

        // CheckCZTF records its own reason, so nothing is added here.
        if (CheckCZTF(sdyf, zcgzList.get(), qnycList.get(), service->GetCBBZ()) != 0) return -1;

        // Looks at the sums first so that the full taxpayer list is read only when someone is
        // over. Exactly 570.00 passes; 570.01 does not.
        bool overCap = false;
        for (const auto& [nsrid, sum] : allowance) overCap = overCap || sum > kAllowanceCap;
        if (overCap) {
            auto allTaxNsr = Required(taxNsrs->GetAllTaxNsr(), "读取纳税人列表失败");
            std::vector<std::string> lines;
            const int32_t n = allTaxNsr->Count();
            for (int32_t i = 0; i < n; ++i) {
                auto nsr = allTaxNsr->Item(i);
                auto at = allowance.find(nsr->GetNSRID());
                if (at == allowance.end()) continue;
                if (at->second > kAllowanceCap) lines.push_back(TaxNsrLabel(nsr.get()) + kLineAllowance);
                // A taxpayer listed twice is reported once.
                allowance.erase(at);
            }
            if (!lines.empty()) {
                SetError(FErrorInfo.get(), ErrCodeException, JoinLines(lines));
                return -1;
            }
        }

        // Reached only when every rule above has passed.
        FVerified = true;
        return 0;
    });
}

// Compares the tax withheld in the two loaded lists with the unified-payment tax of the same
// month, so both lists must be completely loaded before the call.
int32_t TGenerateReportData::CheckCZTF(const std::string& sdyf, IItemList* zcgzList, IItemList* qnycList,
                                       int32_t cbbz) {
    return RunMethod(FErrorInfo.get(), "TGenerateReportData.CheckCZTF", -1, [&]() -> int32_t {
        auto cztf = Required(ReportManagement()->GetCZTFManager(), "报表管理服务未提供财政统发管理器");
        Currency unified = cztf->GetCurMonthYNSE(sdyf, cbbz);
        // For an agent without unified payment the check passes whatever the amounts are.
        if (!AgentUnifiedPayment()) return 0;
        // With the switch on, a positive YNSE ends the check with success; otherwise the YKJSE sum
        // takes its place in the comparison below.
        if (HostSysConfig()->GetBoolean(setting::CZTFSwitch, false)) {
            if (unified > Currency()) return 0;
            unified = cztf->GetCurMonthYKJSE(sdyf, cbbz);
        }
        // Equality passes: 1200 in wages and 300 in bonuses cover a unified tax of 1500.00, but
        // not 1500.01.
        if (zcgzList->GetTotalYKJSE() + qnycList->GetTotalYKJSE() < unified) {
            SetError(FErrorInfo.get(), ErrCztfTaxExceeds, FormatMessageText(MsgCztfTaxExceeds, {sdyf}));
            return -1;
        }
        return 0;
    });
}

// Has no method frame of its own: the exceptions Required throws are left to the frames of
// DoVerifyXSG and DoVerifyTDHY, so call it only from inside such a frame.
int32_t TGenerateReportData::VerifyCategoryItems(IDeclareInfo* info, IProgressView* view,
                                                 ComPtr<ITaxNsrList>& noIncome, ComPtr<IItemList>& faulty,
                                                 bool tdhy) {
    auto reports = ReportManagement();
    auto manager = NeedManager(tdhy ? reports->GetTDHYManager() : reports->GetXSGManager());
    if (!faulty) faulty = Required(manager->NewItemList(), "创建收入信息列表失败");
    // No income rule applies to these categories; the list is created and emptied so the caller
    // gets a valid, empty one.
    if (!noIncome) noIncome = Required(TaxNsrs()->NewTaxNsrList(), "创建纳税人列表失败");
    faulty->Clear();
    noIncome->Clear();

    const std::string sdyf = info->GetSDYF();
    // The manager loads the service's current income month: make it the
    // record's for the load.
    auto service = HostDeclareInfoService();
    // Unlike DoVerifyKJSDSBGB, this changes the month alone and leaves XZBZ as the service has it.
    TCurrentMonthKeeper keep(service.get());
    service->SetCurSDYF(sdyf);

    auto items = Required(manager->NewItemList(), "创建收入信息列表失败");
    if (manager->LoadItems(items.get(), true, faulty.get(), view, 0, 0) != 0) {
        CopyError(manager->GetErrorInfo().get(), FErrorInfo.get());
        return -1;
    }
    if (faulty->Count() > 0) {
        SetError(FErrorInfo.get(), ErrIncomeMismatchSingle,
                 FormatMessageText(MsgIncomeMismatchSingle, {sdyf, manager->GetName()}));
        return -1;
    }
    // For the XSG category the load serves only to find faulty records; the deduction rule below
    // is for TDHY items.
    if (!tdhy) return 0;

    std::vector<std::string> lines;
    const int32_t count = items->Count();
    for (int32_t i = 0; i < count; ++i) {
        auto item = items->Item(i);
        auto nsr = item->GetTaxNsr();
        // Only the foreign side is tested here, with no counterpart for 4800 as in the 0108 rule.
        // The deduction is read as field text, and one that is not a number becomes 0 and so
        // raises no finding.
        if (nsr && nsr->IsForeign() && FieldAmount(item.get(), "YPJFYKCBZ") == kForeignDeduction)
            lines.push_back(TaxNsrLabel(nsr.get()) + kLineForeign + manager->GetName() + kLineForeignTail);
        ProcessMessages();
    }
    // Tested after the whole pass, so the user sees all affected taxpayers at once.
    if (!lines.empty()) {
        SetError(FErrorInfo.get(), ErrCodeException, JoinLines(lines));
        return -1;
    }
    return 0;
}

int32_t TGenerateReportData::DoVerifyXSG(IDeclareInfo* info, IProgressView* view, ComPtr<ITaxNsrList>& noIncome,
                                         ComPtr<IItemList>& faulty) {
    // The frame turns an exception from the shared body into a recorded error and -1.
    return RunMethod(FErrorInfo.get(), "TGenerateReportData.DoVerifyXSG", -1,
                     [&] { return VerifyCategoryItems(info, view, noIncome, faulty, false); });
}

int32_t TGenerateReportData::DoVerifyTDHY(IDeclareInfo* info, IProgressView* view, ComPtr<ITaxNsrList>& noIncome,
                                          ComPtr<IItemList>& faulty) {
    return RunMethod(FErrorInfo.get(), "TGenerateReportData.DoVerifyTDHY", -1,
                     [&] { return VerifyCategoryItems(info, view, noIncome, faulty, true); });
}

}  // namespace taxdecl
