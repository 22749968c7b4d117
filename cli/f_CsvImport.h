// Importing CSV files (UTF-8, a header row of column names) into the
// agent's data: income rows of one income item for one month, and
// taxpayers. Every row is checked before anything is written; a file with
// a bad row is refused as a whole, a good one lands in one transaction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/f_DBIntf.h"

namespace taxdecl::cli {

struct TImportIssue {
    int32_t line = 0;  // line of the file (1 = the header)
    std::string reason;
};

struct TImportResult {
    std::string table;  // the table written
    std::string sdxm;   // income item of an income import
    int32_t added = 0;
    int32_t replaced = 0;  // rows (income) or taxpayers that were already there
    std::vector<TImportIssue> issues;  // why the file was refused
};

enum TImportOutcome { ImportDone = 0, ImportRefused = 1, ImportFailed = -1 };

// Income rows of month (f_IncomeImport.cpp). The item is `item`, else the file's SDXM column
// (one item per file). The taxpayer of a row is named by NSRID, or by
// ZZLX and ZZHM; a row for a taxpayer who already has one of the month
// and item replaces it. Refused when the month of the agent is declared.
TImportOutcome ImportIncome(IDBMechanism* db, int32_t kjywrid, const std::string& csvText, const std::string& month,
                            const std::string& item, TImportResult& result, std::string& error);

// The month's rows of category bblb, "SB0636" (restricted-share transfers,
// XSGZRSDB) or "SB0611" (specific-industry annual rows, TSHYGZXJB)
// (f_CategoryImport.cpp). Taxpayers named as for income rows; the rows of
// the month of every taxpayer the file names are replaced by the file's
// (a taxpayer may have several). Refused when that record is declared.
TImportOutcome ImportCategoryRows(IDBMechanism* db, int32_t kjywrid, const std::string& csvText,
                                  const std::string& month, const std::string& bblb, TImportResult& result,
                                  std::string& error);

// Taxpayers (f_TaxpayerImport.cpp): XM, ZZLX and ZZHM required; a row whose NSRID, or else whose
// document, is already known updates that taxpayer's given columns,
// any other row adds a taxpayer (NSRID given or the next free one).
TImportOutcome ImportTaxpayers(IDBMechanism* db, int32_t kjywrid, const std::string& csvText, TImportResult& result,
                               std::string& error);

// The bureau's initialisation items of the agent (f_RevenueImport.cpp): LXID and MD5BM (32 hex
// digits) required, each LXID once; the file replaces the agent's list.
TImportOutcome ImportRevenueInfo(IDBMechanism* db, int32_t kjywrid, const std::string& csvText, TImportResult& result,
                                 std::string& error);

}  // namespace taxdecl::cli
