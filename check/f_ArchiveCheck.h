// The check of a declaration's business archive (the zip carried in the
// request's ywbw), read from memory and never unpacked to disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace taxdecl::check {

struct TDeclarationFacts;

struct TArchiveLimits {
    uint64_t maxMembers = 2000;
    uint64_t maxTotalBytes = 2ull << 30;   // all members unpacked
    uint64_t maxMemberBytes = 1ull << 30;  // one member unpacked
    // Reasons about a member's content name the line they were found at
    // ("业务报文[F]第N行：..."): the host's messages. The authority's reasons
    // keep their form.
    bool memberLines = false;
};

// Appends to reasons what is wrong with the archive and its members
// (nothing when it passed). The sizes are counted on the bytes actually
// unpacked, not only on what the archive's headers claim.
// facts, when given, receives the report's tax total and period.
void CheckBusinessArchive(const std::string& zipBytes, const TArchiveLimits& limits,
                          std::vector<std::string>& reasons, TDeclarationFacts* facts = nullptr);

}  // namespace taxdecl::check
