// Version 3 of the schema, in parts kept beside the services that own
// them: the dictionaries of the package files (with the designated codes
// and the pre-registration document types), the values of the income
// categories of the report attachment, the taxpayers' registration
// values and the tax reductions, and what declaring keeps (media, outbox).
#pragma once

#include <string>

namespace taxdecl::host {

std::string SchemaV3Dictionaries();  // f_SchemaV3Dict.cpp
std::string SchemaV3Items();         // f_SchemaV3Items.cpp
std::string SchemaV3TaxNsr();        // f_SchemaV3TaxNsr.cpp
std::string SchemaV3Declare();       // f_SchemaV3Declare.cpp

}  // namespace taxdecl::host
