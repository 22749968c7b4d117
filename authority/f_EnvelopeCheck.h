// The check of a declaration envelope as the authority receives it: the
// service document, the request document in its body, the Base64 business
// archive in the request and every business file in that archive.
#pragma once

#include <string>
#include <vector>

#include "authority/f_ArchiveCheck.h"

namespace taxdecl::authority {

// Reads the envelope stored at path in pieces (it may be hundreds of
// megabytes) and appends what is wrong with it to reasons; nothing is
// appended when it passed. fileName names the envelope in the reasons;
// wysbh is the request head's unique declaration number (several, joined by
// ",", for a batch), which the request document's jywysbh must be one of.
void CheckEnvelopeFile(const std::string& path, const std::string& fileName, const std::string& wysbh,
                       const TArchiveLimits& limits, std::vector<std::string>& reasons);

}  // namespace taxdecl::authority
