// Names of the system settings the library reads through ISysConfig; the
// host registers each with its default.
#pragma once

namespace taxdecl::setting {

constexpr const char* BIMSMode = "BIMSMode";                  // one record for three categories
constexpr const char* CurMonthSwitch = "CurMonthDeclare";     // the bound month itself may be generated
constexpr const char* CZTFSwitch = "CZTFSwitch";              // unified payment: compare the month's tax
constexpr const char* SegmentSize = "GenSegmentSize";         // row ids per copy statement, at least 1

}  // namespace taxdecl::setting
