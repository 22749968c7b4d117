/*
 * Recognises annual numbers by their prefix and turns a verdict into a zipped feedback file
 * through PlanFeedback and BuildZip.
 */
#include "authority/f_AnnualBatch.h"

namespace taxdecl::authority {

bool IsAnnualNumber(const std::string& wysbh) { return wysbh.rfind("SB0627_", 0) == 0; }

bool AnnualFeedbackFile(const TVerdict& verdict, const TScriptEntry& script, uint64_t poll, TZipMember& file,
                        std::string& error) {
    TFeedbackPlan plan = PlanFeedback(verdict, script, poll);
    // Just a planned 3 becomes 1, and a result or text the script sets stays.
    if (!script.sfcg && plan.sfcg == 3) {
        plan.sfcg = 1;
        if (!script.fkxx) plan.fkxx = "申报成功。";
    }
    if (!script.debit) plan.debit.reset();
    plan.summary = script.summary.value_or(false);
    file.name = "FK_" + verdict.wysbh + ".zip";
    return BuildZip(FeedbackMembers(verdict, plan), file.bytes, error);
}

}  // namespace taxdecl::authority
