// The scripts of the numbered schema steps, one source file per step (a
// large step in parts, each beside the services that own its tables).
// f_Schema.cpp puts them in order and runs them; a released step never
// changes.
#pragma once

#include <string>

#include "frame/f_DBIntf.h"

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

// Version 5: the annual self-declaration's tables and dictionaries
// (host/annual/f_12WSchema.cpp).
std::string Schema12W();

// Version 6: the columns of the restricted-share and specific-industry
// report files and their income items (f_SchemaV6Categories.cpp).
std::string SchemaV6Categories();

// Version 7: the amendment's backup tables, and AUTOINCREMENT keys on the
// tables they back up (f_SchemaV7Amend.cpp). It rebuilds tables from their
// stored definitions, so it runs as code on the database rather than as a
// script; false with the reason in why.
bool SchemaV7Amend(IDBMechanism* db, std::string& why);

// Version 8: the in-flight marker of a record being declared
// (f_SchemaV8InFlight.cpp).
std::string SchemaV8InFlight();

// Version 9: voided records beside the record that replaces them, and the
// agent's voiding indicator (f_SchemaV9Void.cpp). It rebuilds SBZB with its
// rows, so it runs as code; false with the reason in why.
bool SchemaV9Void(IDBMechanism* db, std::string& why);

}  // namespace taxdecl::host
