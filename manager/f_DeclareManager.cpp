#include "f_DeclareManager.h"

#include "f_Log.h"
#include "f_Registry.h"

namespace taxdecl {

TDeclareManager::TDeclareManager() : FErrorInfo(NewErrorInfo()) {}

namespace {

const TBusinessClass<TDeclareManager> declareManagerClass("TDeclareManager");

void InitUnit() { RegisterServiceClass(IDeclareManager::IID, &declareManagerClass); }
void FinalUnit() { UnregisterServiceClass(IDeclareManager::IID); }

const TUnitRegistration unit(InitUnit, FinalUnit);

}  // namespace
}  // namespace taxdecl
