// The envelope check lives in the checker library, shared with the host
// (check/f_EnvelopeCheck.h); the authority names it as its own.
#pragma once

#include "authority/f_ArchiveCheck.h"
#include "check/f_EnvelopeCheck.h"

namespace taxdecl::authority {

using check::CheckEnvelopeFile;

// The facts the authority keeps of a declaration are those the checker
// reads; a type of its own so that the store can name it ahead.
struct TDeclarationFacts : check::TDeclarationFacts {};

}  // namespace taxdecl::authority
