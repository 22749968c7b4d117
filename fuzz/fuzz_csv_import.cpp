// An import file: the CSV reader, the column checks of every kind and the
// income-period rule, as `taxdecl import` runs them before any write.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cli/f_CsvTable.h"

using namespace taxdecl::cli;

namespace {

const TImportColumn columns[] = {
    {"NSRID", TColumnKind::Integer}, {"XM", TColumnKind::Text},   {"ZZLX", TColumnKind::Text},
    {"ZZHM", TColumnKind::Text},     {"QSRQ", TColumnKind::Date}, {"ZZRQ", TColumnKind::Date},
    {"SRE", TColumnKind::Amount},    {"SL", TColumnKind::Amount}, {"SFGY", TColumnKind::Flag},
    {"BZ", TColumnKind::Text},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    TImportTable t = ReadImportTable(text, columns);
    if (t.columns.empty()) return 0;
    for (const auto& row : t.rows) {
        if (row.fields.size() != t.columns.size()) std::abort();
        CheckIncomePeriod(t, row, "202611", true);
        CheckIncomePeriod(t, row, "202612", false);
        ParseImportInteger(t.value(row, "NSRID"));
    }
    TImportResult result;
    RefuseImport(t, result);
    return 0;
}
