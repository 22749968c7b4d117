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

namespace taxdecl::authority {

// The annual category's numbers ("SB0627_...").
bool IsAnnualNumber(const std::string& wysbh);

// What one taxpayer of a batch brought.
struct TAnnualDeclaration {
    std::vector<std::string> reasons;  // empty: accepted
    std::string document;              // the taxpayer's service document as it came
    std::string year;                  // the business file's sdnf
    int declarationType = 0;           // the request's sblxDm
};

struct TAnnualBatch {
    // What is wrong with the batch as a whole; every taxpayer of it is
    // refused with these.
    std::vector<std::string> reasons;
    std::map<std::string, TAnnualDeclaration> declarations;  // by number
};

// Checks the envelope stored at path against the request head's batch
// number and its list of numbers (in order, each once).
void CheckAnnualBatch(const std::string& path, const std::string& fileName, const std::string& sbpch,
                      const std::vector<std::string>& numbers, const TArchiveLimits& limits, TAnnualBatch& batch);

// The body of an envelope cut into the documents it holds, at each
// top-level "</service>" (CDATA sections and comments are passed over);
// false when text other than blanks is left over.
bool SplitServiceDocuments(const std::string& body, std::vector<std::string>& documents);

// "FK_<number>.zip" for an annual declaration: its declaration feedback
// only (an accepted one answers sfcg 1), unless the script adds more.
bool AnnualFeedbackFile(const TVerdict& verdict, const TScriptEntry& script, uint64_t poll, TZipMember& file,
                        std::string& error);

}  // namespace taxdecl::authority
