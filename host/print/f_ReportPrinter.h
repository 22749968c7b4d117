// The reference host's report printer: renders a data set as one
// self-contained UTF-8 HTML page (A4 print CSS) from the layout skeleton,
// the report definition and the printer settings, and writes it into the
// print folder or the file asked for. The two flags have no meaning here.
#pragma once

#include <string>

#include "frame/f_PrintIntf.h"
#include "frame/f_SysConfigIntf.h"

namespace taxdecl::host {

class TReportPrinter final : public TInterfaced<IReportPrinter> {
public:
    TReportPrinter(ComPtr<ISysConfig> config, std::string dataDir);

    ComPtr<IErrorInfo> GetErrorInfo() override { return error_; }
    ComPtr<IDataSet> NewDataSet() override;
    // The page goes to the file set with SetOutputFile (that once), else to
    // a new "TaxDeclareReport_<time>.html" in PrintDirectory(). Its path is
    // added to extra. A missing or ill-formed file, a column without data or
    // an unwritable folder fails with the reason (code 1); nothing is left.
    bool PrintReport(const std::string& layoutPath, const std::string& definitionPath,
                     const std::string& printerSetPath, int32_t flag1, int32_t flag2, uint32_t appHandle,
                     IDataSet* data, INameValueList* params, std::string& error, IStringList* extra) override;
    void SetOutputFile(const std::string& path) override { outputFile_ = path; }
    std::string GetLastOutputFile() override { return lastOutput_; }

    // The setting "print.dir" (relative: under the data folder), else the
    // data folder's print/; ends with "/".
    std::string PrintDirectory();

private:
    ComPtr<ISysConfig> config_;
    std::string dataDir_;
    ComPtr<IErrorInfo> error_;
    std::string outputFile_, lastOutput_;
};

}  // namespace taxdecl::host
