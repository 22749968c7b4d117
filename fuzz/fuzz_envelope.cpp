// A declaration envelope as the authority receives it: the service
// document, its request document, the Base64 archive and the business
// files inside, checked in one streaming pass.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "authority/f_EnvelopeCheck.h"
#include "fuzz/f_FuzzSupport.h"

using namespace taxdecl::authority;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::TInputFile file(data, size);
    TArchiveLimits limits;
    limits.maxMembers = 64;
    limits.maxTotalBytes = 64u << 20;
    limits.maxMemberBytes = 16u << 20;
    std::vector<std::string> reasons;
    TDeclarationFacts facts;
    CheckEnvelopeFile(file.Path(), "fuzz.xml", "", limits, reasons, &facts);
    CheckEnvelopeFile(file.Path(), "fuzz.xml", "WYSBH0001", limits, reasons, nullptr);
    return 0;
}
