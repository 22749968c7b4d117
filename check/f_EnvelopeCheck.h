// The check of a declaration envelope as the authority receives it: the
// service document, the request document in its body, the Base64 business
// archive in the request and every business file in that archive.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "check/f_ArchiveCheck.h"

namespace taxdecl::check {

// What feedback later needs from a declaration, read while it is checked.
// Only empty fields are filled, so the first envelope of a batch counts.
struct TDeclarationFacts {
    std::string headWysbh, headNsrsbh;  // the envelope head's jywysbh and nsrsbh entries
    std::string jywysbh;                // the request document's
    std::string declarationType;        // the request document's sblxDm
    std::string taxDue;                 // the report's tax total (TAmount text); empty: none found
    std::string periodStart;            // the report head's skssqq, "yyyy-MM-dd"
    std::string reportCode, version;    // the request document's yzpzzlDm and version
    std::string certificateTax;         // the payment certificate's tax (TAmount text); empty: none
    std::vector<std::string> members;   // the business archive's file names
    // A unified-payment package: the paying unit's serial and the report's
    // rows and their tax to pay per agent serial; empty for a normal one.
    std::string unifiedPayer;
    std::map<std::string, long> unifiedRows;
    std::map<std::string, std::string> unifiedTax;
};

// Reads the envelope stored at path in pieces (it may be hundreds of
// megabytes) and appends what is wrong with it to reasons; nothing is
// appended when it passed. fileName names the envelope in the reasons;
// wysbh is the request head's unique declaration number (several, joined by
// ",", for a batch), which the request document's jywysbh must be one of;
// an empty wysbh (a media package has no request head) asks instead that the
// jywysbh equal the envelope head's entry of that name.
void CheckEnvelopeFile(const std::string& path, const std::string& fileName, const std::string& wysbh,
                       const TArchiveLimits& limits, std::vector<std::string>& reasons,
                       TDeclarationFacts* facts = nullptr);

}  // namespace taxdecl::check
