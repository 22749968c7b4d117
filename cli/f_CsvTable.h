// What the income and the taxpayer import share: a CSV file read against
// the columns it may carry, each value checked against its column's kind;
// the agent's taxpayers by id and by document; the write in one
// transaction.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "cli/f_Csv.h"
#include "cli/f_CsvImport.h"
#include "frame/f_DBIntf.h"
#include "frame/f_Types.h"

namespace taxdecl::cli {

enum class TColumnKind { Text, Amount, Integer, Flag, Date };

struct TImportColumn {
    const char* name;
    TColumnKind kind;
};

// A parsed file: the header's canonical column names and the data rows,
// each value trimmed and checked against its column's kind.
struct TImportTable {
    std::vector<const TImportColumn*> columns;  // empty when the header is bad
    std::vector<TCsvRecord> rows;
    std::vector<TImportIssue> issues;

    int index(const std::string& name) const;
    bool has(const std::string& name) const { return index(name) >= 0; }
    // The value of a column in a row; empty when the file has no such column.
    std::string value(const TCsvRecord& row, const std::string& name) const;
    void issue(int32_t line, std::string reason) { issues.push_back({line, std::move(reason)}); }
};

// The largest amount (in either sign) a file may give: ten billion yuan
// less a cent, far above any one person's monthly income and far enough
// below Currency's limit that a month's sums of such rows stay exact as
// the database's real numbers (docs/decisions.md).
constexpr Currency MaxImportAmount = Currency::FromScaled(99999999999900LL);

// Reads text with a header of allowed columns (case ignored); what is
// wrong lands in the table's issues.
TImportTable ReadImportTable(const std::string& text, std::span<const TImportColumn> allowed);
// The row's income period QSRQ..ZZRQ (an absent one is the month's first
// or last day): the start not after the end, and, when withinMonth, both
// days in the income month. A finding lands in the table's issues.
void CheckIncomePeriod(TImportTable& t, const TCsvRecord& row, const std::string& month, bool withinMonth);
// The table's issues, by line, as result's; ImportRefused.
TImportOutcome RefuseImport(TImportTable& table, TImportResult& result);

// An integer of at most 12 characters, a leading '-' allowed.
std::optional<int64_t> ParseImportInteger(const std::string& s);
// Binds a checked value of column c to the parameter of its name.
void BindImportValue(IDBParams* params, const TImportColumn& c, const std::string& value);

// The agent's taxpayers, by id and by document.
struct TTaxpayerIndex {
    struct TEntry {
        std::string xm, zzlx, zzhm;
    };
    std::unordered_map<int64_t, TEntry> byId;
    std::unordered_map<std::string, int64_t> byDocument;
    int64_t maxId = 0;

    static std::string key(const std::string& zzlx, const std::string& zzhm) { return zzlx + '\x1f' + zzhm; }
    bool load(IDBMechanism* db, int32_t kjywrid, std::string& error);
};

// The taxpayer a row names: by NSRID (when byId and the row gives one),
// else by ZZLX and ZZHM, its XM (when given) matching. 0 with the issue
// recorded when none fits; who names the taxpayer for later issues.
int64_t ResolveTaxpayer(TImportTable& t, const TCsvRecord& row, bool byId, TTaxpayerIndex& taxpayers,
                        std::string& who);

// After a committed import: a failed statistics refresh costs speed only.
void RefreshAfterImport(IDBMechanism* db);

// Runs body inside one transaction; a failing body or commit rolls back.
template <class F>
TImportOutcome ImportInTransaction(IDBMechanism* db, std::string& error, F body) {
    if (db->StartTransaction() != 0) {
        error = db->LastError();
        return ImportFailed;
    }
    bool ok = false;
    try {
        ok = body();
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (ok && db->Commit() == 0) {
        RefreshAfterImport(db);
        return ImportDone;
    }
    if (ok) error = db->LastError();
    db->Rollback();
    return ImportFailed;
}

}  // namespace taxdecl::cli
