// Version 2 of the schema: the summary values of a generation on SBZB, the
// mark that a month's detail data changed after it was generated (kept by
// triggers, cleared when a generation stores the record), the unified-
// payment amounts, the bureau's initialisation items, commercial health
// insurance, operators, and the dictionary codes the sample data and the
// files use.
#include "host/db/f_SchemaSteps.h"

namespace taxdecl::host {
namespace {

std::string changeTriggers(const std::string& table, const std::string& bblb) {
    std::string out;
    const char* events[][3] = {
        {"AI", "AFTER INSERT", "NEW"}, {"AD", "AFTER DELETE", "OLD"}, {"AU", "AFTER UPDATE", "NEW"}};
    for (auto& e : events) {
        out += "CREATE TRIGGER TR_" + table + "_" + e[0] + " " + e[1] + " ON " + table +
               " BEGIN UPDATE SBZB SET SJBG=1 "
               "WHERE KJYWRID=" + e[2] + ".KJYWRID AND SDYF=" + e[2] + ".SDYF AND BBLB='" + bblb +
               "' AND SBBZ=1 AND SJBG=0; ";
        if (std::string(e[0]) == "AU")
            out += "UPDATE SBZB SET SJBG=1 WHERE KJYWRID=OLD.KJYWRID AND SDYF=OLD.SDYF AND BBLB='" + bblb +
                   "' AND SBBZ=1 AND SJBG=0; ";
        out += "END;\n";
    }
    return out;
}

}  // namespace

std::string SchemaV2() {
    std::string s = R"SQL(
ALTER TABLE SBZB ADD COLUMN ZFSRE REAL DEFAULT 0;
ALTER TABLE SBZB ADD COLUMN NSRC INTEGER DEFAULT 0;
ALTER TABLE SBZB ADD COLUMN SCXX TEXT DEFAULT '';
ALTER TABLE SBZB ADD COLUMN SBZTMC TEXT DEFAULT '';
ALTER TABLE SBZB ADD COLUMN SJBG INTEGER DEFAULT 0;
ALTER TABLE XSGZRSDB ADD COLUMN YSBSE REAL DEFAULT 0;
ALTER TABLE TSHYGZXJB ADD COLUMN YSBSE REAL DEFAULT 0;
ALTER TABLE TSHYGZXJB ADD COLUMN YPJFYKCBZ REAL DEFAULT 0;
ALTER TABLE NSRJCXXZB ADD COLUMN TDHYBZ INTEGER DEFAULT 0;
ALTER TABLE KJYWRXX ADD COLUMN LSGXDM TEXT DEFAULT '';
CREATE TABLE DKDJCSHXX (
    ID INTEGER PRIMARY KEY,
    KJYWRID INTEGER NOT NULL,
    LXID TEXT NOT NULL,
    MD5BM TEXT DEFAULT ''
);
CREATE TABLE SYJKBXXX (
    ID INTEGER PRIMARY KEY,
    KJYWRID INTEGER NOT NULL,
    SDYF TEXT NOT NULL,
    NSRID INTEGER DEFAULT 0,
    XM TEXT DEFAULT '',
    ZZLX TEXT DEFAULT '',
    ZZHM TEXT DEFAULT '',
    SYSBH TEXT DEFAULT '',
    NDBF REAL DEFAULT 0,
    YDBF REAL DEFAULT 0,
    BQKCJE REAL DEFAULT 0
);
CREATE INDEX IX_SYJKBXXX_KJYWRID_SDYF ON SYJKBXXX (KJYWRID, SDYF);
CREATE TABLE CZYXX (
    CZYID INTEGER PRIMARY KEY,
    XM TEXT NOT NULL,
    YDDH TEXT DEFAULT '',
    GDDH TEXT DEFAULT '',
    GWMC TEXT DEFAULT '',
    LXDZ TEXT DEFAULT '',
    SFDQ INTEGER DEFAULT 0
);
CREATE TABLE DM_GW (
    DM TEXT NOT NULL,
    MC TEXT DEFAULT '',
    SWJGDM TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (DM, SWJGDM)
);
INSERT INTO DM_GW (DM, MC, SWJGDM) VALUES ('01', '财务负责人', '01'), ('02', '办税人员', '02'), ('03', '会计', '03');
CREATE TABLE TYFFXX (
    KJYWRID INTEGER NOT NULL,
    SDYF TEXT NOT NULL,
    CBBZ INTEGER NOT NULL DEFAULT 0,
    DYYNSE REAL DEFAULT 0,
    DYYKJSE REAL DEFAULT 0,
    PRIMARY KEY (KJYWRID, SDYF, CBBZ)
);
INSERT INTO DM_ZZLX (DM, MC, SWJGDM) VALUES
    ('201', '居民身份证', '201'), ('208', '外国护照', '208'), ('210', '港澳居民来往内地通行证', '210'),
    ('213', '台湾居民来往大陆通行证', '213'), ('227', '中国护照', '227'), ('233', '外国人永久居留身份证', '233');
INSERT INTO DM_SDXM (DM, MC, SWJGDM, SMDM) VALUES
    ('0101', '正常工资薪金所得', '0101', '101010100'), ('0103', '全年一次性奖金收入', '0103', '101010300'),
    ('0107', '内退一次性补偿金', '0107', '101010700'), ('0108', '外籍人员正常工资薪金', '0108', '101010800');
INSERT INTO DM_GJ (DM, MC, SWJGDM) VALUES
    ('156', '中国', '156'), ('344', '中国香港', '344'), ('446', '中国澳门', '446'), ('158', '中国台湾', '158'),
    ('840', '美国', '840'), ('392', '日本', '392'), ('410', '韩国', '410'), ('276', '德国', '276'),
    ('250', '法国', '250'), ('826', '英国', '826');
)SQL";
    // Lookups of a taxpayer's rows in a month (taxpayers without income)
    // need the taxpayer in the index; it also serves the month's scans.
    for (const char* t : {"ZCGZXJMXB", "QNYCXSR", "NTBCB"})
        s += std::string("DROP INDEX IX_") + t + "_KJYWRID_SDYF;\nCREATE INDEX IX_" + t + "_KJYWRID_SDYF_NSRID ON " +
             t + " (KJYWRID, SDYF, NSRID);\n";
    s += changeTriggers("ZCGZXJMXB", "SB0603") + changeTriggers("QNYCXSR", "SB0603") +
         changeTriggers("NTBCB", "SB0603") + changeTriggers("XSGZRSDB", "SB0636") + changeTriggers("TSHYGZXJB", "SB0611");
    return s;
}

}  // namespace taxdecl::host
