// What the units of the generation service share: the host services a
// step cannot do without (a missing one throws, and the step's method
// frame records it) and the report-filling mode.
#pragma once

#include "frame/f_CurrentMonth.h"
#include "frame/f_DeclareInfoIntf.h"
#include "frame/f_HostAccess.h"
#include "frame/f_Interface.h"
#include "frame/f_ReportIntf.h"

namespace taxdecl::generation {

// The item manager the report management service gave for a role.
ComPtr<IItemManager> NeedManager(ComPtr<IItemManager> m);
// Filling mode type 1 (the host's report-filling mode manager; 0 without
// it): a normal declaration carries normal wages only.
bool OnlyNormalWages(IDeclareInfo* info);

}  // namespace taxdecl::generation
