// One statement of host code, run through the database service with its
// values bound: for the host services that read or write a row at a time.
// The statement is made, bound and run; when any of these fails, or
// throws, the database's message (or the exception's text) is in error.
// Each call reaches the database exactly as the written-out steps would
// (one NewCommand/NewQuery, one Execute/Open), so a fault-injecting
// database counts the same calls.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "frame/f_DBIntf.h"
#include "frame/f_GlobalIntf.h"

namespace taxdecl::host {

using TBindParams = std::function<void(IDBParams&)>;
using TReadRows = std::function<void(IQuery&)>;

// Runs a command. Rows it changed, or -1. db must not be null.
int64_t RunCommand(IDBMechanism* db, const std::string& sql, const TBindParams& bind, std::string& error);

// Opens a query and hands it to read, standing on its first row (or at
// its end when there is none); read moves on as far as it wants. False
// when the query cannot be opened or a row could not be read. db must not
// be null.
bool RunQuery(IDBMechanism* db, const std::string& sql, const TBindParams& bind, const TReadRows& read,
              std::string& error);

// RunQuery on the database of the global-access service, for a service
// whose error record takes the whole message: "没有可用的数据库。" when
// there is none, else failText followed by the reason.
bool ReadHostDB(IGlobalAccess* global, const std::string& sql, const TBindParams& bind, const TReadRows& read,
                const std::string& failText, std::string& message);

}  // namespace taxdecl::host
