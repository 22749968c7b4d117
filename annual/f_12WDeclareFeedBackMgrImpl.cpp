#include "annual/f_12WDeclareFeedBackMgrImpl.h"

#include "frame/f_Log.h"
#include "frame/f_Registry.h"

namespace taxdecl {

T12WDeclareFeedMgr::T12WDeclareFeedMgr() : FErrorInfo(NewErrorInfo()) {}

namespace {

const TBusinessClass<T12WDeclareFeedMgr> annualManagerClass("T12WDeclareFeedMgr");

void InitUnit() { RegisterServiceClass(I12WDeclareFeedMgr::IID, &annualManagerClass); }
void FinalUnit() { UnregisterServiceClass(I12WDeclareFeedMgr::IID); }

const TUnitRegistration unit(InitUnit, FinalUnit);

}  // namespace
}  // namespace taxdecl
