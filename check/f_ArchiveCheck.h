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
    // A member of a known layout at least this large is parsed in parts of
    // about partBytes on several threads (f_MemberParts.h); the verdict and
    // reasons are the same.
    uint64_t splitFrom = uint64_t{16} << 20;
    size_t partBytes = size_t{1} << 20;
};

// Members read in parts so far in this process: judged from their parts,
// and judged again in one pass (a part failed or something was found).
struct TPartCounts {
    uint64_t fromParts = 0, again = 0;
};
TPartCounts PartCounts();

// Appends to reasons what is wrong with the archive and its members
// (nothing when it passed). The sizes are counted on the bytes actually
// unpacked, not only on what the archive's headers claim.
// facts, when given, receives the report's tax total and period.
void CheckBusinessArchive(const std::string& zipBytes, const TArchiveLimits& limits,
                          std::vector<std::string>& reasons, TDeclarationFacts* facts = nullptr);
// The same for an archive in a file (what a large envelope's ywbw is
// decoded into, so that it is not held in memory).
void CheckBusinessArchiveFile(const std::string& path, const TArchiveLimits& limits,
                              std::vector<std::string>& reasons, TDeclarationFacts* facts = nullptr);

}  // namespace taxdecl::check
