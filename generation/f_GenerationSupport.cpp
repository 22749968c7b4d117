/*
 * Turns a null item manager into an exception, and answers the normal-wages question from the
 * filling mode and the declaration type together.
 */
#include "generation/f_GenerationSupport.h"

#include <utility>

#include "frame/f_DeclareCodes.h"
#include "frame/f_HostAccess.h"

namespace taxdecl::generation {

ComPtr<IItemManager> NeedManager(ComPtr<IItemManager> m) {
    return Required(std::move(m), "报表管理服务未提供所需的明细管理器");
}

bool OnlyNormalWages(IDeclareInfo* info) {
    auto modes = ReportFillModeManager();
    return modes && modes->GetFillModeType() == 1 && info->GetSBLX() == SblxNormal;
}

}  // namespace taxdecl::generation
