// The whole check of a declaration's envelopes as the authority makes it
// on a received declaration (envelope, request, archive, members, category),
// for the host to run on a package before it leaves.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "check/f_ArchiveCheck.h"

namespace taxdecl::check {

// The value of name in a request's parameters ("A=1;B=2"); empty when it
// has none.
std::string ParameterOf(const std::string& params, const std::string& name);
// The items of a ","-separated list (numbers of a batch), empty ones kept.
std::vector<std::string> SplitCommaList(const std::string& text);

// envelopes: (file name, path) of each envelope of one declaration.
// wysbh: the declaration's unique number (empty for a media package: the
// request document's own number counts). category: the report category
// (BBLB); empty takes the number's first "_" field. Appends what the
// authority would refuse the declaration for; nothing when it passes.
void CheckDeclarationPackage(const std::vector<std::pair<std::string, std::string>>& envelopes,
                             const std::string& wysbh, const std::string& category, const TArchiveLimits& limits,
                             std::vector<std::string>& reasons);

// The reasons as one text for the user: at most limit of them, one a line,
// then how many more there are.
std::string JoinReasons(const std::vector<std::string>& reasons, size_t limit = 20);

}  // namespace taxdecl::check
