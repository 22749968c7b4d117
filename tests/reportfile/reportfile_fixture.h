// What the report-file tests share: a file's bytes, the golden files under
// tests/fixtures/reportfile/, and a generator of the base class that
// writes a given record's month.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "frame/f_HostAccess.h"
#include "reportfile/f_GenerateReportFile.h"

namespace taxdecl::test {

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// folder: the writer's folder of golden files ("kjbgb", "side", ...).
inline std::string ReportFixture(const std::string& folder, const std::string& name) {
    return ReadFile(std::string(TAXDECL_SOURCE_DIR) + "/tests/fixtures/reportfile/" + folder + "/" + name);
}

// The base generator for the record the test hands it: the withholding
// report's code and business name, no business files of its own, the
// period of the record's month.
class TMonthGenerator : public TGenerateReportFile {
public:
    std::string GetStatSQL() override { return ""; }
    std::string GetReportCode() override { return "BDA0610135"; }
    std::string GetBusinessName() override { return "KJSDSBGB"; }
    int32_t GenerateBusinessReportFile(bool&, IProgressView*) override { return 0; }
    std::string GetSSRQ(bool start) override {
        auto base = HostBaseFuncs();
        return start ? base->FirstDayOfMonth(FDeclareInfo->GetSDYF()) : base->LastDayOfMonth(FDeclareInfo->GetSDYF());
    }
};

}  // namespace taxdecl::test
