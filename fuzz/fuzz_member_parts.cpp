// A business file checked in parts and in one pass: the same reasons and
// the same facts, or the target stops. The first byte picks the file's
// name and the parts' size; the rest is the file.
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "check/f_ArchiveCheck.h"
#include "check/f_EnvelopeCheck.h"

using namespace taxdecl::check;

namespace {

// The file packed alone in a zip, as bytes.
std::string zipOf(const std::string& name, const uint8_t* data, size_t size) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* archive = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* z = archive ? zip_open_from_source(archive, ZIP_TRUNCATE, &error) : nullptr;
    if (z == nullptr) std::abort();
    // zip_close releases the handle's hold on the source, so one more reference is taken here.
    // Without it the finished zip would be gone before it is read back below; zip_source_free
    // drops this last reference.
    zip_source_keep(archive);
    // The final 0 leaves ownership of the input with the caller. libzip reads it only while
    // zip_close writes the archive, so data must stay valid until then.
    zip_source_t* file = zip_source_buffer_create(data, size, 0, &error);
    if (file == nullptr || zip_file_add(z, name.c_str(), file, ZIP_FL_OVERWRITE) < 0) std::abort();
    if (zip_close(z) != 0) std::abort();
    std::string bytes;
    if (zip_source_open(archive) != 0) std::abort();
    char buffer[65536];
    for (zip_int64_t n; (n = zip_source_read(archive, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<size_t>(n));
    zip_source_close(archive);
    zip_source_free(archive);
    zip_error_fini(&error);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte is read as the selector, so an empty input has nothing to test.
    if (size < 1 || size > (1u << 20)) return 0;
    static const char* const names[] = {"TaxMLBd_BDA0610135.xml", "TaxMLBd_kjbgbfjxxcj_v1.0.xml",
                                        "TaxMLBd_zrrxxdjbkjcj_v1.0.xml", "TaxMLBd_BDA0619908.xml"};
    const std::string name = names[data[0] % 4];
    // The low two bits pick the name and the upper six the part size, from 1 to 2048 bytes. A
    // first byte of 45 gives 45 % 4 = 1, the second name, and 45 >> 2 = 11, so parts of 2048
    // bytes.
    const size_t partBytes = size_t{1} << ((data[0] >> 2) % 12);
    const std::string zip = zipOf(name, data + 1, size - 1);
    TArchiveLimits whole, parts;
    whole.memberLines = parts.memberLines = true;
    // Apart from splitFrom and partBytes both limit sets are equal, so a difference in the results
    // comes from the splitting.
    whole.splitFrom = UINT64_MAX;
    parts.splitFrom = 0;
    parts.partBytes = partBytes;
    std::vector<std::string> wholeReasons, partReasons;
    TDeclarationFacts wholeFacts, partFacts;
    CheckBusinessArchive(zip, whole, wholeReasons, &wholeFacts);
    CheckBusinessArchive(zip, parts, partReasons, &partFacts);
    // The reasons are compared as sequences: the same texts in another order also count as a
    // difference.
    if (wholeReasons != partReasons || wholeFacts.taxDue != partFacts.taxDue ||
        wholeFacts.periodStart != partFacts.periodStart || wholeFacts.unifiedPayer != partFacts.unifiedPayer ||
        wholeFacts.unifiedRows != partFacts.unifiedRows || wholeFacts.unifiedTax != partFacts.unifiedTax) {
        std::fprintf(stderr, "parts of %zu differ from one pass:\n", partBytes);
        for (const auto& r : wholeReasons) std::fprintf(stderr, "  whole: %s\n", r.c_str());
        for (const auto& r : partReasons) std::fprintf(stderr, "  parts: %s\n", r.c_str());
        std::abort();
    }
    return 0;
}
