// Reads the fields of a query's current row for loads of many rows:
// straight from the SQLite statement when the query is this host's own,
// through IQuery otherwise (a wrapped database, as in the fault tests).
// Either way the values are the ones IQuery's accessors give.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "frame/f_DBIntf.h"
#include "host/db/f_SqliteQuery.h"

namespace taxdecl::host {

class TRowReader {
public:
    // Indexes given to the reads must be below the query's FieldCount().
    explicit TRowReader(IQuery* q) : q_(q), own_(dynamic_cast<TSqliteQuery*>(q)) {}

    bool IsNull(int32_t i) { return own_ ? own_->RowIsNull(i) : q_->IsNull(i); }
    int64_t Integer(int32_t i) { return own_ ? own_->RowInteger(i) : q_->AsInteger(i); }
    Currency Money(int32_t i) { return own_ ? own_->RowCurrency(i) : q_->AsCurrency(i); }
    // The text AsString gives; valid until the next step, the next read
    // of that field or the next use of scratch.
    std::string_view Text(int32_t i, std::string& scratch) {
        if (own_) return own_->RowText(i, scratch);
        scratch = q_->AsString(i);
        return scratch;
    }
    // Whether the value is stored as a blob or as a whole number. A
    // query of another implementation cannot tell: there a value that is
    // not NULL counts as a text, and as a whole number.
    bool IsBlob(int32_t i) { return own_ && own_->RowType(i) == SQLITE_BLOB; }
    bool IsWholeNumber(int32_t i) { return own_ ? own_->RowType(i) == SQLITE_INTEGER : !q_->IsNull(i); }

private:
    IQuery* q_;
    TSqliteQuery* own_;
};

}  // namespace taxdecl::host
