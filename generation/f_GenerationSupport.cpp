#include "generation/f_GenerationSupport.h"

#include "frame/f_HostAccess.h"

namespace taxdecl::generation {

ComPtr<IDeclareInfoService> DeclareInfoService() {
    return Required(GlobalAccess()->GetDeclareInfoService(), "申报信息服务不可用");
}

ComPtr<IItemManager> NeedManager(ComPtr<IItemManager> m) {
    return Required(std::move(m), "报表管理服务未提供所需的明细管理器");
}

TCurrentMonthKeeper::TCurrentMonthKeeper(IDeclareInfoService* service, bool keepXzbz)
    : service_(service), sdyf_(service->GetCurSDYF()), keepXzbz_(keepXzbz) {
    if (keepXzbz_) xzbz_ = service->GetCurXZBZ();
}

TCurrentMonthKeeper::~TCurrentMonthKeeper() {
    try {
        service_->SetCurSDYF(sdyf_);
        if (keepXzbz_) service_->SetCurXZBZ(xzbz_);
    } catch (...) {
    }
}

}  // namespace taxdecl::generation
