// The check of an annual proxy batch as the authority receives it on its
// declaring transaction: one envelope whose body holds one service document
// per taxpayer, each with the taxpayer's annual business file.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "check/f_ArchiveCheck.h"

namespace taxdecl::check {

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
// number and its list of numbers (in order, each once). With
// limits.memberLines, a reason about a business file names its line there.
void CheckAnnualBatch(const std::string& path, const std::string& fileName, const std::string& sbpch,
                      const std::vector<std::string>& numbers, const TArchiveLimits& limits, TAnnualBatch& batch);

// The body of an envelope cut into the documents it holds, at each
// top-level "</service>" (CDATA sections and comments are passed over);
// false when text other than blanks is left over.
bool SplitServiceDocuments(const std::string& body, std::vector<std::string>& documents);

// A batch request as the host is about to send it: envelopes (file name,
// path) as the request carries them, sbpch the batch number, wysbh the
// numbers joined by ",". Appends everything the authority would refuse one
// of its taxpayers for: the batch's own reasons, a number without its
// document, and each taxpayer's reasons after "纳税人申报[<number>]：".
void CheckAnnualBatchPackage(const std::vector<std::pair<std::string, std::string>>& envelopes,
                             const std::string& sbpch, const std::string& wysbh, const TArchiveLimits& limits,
                             std::vector<std::string>& reasons);

}  // namespace taxdecl::check
