#include "host/db/f_SchemaSteps.h"

namespace taxdecl::host {

// The record's feedback reference, which a feedback request sends for it
// ("123" stands for an empty one on the wire).
std::string SchemaV4Feedback() {
    return R"SQL(
ALTER TABLE SBZB ADD COLUMN FKBS TEXT DEFAULT '';
)SQL";
}

}  // namespace taxdecl::host
