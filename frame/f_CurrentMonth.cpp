/*
 * Reads the service's month at construction and writes it back at destruction.
 */
#include "frame/f_CurrentMonth.h"

namespace taxdecl {

TCurrentMonthKeeper::TCurrentMonthKeeper(IDeclareInfoService* service, bool keepXzbz)
    : service_(service), keepXzbz_(keepXzbz) {
    if (!service_) return;
    sdyf_ = service_->GetCurSDYF();
    if (keepXzbz_) xzbz_ = service_->GetCurXZBZ();
}

TCurrentMonthKeeper::~TCurrentMonthKeeper() {
    if (!service_) return;
    // An exception leaving a destructor would end the program, so none gets out.
    try {
        service_->SetCurSDYF(sdyf_);
        if (keepXzbz_) service_->SetCurXZBZ(xzbz_);
    } catch (...) {
    }
}

}  // namespace taxdecl
