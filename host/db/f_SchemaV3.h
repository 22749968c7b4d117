// Version 3 of the schema, in parts kept beside the services that own
// them: the dictionaries of the package files (with the designated codes
// and the pre-registration document types), the values of the income
// categories of the report attachment, the taxpayers' registration
// values and the tax reductions.
#pragma once

#include <string>

namespace taxdecl::host {

std::string SchemaV3Dictionaries();  // f_SchemaV3Dict.cpp
std::string SchemaV3Items();         // f_SchemaV3Items.cpp
std::string SchemaV3TaxNsr();        // f_SchemaV3TaxNsr.cpp

}  // namespace taxdecl::host
