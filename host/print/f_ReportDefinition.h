// The report definition file: the title, the heading's parameters and the
// columns of a printed report, and the page it makes from a data set.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "frame/f_PrintIntf.h"
#include "host/print/f_HtmlPage.h"

namespace taxdecl::host {

struct TReportColumn {
    std::string field, caption;
    std::string width;           // "12%" or empty
    std::string align = "left";  // left, center, right
    std::string format;          // "0.00" (two decimals) or empty
    bool sum = false;            // a total under the column
};

struct TReportHeadingItem {
    std::string param, caption;
};

struct TReportDefinition {
    std::string title;
    std::vector<TReportHeadingItem> heading;
    std::vector<TReportColumn> columns;
    std::string totalCaption = "合计";
};

// std::runtime_error with the reason for a missing or ill-formed file.
TReportDefinition LoadReportDefinition(const std::string& path);

// An amount of a floating field as the page shows it with format "0.00":
// two decimals, half away from zero.
std::string AmountText(double value);

// The markers a report layout knows: title, page-style, heading, columns,
// rows, summary and param.NAME (a parameter's value); columns and rows
// are required.
extern const std::vector<std::string> kReportLayoutRequired;

// Writes the page of the rows under the definition into out. Fails
// (std::runtime_error) when a column names no field of the data set.
void WriteReportPage(const TPageTemplate& layout, const TReportDefinition& definition, const TPrinterSettings& printer,
                     IDataSet* data, INameValueList* params, std::ostream& out);

}  // namespace taxdecl::host
