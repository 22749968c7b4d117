// Whether a record is still as the caller read it, checked inside the
// amendment's own (immediate) transaction: two runs that start or revoke
// the same amendment at once are serialised by the transaction, and the
// second finds the record moved on and changes nothing.
#pragma once

#include "frame/f_DeclareInfoIntf.h"
#include "frame/f_BusinessIntf.h"

namespace taxdecl::amend {

// True when the row of info still holds info's flag, state and number and
// no later amendment of its month and category exists; otherwise false
// with the reason recorded in error (code 1).
bool RecordStillAsRead(IDeclareInfo* info, IErrorInfo* error);

}  // namespace taxdecl::amend
