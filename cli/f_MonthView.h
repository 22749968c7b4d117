// What show presents of one income month: the agent, the month's
// declaration records, the package files last declared for them, and the
// generated report rows summed by income item. The month's taxpayers are
// streamed separately (cli/f_TaxpayerRows.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/f_CliContext.h"
#include "frame/f_DeclareInfoIntf.h"

namespace taxdecl::cli {

struct TMonthFile {
    std::string bblb, name, folder;
    uintmax_t size = 0;
};

struct TItemTotal {
    std::string bblb, sdxm, name;
    int64_t rows = 0;
    Currency sre, ynssde, ynse, jmse, tax, sjynse;  // tax: YNSE - JMSE, the tax to withhold
};

struct TMonthView {
    std::string month, category;
    std::string agentName, agentNsrsbh, agentOffice;
    std::vector<ComPtr<IDeclareInfo>> records;
    std::vector<TMonthFile> files;
    std::vector<TItemTotal> items;
};

TMonthView LoadMonthView(TCliContext& ctx, const std::string& month, const std::string& category);

// The record's texts as show prints them.
std::string ChannelText(IDeclareInfo* record);  // 网络 / 介质, empty before declaring
std::string TimeText(TDateTime time);           // "yyyy-mm-dd hh:nn:ss", empty when never set
std::string SizeText(uintmax_t bytes);          // "12.3 KB"

}  // namespace taxdecl::cli
