/*
 * Builds the text of one schema step and returns it; nothing is run here. The order matters in two
 * places: columns are added to a table that must already exist, and the dictionary rows go into
 * DM_ tables that this text does not create. The two new tables have no ID column and are keyed by
 * their business codes instead.
 */
#include "host/db/f_SchemaSteps.h"

namespace taxdecl::host {

// The registration values of a taxpayer (the registration form's
// elements; its mobile number is LXDH), the number of the declaration
// that carried a registration (DJWYSBH), the month's tax reductions by
// reduction item (JMSXMXB) and under tax treaties (SSXDMXB), and the
// codes those tables use.
std::string SchemaV3TaxNsr() {
    std::string s;
    // SQLite adds one column per ALTER TABLE, so each entry becomes a statement of its own; the
    // first gives "ALTER TABLE NSRJCXXZB ADD COLUMN DJBZ INTEGER DEFAULT 0;". Rows already in the
    // table read the default.
    for (const char* column : {"DJBZ INTEGER DEFAULT 0", "GH TEXT DEFAULT ''", "YZBM TEXT DEFAULT ''",
                               "XBDM INTEGER DEFAULT -1", "GRGBTZE REAL DEFAULT 0", "SFGD INTEGER DEFAULT 0",
                               "SFCJLSGL INTEGER DEFAULT 0", "RQBZ INTEGER DEFAULT 0", "LHSJ TEXT DEFAULT ''",
                               "YJLJSJ TEXT DEFAULT ''", "RZQX INTEGER DEFAULT 0", "JNZW INTEGER DEFAULT 0",
                               "JWZW INTEGER DEFAULT 0", "ZFD INTEGER DEFAULT 0", "GDDHHM TEXT DEFAULT ''",
                               "EMAIL TEXT DEFAULT ''", "JCJZDZ TEXT DEFAULT ''", "GZDW TEXT DEFAULT ''",
                               "RZQXQ TEXT DEFAULT ''", "RZQXZ TEXT DEFAULT ''", "YJLJDD TEXT DEFAULT ''",
                               "JWZFGGBDQ TEXT DEFAULT ''", "DJWYSBH TEXT DEFAULT ''"})
        s += std::string("ALTER TABLE NSRJCXXZB ADD COLUMN ") + column + ";\n";
    // The keys differ: JMSXMXB has both JMSXDM and JMXZDM in its key, so a person can have one row
    // for each pair, while SSXDMXB holds them as plain columns and takes one row per SDLXDM and
    // SSXDDM. The closing UPDATE touches only rows that are already in DM_ZZLX.
    s += R"SQL(CREATE TABLE JMSXMXB (
    KJYWRID INTEGER NOT NULL,
    SDYF TEXT NOT NULL,
    BBLB TEXT NOT NULL,
    NSRID INTEGER NOT NULL,
    JMSXDM TEXT NOT NULL,
    JMXZDM TEXT NOT NULL,
    JMSE REAL DEFAULT 0,
    PRIMARY KEY (KJYWRID, SDYF, BBLB, NSRID, JMSXDM, JMXZDM)
);
CREATE TABLE SSXDMXB (
    KJYWRID INTEGER NOT NULL,
    SDYF TEXT NOT NULL,
    BBLB TEXT NOT NULL,
    NSRID INTEGER NOT NULL,
    SDLXDM TEXT NOT NULL,
    XDGJDQDM TEXT DEFAULT '',
    SSXDDM TEXT NOT NULL,
    SSXDTK TEXT DEFAULT '',
    SSXDMCJTK TEXT DEFAULT '',
    JMSXDM TEXT DEFAULT '',
    JMXZDM TEXT DEFAULT '',
    JMSE REAL DEFAULT 0,
    PRIMARY KEY (KJYWRID, SDYF, BBLB, NSRID, SDLXDM, SSXDDM)
);
INSERT INTO DM_JMSX (DM, MC, SWJGDM) VALUES
    ('0001', '残疾、孤老人员和烈属的所得', '0001'),
    ('0002', '因自然灾害遭受重大损失', '0002'),
    ('0099', '其他减免', '0099');
INSERT INTO DM_JMXZ (DM, MC, SWJGDM) VALUES
    ('0005013601', '残疾、孤老、烈属减征个人所得税', '0005013601'),
    ('0005013602', '自然灾害减征个人所得税', '0005013602'),
    ('0005129999', '其他减免个人所得税', '0005129999');
INSERT INTO DM_SDLX (DM, MC, SWJGDM) VALUES
    ('01', '工资薪金所得', '01'),
    ('02', '劳务报酬所得', '02');
INSERT INTO DM_SSXD (DM, MC, SWJGDM) VALUES
    ('0840', '中美税收协定', '0840'),
    ('0392', '中日税收协定', '0392');
UPDATE DM_ZZLX SET YDJ = 1 WHERE DM IN ('208', '233');
)SQL";
    return s;
}

}  // namespace taxdecl::host
