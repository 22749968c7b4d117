// Version 4 of the schema: what feedback keeps on the declaration records.
#pragma once

#include <string>

namespace taxdecl::host {

std::string SchemaV4Feedback();  // f_SchemaV4Feedback.cpp

}  // namespace taxdecl::host
