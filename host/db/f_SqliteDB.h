// The host database service over SQLite: the IDBMechanism the library and
// the host services use for every statement and transaction.
#pragma once

#include <cstdint>
#include <string>

#include "frame/f_DBIntf.h"

namespace taxdecl::host {

// Opens (or creates) the database file at path with write-ahead logging,
// foreign keys on, a 5 s busy timeout and synchronous=NORMAL (":memory:"
// gives a private in-memory database). Empty on failure, with the reason
// in error. The objects are for one thread at a time.
//
// Contract of the objects it hands out:
// - NewQuery/NewCommand never return empty for an open database; a
//   statement that cannot be prepared fails at Open/Execute with the
//   database's message in LastError.
// - A query or command holds exactly one statement; further text other
//   than blanks, semicolons and comments fails with "more than one
//   statement".
// - Parameters are bound by name (":NAME", given with or without the
//   colon, matched case-insensitively); one named in the text but never
//   set binds NULL. Values set stay for later runs until ClearParams.
// - A query streams its rows; field access away from a row yields NULL
//   values (IsNull true, "" and 0); an index out of range or an unknown
//   field name throws std::out_of_range.
// - Transactions nest (BEGIN IMMEDIATE, then savepoints); a commit or
//   rollback without an open level returns -1.
ComPtr<IDBMechanism> OpenSqliteDatabase(const std::string& path, std::string& error);

// Runs every statement of a schema or maintenance script in order, through
// db's own commands; stops at the first failing one. For host-internal
// scripts only, never for text from outside. 0, or -1 with error set.
int32_t ExecScript(IDBMechanism* db, const std::string& sql, std::string& error);

}  // namespace taxdecl::host
