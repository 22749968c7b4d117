/*
 * Chooses where a record list comes from: outside BIMS mode the host service's answer is passed
 * through, in BIMS mode the list is put together here. BuildMergedList first clones the
 * withholding-report records and then adds the month's other records onto those clones. Filter
 * cuts lists 2 to 5 out of the merged list, so the tests see the summed values. The sums are
 * written to clones, not to the records the service handed out, and every request merges anew.
 */
#include "manager/f_SBList.h"

#include <stdexcept>

#include "frame/f_DeclareCodes.h"
#include "frame/f_HostAccess.h"

namespace taxdecl {
namespace {

// Adds the values of a restricted-share or specific-industry record to its
// month's aggregate.
void MergeInto(IDeclareInfo* target, IDeclareInfo* source) {
    // Summary lines move over only when both records have a list for them; the sums below are made
    // either way.
    if (auto from = source->GetHZInfos()) {
        auto to = target->GetHZInfos();
        if (to) {
            int32_t n = from->Count();
            for (int32_t i = 0; i < n; ++i)
                if (auto line = from->Item(i)) to->Add(line.get());
        }
    }
    // Each setter adds to what the target already holds, so a source must be merged once only; a
    // second merge would count its values twice.
    target->SetYKKJE(target->GetYKKJE() + source->GetYKKJE());
    target->SetYKJE(target->GetYKJE() + source->GetYKJE());
    target->SetZFSRE(target->GetZFSRE() + source->GetZFSRE());
    target->SetWJSE(target->GetWJSE() + source->GetWJSE());
    target->SetNSRC(target->GetNSRC() + source->GetNSRC());
}

}  // namespace

ComPtr<IDeclareInfo> TDeclareInfoList::Item(int32_t index) {
    if (index < 0 || index >= Count()) return {};
    return FItems[static_cast<size_t>(index)];
}

int32_t TDeclareInfoList::IndexOfWYSBH(const std::string& wysbh) {
    // Empty places are skipped, and with duplicates the first match wins.
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i] && FItems[i]->GetWYSBH() == wysbh) return static_cast<int32_t>(i);
    return -1;
}

ComPtr<IDeclareInfoList> TSBListProvider::GetDeclareInfoList(int32_t which) {
    if (which < ListAll || which > ListAwaitingFeedback) return {};
    auto service = HostDeclareInfoService();
    if (!HostSysConfig()->IsBIMSMode()) return service->GetDeclareInfoList(which);
    auto merged = BuildMergedList(service.get());
    // Must return before Filter, which has no case for ListAll and would let no record pass.
    if (which == ListAll) return merged;
    return Filter(service.get(), merged.get(), which);
}

ComPtr<TDeclareInfoList> TSBListProvider::BuildMergedList(IDeclareInfoService* service) {
    auto merged = MakeCom<TDeclareInfoList>();
    auto all = service->GetDeclareInfoList(ListAll);
    if (!all) return merged;
    int32_t n = all->Count();
    // All clones must exist before the second pass starts, because a record to be merged may stand
    // ahead of its month's report in the service's list.
    for (int32_t i = 0; i < n; ++i) {
        auto info = all->Item(i);
        if (!info || info->GetBBLB() != BblbKJBGB) continue;
        auto copy = info->Clone();
        if (!copy) throw std::runtime_error("复制申报信息失败！");
        merged->Add(copy);
    }
    // Rows of a voided declaration stay listed as history but take no part
    // in the aggregates: neither their values nor a voided aggregate that
    // shares the current record's amendment count.
    for (int32_t i = 0; i < n; ++i) {
        auto info = all->Item(i);
        if (!info || info->GetSBBZ() == SbbzVoided) continue;
        std::string bblb = info->GetBBLB();
        if (bblb != BblbXSG && bblb != BblbTDHY) continue;
        std::string sdyf = info->GetSDYF();
        ComPtr<IDeclareInfo> target;
        // Say a month has clones with amendment counts 0 and 1. A record with count 0 stops at the
        // first; one with count 2 finds no equal and ends on the second.
        for (int32_t k = 0; k < merged->Count(); ++k) {
            auto copy = merged->Item(k);
            if (copy->GetSDYF() != sdyf || copy->GetSBBZ() == SbbzVoided) continue;
            target = copy;  // the month's last aggregate, unless one of the same amendment count comes
            if (copy->GetXZCS() == info->GetXZCS()) break;
        }
        if (target) MergeInto(target.get(), info.get());
    }
    return merged;
}

ComPtr<TDeclareInfoList> TSBListProvider::Filter(IDeclareInfoService* service, IDeclareInfoList* list,
                                                 int32_t which) {
    auto out = MakeCom<TDeclareInfoList>();
    int32_t n = list ? list->Count() : 0;
    for (int32_t i = 0; i < n; ++i) {
        auto info = list->Item(i);
        if (!info) continue;
        bool pass = false;
        switch (which) {
            case ListGeneratable: pass = service->RecordTest1(info.get()); break;
            case ListDeclared: pass = service->RecordTest2(info.get()); break;
            case ListEither: pass = service->RecordTest1(info.get()) || service->RecordTest2(info.get()); break;
            case ListAwaitingFeedback: pass = info->IsAwaitingFeedback(); break;
            default: break;
        }
        if (pass) out->Add(info);
    }
    return out;
}

}  // namespace taxdecl
