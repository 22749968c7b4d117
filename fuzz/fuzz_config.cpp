// The library's configuration files: GenReportDataConfig and
// AmendDeclareConfig read from any text, and every entry walked.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "config/f_AmendDeclareConfig.h"
#include "config/f_GenReportDataConfig.h"

using namespace taxdecl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        if (auto gen = ParseGenReportDatas(text)) {
            for (int32_t i = 0; i < gen->Count(); ++i) {
                auto entry = gen->GetGenReportData(i);
                entry->GetTABLE();
                entry->GetSBTABLE();
                entry->GetDISPLAY();
                for (int32_t f = 0; f < entry->Count(); ++f) {
                    auto field = entry->GetGenReportDataField(f);
                    field->GetNAME();
                    field->GetTOFIELD();
                }
            }
        }
    } catch (const std::exception&) {
        // A refused file is reported by an exception the method frame catches.
    }
    try {
        ParseAmendDeclareConfig(text);
    } catch (const std::exception&) {
    }
    return 0;
}
