#include "host/db/f_SchemaSteps.h"

namespace taxdecl::host {

// Code dictionaries of the package files, all of the shape of DM_ZZLX.
// DM_TDDM holds the codes a dictionary designates for a role (ZD the
// dictionary, JS the role); DM_ZZLX.YDJ = 1 marks the document types that
// need pre-registration. Their rows come with the parts that use them.
std::string SchemaV3Dictionaries() {
    std::string s;
    for (const char* t : {"DM_SKFDFS", "DM_YXLZJZBL", "DM_GPQQSRLB", "DM_JMSX", "DM_JMXZ", "DM_SDLX", "DM_SSXD"})
        s += std::string("CREATE TABLE ") + t + " (\n    DM TEXT NOT NULL,\n    MC TEXT DEFAULT '',\n"
             "    SWJGDM TEXT DEFAULT ''\n);\n";
    s += R"SQL(CREATE TABLE DM_TDDM (
    ZD TEXT NOT NULL,
    JS TEXT NOT NULL,
    DM TEXT NOT NULL,
    PRIMARY KEY (ZD, JS)
);
ALTER TABLE DM_ZZLX ADD COLUMN YDJ INTEGER DEFAULT 0;
)SQL";
    return s;
}

}  // namespace taxdecl::host
