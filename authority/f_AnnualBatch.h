// The annual proxy batch as the authority receives it on 6012: one
// envelope whose body holds one service document per taxpayer, each with
// the taxpayer's annual business file, and its feedback on 6022.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "authority/f_ArchiveCheck.h"
#include "authority/f_DeclarationStore.h"
#include "authority/f_FeedbackDocs.h"
#include "check/f_AnnualBatchCheck.h"

namespace taxdecl::authority {

// The annual category's numbers ("SB0627_...").
bool IsAnnualNumber(const std::string& wysbh);

// The batch's checks are the checker's (check/f_AnnualBatchCheck.h), which
// the host runs too before a batch leaves.
using check::CheckAnnualBatch;
using check::SplitServiceDocuments;
using check::TAnnualBatch;
using check::TAnnualDeclaration;

// "FK_<number>.zip" for an annual declaration: its declaration feedback
// only (an accepted one answers sfcg 1), unless the script adds more.
bool AnnualFeedbackFile(const TVerdict& verdict, const TScriptEntry& script, uint64_t poll, TZipMember& file,
                        std::string& error);

}  // namespace taxdecl::authority
