/*
 * Prints a data set to an HTML file by loading the layout, the definition and the printer
 * settings, then rendering into a page file that is committed last. Exceptions raised on the way
 * become the error text, the error object and a false result. The output path set beforehand
 * serves one call only.
 */
#include "host/print/f_ReportPrinter.h"

#include <exception>
#include <filesystem>

#include "frame/f_Clock.h"
#include "host/config/f_HostErrorInfo.h"
#include "host/config/f_HostSettingKeys.h"
#include "host/print/f_DataSet.h"
#include "host/print/f_HtmlPage.h"
#include "host/print/f_ReportDefinition.h"

namespace fs = std::filesystem;

namespace taxdecl::host {

TReportPrinter::TReportPrinter(ComPtr<ISysConfig> config, std::string dataDir)
    : config_(std::move(config)), dataDir_(std::move(dataDir)), error_(MakeCom<THostErrorInfo>()) {}

ComPtr<IDataSet> TReportPrinter::NewDataSet() { return MakeCom<TMemDataSet>(); }

// With data folder "/d", an empty setting gives "/d/print/", and "a/../out" gives "/d/out/"
// because the path is normalized.
std::string TReportPrinter::PrintDirectory() {
    std::string setting = config_ ? config_->GetText(hostsetting::PrintDir, "") : std::string();
    fs::path dir = setting.empty() ? fs::path(dataDir_) / "print" : fs::path(setting);
    if (dir.is_relative()) dir = fs::path(dataDir_) / dir;
    std::string text = dir.lexically_normal().string();
    if (text.empty() || text.back() != '/') text += '/';
    return text;
}

bool TReportPrinter::PrintReport(const std::string& layoutPath, const std::string& definitionPath,
                                 const std::string& printerSetPath, int32_t, int32_t, uint32_t, IDataSet* data,
                                 INameValueList* params, std::string& error, IStringList* extra) {
    error_->Clear();
    error.clear();
    lastOutput_.clear();
    // Taken before anything can fail, so a failed print uses the path up too; the clear is needed
    // because a moved-from string has no defined content.
    std::string output = std::move(outputFile_);
    outputFile_.clear();
    try {
        if (!data || !data->Active()) throw std::runtime_error("没有打印数据。");
        TPageTemplate layout = TPageTemplate::Load(layoutPath, "报表格式文件", kReportLayoutRequired);
        TReportDefinition definition = LoadReportDefinition(definitionPath);
        TPrinterSettings printer = LoadPrinterSettings(printerSetPath);
        // Generated names are precise only to the second, so two reports may want the same one; an
        // explicitly chosen path is used as given.
        bool unique = output.empty();
        if (unique) output = PrintDirectory() + "TaxDeclareReport_" + clock::Now().Format("yyyymmddhhnnss") + ".html";
        // Opened after all three inputs have loaded, so a bad one fails before the output file is
        // touched.
        TPageFile file(output, unique);
        WriteReportPage(layout, definition, printer, data, params, file.Stream());
        lastOutput_ = file.Commit();
        if (extra) extra->Add(lastOutput_);
        return true;
    } catch (const std::exception& e) {
        error = std::string("打印申报信息失败：") + e.what();
    } catch (...) {
        error = "打印申报信息失败：未知错误";
    }
    error_->SetError(1, error);
    return false;
}

}  // namespace taxdecl::host
