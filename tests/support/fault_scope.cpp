/*
 * Takes each service from the host, wraps it together with a plan owned by the scope and hands the
 * wrapper back to the host until the destructor restores what was taken.
 */
#include "tests/support/fault_scope.h"

namespace taxdecl::test {

TFaultScope::TFaultScope(host::THost& host) : host_(host) {
    auto global = host.Global();
    realDB_ = host.DB();
    realBase_ = global->GetBaseFuncs();
    realNet_ = global->GetNetManager();
    realCA_ = global->GetCAManager();
    realRecords_ = global->GetDeclareInfoService();
    host.ReplaceDB(host::MakeFaultDB(realDB_, &db));
    host.ReplaceBaseFuncs(host::MakeFaultBaseFuncs(realBase_, &base));
    host.ReplaceNetManager(host::MakeFaultNetManager(realNet_, &net));
    host.ReplaceCAManager(host::MakeFaultCAManager(realCA_, &net));
    host.ReplaceDeclareInfoService(host::MakeFaultDeclareInfoService(realRecords_, &records));
}

// The wrappers were given pointers to the plan members, so they leave the host here, before those
// members are destroyed.
TFaultScope::~TFaultScope() {
    host_.ReplaceDB(realDB_);
    host_.ReplaceBaseFuncs(realBase_);
    host_.ReplaceNetManager(realNet_);
    host_.ReplaceCAManager(realCA_);
    host_.ReplaceDeclareInfoService(realRecords_);
}

}  // namespace taxdecl::test
