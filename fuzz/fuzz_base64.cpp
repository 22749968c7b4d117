// Base64 of the envelopes: whatever decodes encodes back to a text that
// decodes to the same bytes, and any bytes survive a round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/net/f_Base64.h"

using namespace taxdecl::host;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string bytes;
    if (Base64Decode(input, bytes)) {
        std::string again;
        if (!Base64Decode(Base64Encode(bytes), again) || again != bytes) std::abort();
    }
    std::string back;
    if (!Base64Decode(Base64Encode(input), back) || back != input) std::abort();
    return 0;
}
