// Plain SQL for test fixtures: run a fixed statement, read a value or the
// rows of a statement, keep the rows of tables for a before-and-after
// comparison. Each reports what failed as a test failure, with the
// statement.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "frame/f_DBIntf.h"

namespace taxdecl::test {

// Named parameters of a statement: texts and whole numbers.
struct TSqlParams {
    std::map<std::string, std::string> text;
    std::map<std::string, int64_t> ints;
};

// One bound value of a row: text, a whole number or a real number.
using TSqlValue = std::variant<std::string, int64_t, double>;

// Inserts one row of the named columns (names of the test's own, never
// from data), every value bound. Answers the row id, -1 when it failed.
int64_t InsertRow(IDBMechanism* db, const std::string& table,
                  const std::vector<std::pair<std::string, TSqlValue>>& columns);

// Runs the statement and expects it to succeed. Answers the row id it
// inserted (0 for none), -1 when it failed.
int64_t ExecSql(IDBMechanism* db, const std::string& sql, const TSqlParams& params = {});

// The first column of the first row: as text ("<no row>" when there is
// none) or as a whole number (-1 when there is none).
std::string QueryText(IDBMechanism* db, const std::string& sql);
int64_t QueryInteger(IDBMechanism* db, const std::string& sql);

// Every row of the statement, each as its values joined by "|" ("<null>"
// for NULL).
std::vector<std::string> QueryRows(IDBMechanism* db, const std::string& sql);

// Every row of the tables, in row-id order, with the table's name: two
// equal dumps mean the tables hold the same rows.
std::vector<std::string> DumpTables(IDBMechanism* db, std::initializer_list<const char*> tables);

}  // namespace taxdecl::test
