// The names of the annual tables. Their schema step, Schema12W
// (f_SchemaSteps.h), makes the annual report table GRSDS12WSBB and its item
// table GRSDS12WSBMXB (no amendment count: that is the backup tables'
// column, made by Prepare), the dictionaries of positions, occupations and
// the thirteen annual items, the designated code of each item, and the
// annual item of every monthly income item.
#pragma once

namespace taxdecl::host {

inline constexpr const char* k12WReportTable = "GRSDS12WSBB";
inline constexpr const char* k12WItemTable = "GRSDS12WSBMXB";
inline constexpr const char* k12WReportBackup = "GRSDS12WSBB_BAK";
inline constexpr const char* k12WItemBackup = "GRSDS12WSBMXB_BAK";

}  // namespace taxdecl::host
