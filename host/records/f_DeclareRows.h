// The statements of the declaration-information service on SBZB and the
// report tables. Every value is bound; table names come from the host's
// own category table only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "frame/f_DBIntf.h"
#include "host/records/f_DeclareInfo.h"

namespace taxdecl::host {

// Which rows of one agent a read returns.
struct TDeclareRowFilter {
    int32_t kjywrid = 0;
    std::optional<std::string> sdyf;
    std::optional<std::string> bblb;
    std::optional<int32_t> xzcs;
    std::optional<int64_t> id;  // the row with this SBZB.ID (voided or not)
    bool latestOnly = false;    // only the row with the highest XZCS
    // Voided rows (SBBZ 3) are history: read only when asked for.
    bool withVoided = false;
};

// The condition of the statements on one record's row: its id together
// with its key (a row of another record that took a freed id is never
// written); a record without an id (made by another service) is the row
// of its key not voided. Bound by BindRowCondition.
std::string RowCondition(const TDeclareValues& v);
void BindRowCondition(IDBParams& p, const TDeclareValues& v);

// Reads the rows in the order income month, category, the voided rows
// first, XZCS, ID (latestOnly:
// the highest XZCS first, one row), with whether the month has rows of
// partition cbbz in the category's detail tables (in BIMS mode the
// withholding report also counts the restricted-share and specific-
// industry tables). One statement. False with error on failure.
bool ReadDeclareRows(IDBMechanism* db, const TDeclareRowFilter& filter, int32_t cbbz, bool bims,
                     std::vector<TDeclareValues>& out, std::string& error);

// Adds the row (XZCS 0, SBBZ 0) unless it exists. False with error.
bool InsertDeclareRow(IDBMechanism* db, int32_t kjywrid, const std::string& sdyf, const std::string& bblb,
                      const std::string& bbmc, std::string& error);

// Adds the row with v's key (XZCS as given, SBBZ 0); fails when a row not
// voided has the key. False with error.
bool InsertNewDeclareRow(IDBMechanism* db, const TDeclareValues& v, std::string& error);

// Writes every changeable value of v's row (RowCondition); SJBG is set to 0
// when clearChangeMark, otherwise left as the triggers keep it. Rows
// changed (0 when the row is gone), or -1 with error.
int64_t UpdateDeclareRow(IDBMechanism* db, const TDeclareValues& v, bool clearChangeMark, std::string& error);

// Deletes v's row (RowCondition; its void requests go with it). Rows
// deleted, or -1 with error.
int64_t DeleteDeclareRow(IDBMechanism* db, const TDeclareValues& v, std::string& error);

// Deletes the month's rows of partition cbbz of a report table of the
// host's category table. False with error.
bool DeleteReportRows(IDBMechanism* db, const std::string& table, int32_t kjywrid, const std::string& sdyf,
                      int32_t cbbz, std::string& error);

}  // namespace taxdecl::host
