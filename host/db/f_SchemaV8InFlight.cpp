#include "host/db/f_SchemaSteps.h"

namespace taxdecl::host {

// The in-flight marker of a record locked for a network declaration: the
// run that locked it and when. Written with the lock, cleared by the
// authority's answer or by the undo, so a record whose run died between
// the two can be told from one that is merely awaiting feedback. ZTFS is
// when the upload began (wall-clock milliseconds since 1970), empty while
// the package is still being built.
std::string SchemaV8InFlight() {
    return R"SQL(
ALTER TABLE SBZB ADD COLUMN ZTRUN TEXT DEFAULT '';
ALTER TABLE SBZB ADD COLUMN ZTSJ TEXT DEFAULT '';
ALTER TABLE SBZB ADD COLUMN ZTFS TEXT DEFAULT '';
)SQL";
}

}  // namespace taxdecl::host
