// Currency::Parse: any text either fails or gives a value whose own texts
// parse back to it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "frame/f_Types.h"

using taxdecl::Currency;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto v = Currency::Parse(text);
    if (!v) return 0;
    auto exact = Currency::Parse(v->ToFixed(4));
    auto shortest = Currency::Parse(v->ToShort());
    if (!exact || *exact != *v || !shortest || *shortest != *v) std::abort();
    v->ToFixed(2);
    v->ToFixed(0);
    return 0;
}
