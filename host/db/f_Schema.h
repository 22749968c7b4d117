// The host database schema: every table the library and the host services
// use, created and migrated by numbered steps.
#pragma once

#include <cstdint>
#include <string>

#include "frame/f_DBIntf.h"

namespace taxdecl::host {

// The version this program writes (the number of the last step).
int32_t LatestSchemaVersion();

// The version stored in the database file (0 for a new file); -1 when it
// cannot be read.
int32_t SchemaVersion(IDBMechanism* db);

// Brings the database to the latest version inside one transaction: runs
// every step above the stored version, then stores the new version. A
// database already at the latest version is left alone; one written by a
// newer program is refused. 0, or -1 with error set and nothing changed.
int32_t EnsureSchema(IDBMechanism* db, std::string& error);

// The same up to version target (0..LatestSchemaVersion()) only, for a
// tool or a test that needs a database of an earlier version. A database
// at target or above (up to the latest) is left alone.
int32_t MigrateSchema(IDBMechanism* db, int32_t target, std::string& error);

// The statements of one step (1..LatestSchemaVersion()) as they run; empty
// for any other number. For tools and tests that compare, show or cache
// what the steps make.
std::string SchemaScript(int32_t version);

// Refreshes the query planner's statistics of the detail and report
// tables after bulk changes, so that month-range statements (the
// segmented copy of a generation) keep their row-id plans. 0 or -1.
int32_t RefreshStatistics(IDBMechanism* db, std::string& error);

}  // namespace taxdecl::host
