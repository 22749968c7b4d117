// The scripts of the numbered schema steps, one source file per step (a
// large step in parts, each beside the services that own its tables).
// f_Schema.cpp puts them in order and runs them; a released step never
// changes.
#pragma once

#include <string>

namespace taxdecl::host {

// Version 1: declaration records, report and detail tables, taxpayers
// (f_SchemaV1Reports.cpp); agents, settings, dictionaries, void requests,
// the cloud change log and the outbox (f_SchemaV1Host.cpp).
std::string SchemaV1Reports();
std::string SchemaV1DetailTable(const std::string& name);
std::string SchemaV1Host();

// Version 2 (f_SchemaV2.cpp).
std::string SchemaV2();

// Version 3: the dictionaries of the package files with the designated
// codes and the pre-registration document types (f_SchemaV3Dict.cpp), the
// values of the income categories of the report attachment
// (f_SchemaV3Items.cpp), the taxpayers' registration values and the tax
// reductions (f_SchemaV3TaxNsr.cpp).
std::string SchemaV3Dictionaries();
std::string SchemaV3Items();
std::string SchemaV3TaxNsr();

// Version 4: what feedback keeps on the declaration records
// (f_SchemaV4Feedback.cpp).
std::string SchemaV4Feedback();

}  // namespace taxdecl::host
