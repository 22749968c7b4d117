// Schema versioning
// -----------------
// The schema is a list of numbered steps (migrations below). The number of
// the last step applied is kept in the database header (PRAGMA
// user_version); a new file has 0. EnsureSchema runs, in one transaction,
// every step whose number is above the stored one and then stores the new
// number, so a failing step leaves the file exactly as it was.
//
// Rules for later steps:
// - Never edit a released step; append step N+1 with ALTER TABLE / CREATE
//   statements (and data fixes) that turn version N into N+1.
// - Names are the system's own, upper case; money columns are REAL yuan
//   (the database service hands them out as scaled Currency); text columns
//   default to '' and amounts to 0; NOT NULL only on key columns, so a
//   writer that binds NULL for an empty value is not refused.
// - A database with a higher number than this program knows is refused:
//   an older program must not write to a newer file.
// - Backup tables of amendments are created at run time, not here.

#include "host/db/f_Schema.h"
#include "host/db/f_SchemaV3.h"
#include "host/db/f_SchemaV4.h"

#include <vector>

#include "host/db/f_SqliteDB.h"

namespace taxdecl::host {
namespace {

// Version 1: declaration tables, detail tables, taxpayers, agents,
// settings, dictionaries, void requests, cloud change log and outbox.
constexpr const char* SchemaV1Reports = R"SQL(
-- Declaration records: one per agent, income month, report category and
-- amendment count.
CREATE TABLE SBZB (
    ID INTEGER PRIMARY KEY,
    KJYWRID INTEGER NOT NULL,
    SDYF TEXT NOT NULL,
    BBLB TEXT NOT NULL,
    BBMC TEXT DEFAULT '',
    XZCS INTEGER NOT NULL DEFAULT 0,
    SBYF TEXT DEFAULT '',
    SBCS INTEGER DEFAULT 0,
    SBLX INTEGER DEFAULT 0,
    SBBZ INTEGER DEFAULT 0,
    SBZT INTEGER DEFAULT 0,
    SBQD INTEGER DEFAULT 0,
    SBSJ TEXT DEFAULT '',
    FKQD INTEGER DEFAULT 0,
    FKSJ TEXT DEFAULT '',
    SBFKXX TEXT DEFAULT '',
    FKLYXX TEXT DEFAULT '',
    JKZT INTEGER DEFAULT 0,
    KKFKXX TEXT DEFAULT '',
    YKKJE REAL DEFAULT 0,
    YKJE REAL DEFAULT 0,
    NSRS INTEGER DEFAULT 0,
    WJSE REAL DEFAULT 0,
    WYSBH TEXT DEFAULT '',
    BMBH TEXT DEFAULT '',
    SDXX TEXT DEFAULT '',
    UNIQUE (KJYWRID, SDYF, BBLB, XZCS)
);
CREATE INDEX IX_SBZB_WYSBH ON SBZB (WYSBH);

-- Withdrawn media declarations.
CREATE TABLE SBCXRZB (
    KJYWRID INTEGER NOT NULL,
    CXSJ TEXT DEFAULT '',
    SDYF TEXT DEFAULT '',
    CXQWYSBH TEXT DEFAULT '',
    CXHWYSBH TEXT DEFAULT ''
);
CREATE INDEX IX_SBCXRZB_KJYWRID_SDYF ON SBCXRZB (KJYWRID, SDYF);
CREATE INDEX IX_SBCXRZB_CXQWYSBH ON SBCXRZB (CXQWYSBH);

-- Withholding report rows (SB0603).
CREATE TABLE KJSDSBGB (
    ID INTEGER PRIMARY KEY,
    KJYWRID INTEGER NOT NULL,
    NSRID INTEGER NOT NULL,
    SDYF TEXT NOT NULL,
    SDXM TEXT DEFAULT '',
    CBBZ INTEGER DEFAULT 0,
    QSRQ TEXT DEFAULT '',
    ZZRQ TEXT DEFAULT '',
    SRE REAL DEFAULT 0,
    MSSD REAL DEFAULT 0,
    YLBX REAL DEFAULT 0,
    YLOBX REAL DEFAULT 0,
    SYBX REAL DEFAULT 0,
    ZFGJJ REAL DEFAULT 0,
    CCYZ REAL DEFAULT 0,
    YXKCSF REAL DEFAULT 0,
    QT REAL DEFAULT 0,
    SQKCXMHJ REAL DEFAULT 0,
    FYKCBZ REAL DEFAULT 0,
    ZYKCJZE REAL DEFAULT 0,
    YNSSDE REAL DEFAULT 0,
    SL REAL DEFAULT 0,
    SSKCS REAL DEFAULT 0,
    YNSE REAL DEFAULT 0,
    JMSE REAL DEFAULT 0,
    YSBSE REAL DEFAULT 0,
    SJYNSE REAL DEFAULT 0,
    BZ TEXT DEFAULT ''
);
CREATE INDEX IX_KJSDSBGB_KJYWRID_SDYF ON KJSDSBGB (KJYWRID, SDYF);

-- Restricted-share transfer report rows (SB0636).
CREATE TABLE XSGZRSDB (
    ID INTEGER PRIMARY KEY,
    KJYWRID INTEGER NOT NULL,
    NSRID INTEGER NOT NULL,
    SDYF TEXT NOT NULL,
    CBBZ INTEGER DEFAULT 0,
    SDXM TEXT DEFAULT '',
    SL REAL DEFAULT 0,
    QSRQ TEXT DEFAULT '',
    ZZRQ TEXT DEFAULT '',
    SRE REAL DEFAULT 0,
    YZSFHJ REAL DEFAULT 0,
    YNSSDE REAL DEFAULT 0,
    YNSE REAL DEFAULT 0,
    JMSE REAL DEFAULT 0,
    SJYNSE REAL DEFAULT 0
);
CREATE INDEX IX_XSGZRSDB_KJYWRID_SDYF ON XSGZRSDB (KJYWRID, SDYF);

-- Specific-industry salary report rows (SB0611), annual amounts.
CREATE TABLE TSHYGZXJB (
    ID INTEGER PRIMARY KEY,
    KJYWRID INTEGER NOT NULL,
    NSRID INTEGER NOT NULL,
    SDYF TEXT NOT NULL,
    CBBZ INTEGER DEFAULT 0,
    SDXM TEXT DEFAULT '',
    SL REAL DEFAULT 0,
    QSRQ TEXT DEFAULT '',
    ZZRQ TEXT DEFAULT '',
    SRE REAL DEFAULT 0,
    MSSD REAL DEFAULT 0,
    YLBX REAL DEFAULT 0,
    YLOBX REAL DEFAULT 0,
    SYBX REAL DEFAULT 0,
    ZFGJJ REAL DEFAULT 0,
    QT REAL DEFAULT 0,
    SQKCXMHJ REAL DEFAULT 0,
    FYKCBZ REAL DEFAULT 0,
    ZYKCJZE REAL DEFAULT 0,
    YNSSDE REAL DEFAULT 0,
    YNSE REAL DEFAULT 0,
    JMSE REAL DEFAULT 0,
    YJSE REAL DEFAULT 0,
    SJYNSE REAL DEFAULT 0
);
CREATE INDEX IX_TSHYGZXJB_KJYWRID_SDYF ON TSHYGZXJB (KJYWRID, SDYF);

-- Report rows of category SB0639 (counted in the summary only).
CREATE TABLE SHGXHLMXB (
    ID INTEGER PRIMARY KEY,
    KJYWRID INTEGER NOT NULL,
    NSRID INTEGER DEFAULT 0,
    SDYF TEXT NOT NULL,
    CBBZ INTEGER DEFAULT 0,
    QYID TEXT DEFAULT '',
    SRE REAL DEFAULT 0,
    YNSE REAL DEFAULT 0
);
CREATE INDEX IX_SHGXHLMXB_KJYWRID_SDYF ON SHGXHLMXB (KJYWRID, SDYF);

-- Taxpayers of an agent.
CREATE TABLE NSRJCXXZB (
    KJYWRID INTEGER NOT NULL,
    NSRID INTEGER NOT NULL,
    XM TEXT DEFAULT '',
    ZZLX TEXT DEFAULT '',
    ZZHM TEXT DEFAULT '',
    NSRSBH TEXT DEFAULT '',
    GJ TEXT DEFAULT '',
    SFJWRY INTEGER DEFAULT 0,
    XB TEXT DEFAULT '',
    CSRQ TEXT DEFAULT '',
    RZSJ TEXT DEFAULT '',
    LZSJ TEXT DEFAULT '',
    SFGY INTEGER DEFAULT 1,
    LXDH TEXT DEFAULT '',
    BZ TEXT DEFAULT '',
    PRIMARY KEY (KJYWRID, NSRID)
);
CREATE INDEX IX_NSRJCXXZB_ZZHM ON NSRJCXXZB (KJYWRID, ZZLX, ZZHM);
)SQL";

constexpr const char* SchemaV1Agents = R"SQL(
-- Withholding agents.
CREATE TABLE KJYWRXX (
    KJYWRID INTEGER PRIMARY KEY,
    KJYWRMC TEXT NOT NULL,
    NSRSBH TEXT NOT NULL,
    SWDJZH TEXT DEFAULT '',
    DJXH TEXT DEFAULT '',
    SWJGDM TEXT DEFAULT '',
    SWJGMC TEXT DEFAULT '',
    SLSWJGDM TEXT DEFAULT '',
    SLSWJGMC TEXT DEFAULT '',
    SWSDM TEXT DEFAULT '',
    SSGLYDM TEXT DEFAULT '',
    HYDM TEXT DEFAULT '',
    HYMC TEXT DEFAULT '',
    DJZCLXDM TEXT DEFAULT '',
    LXR TEXT DEFAULT '',
    FDDBR TEXT DEFAULT '',
    CWFZR TEXT DEFAULT '',
    DZ TEXT DEFAULT '',
    DH TEXT DEFAULT '',
    YZBM TEXT DEFAULT '',
    EMAIL TEXT DEFAULT '',
    BTFDWBH TEXT DEFAULT '',
    DZBSZHH TEXT DEFAULT '',
    XZQHDM TEXT DEFAULT '',
    GSGBZE REAL DEFAULT 0,
    SFSS INTEGER DEFAULT 0,
    TYJNBZ INTEGER DEFAULT 0,
    TDHYBZ INTEGER DEFAULT 0,
    BMMS INTEGER DEFAULT 0,
    BMKG INTEGER DEFAULT 0,
    BMBH TEXT DEFAULT ''
);

-- System settings.
CREATE TABLE XTPZ (
    PZX TEXT PRIMARY KEY,
    PZZ TEXT NOT NULL
);

-- Code dictionaries; SWJGDM '' holds the nation-wide codes.
CREATE TABLE DM_ZZLX (
    DM TEXT NOT NULL,
    MC TEXT DEFAULT '',
    SWJGDM TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (DM, SWJGDM)
);
CREATE TABLE DM_SDXM (
    DM TEXT NOT NULL,
    MC TEXT DEFAULT '',
    SWJGDM TEXT NOT NULL DEFAULT '',
    SMDM TEXT DEFAULT '',
    PRIMARY KEY (DM, SWJGDM)
);
CREATE TABLE DM_GJ (
    DM TEXT NOT NULL,
    MC TEXT DEFAULT '',
    SWJGDM TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (DM, SWJGDM)
);

-- Void requests of declaration records; they go with their record.
CREATE TABLE SBZFXX (
    ID INTEGER PRIMARY KEY,
    SBZBID INTEGER NOT NULL REFERENCES SBZB (ID) ON DELETE CASCADE,
    KJYWRID INTEGER DEFAULT 0,
    WYSBH TEXT DEFAULT '',
    QQID TEXT DEFAULT '',
    SDYF TEXT DEFAULT '',
    SBYF TEXT DEFAULT '',
    BBLB TEXT DEFAULT '',
    QQSJ TEXT DEFAULT '',
    YDSJ TEXT DEFAULT '',
    ZT INTEGER DEFAULT 0,
    FKXX TEXT DEFAULT ''
);
CREATE INDEX IX_SBZFXX_SBZBID ON SBZFXX (SBZBID);
CREATE INDEX IX_SBZFXX_WYSBH ON SBZFXX (WYSBH);

-- Cloud change log: BM the changed table, CZLX the kind of change.
CREATE TABLE TBBGRZ (
    ID INTEGER PRIMARY KEY,
    KJYWRID INTEGER DEFAULT 0,
    BM TEXT DEFAULT '',
    CZLX TEXT DEFAULT '',
    NR TEXT DEFAULT '',
    CJSJ TEXT DEFAULT ''
);

-- Notification outbox of the app-notification manager.
CREATE TABLE TZFSX (
    ID INTEGER PRIMARY KEY,
    KJYWRID INTEGER DEFAULT 0,
    NR TEXT DEFAULT '',
    FSSJ TEXT DEFAULT ''
);
)SQL";

// Monthly detail rows: normal salaries (ZCGZXJMXB), the annual one-off
// bonus (QNYCXSR) and a third detail table (NTBCB), all of one shape.
// Besides their own columns they carry the amount columns of KJSDSBGB,
// which generation copies into the report table.
std::string detailTable(const std::string& name) {
    return "CREATE TABLE " + name + R"SQL( (
    ID INTEGER PRIMARY KEY,
    KJYWRID INTEGER NOT NULL,
    NSRID INTEGER NOT NULL,
    SDYF TEXT NOT NULL,
    SDXM TEXT DEFAULT '',
    CBBZ INTEGER DEFAULT 0,
    FTYFS INTEGER DEFAULT 0,
    YYNSSDE REAL DEFAULT 0,
    SKFDFS TEXT DEFAULT '',
    YXLZJZBL REAL DEFAULT 0,
    SJJZE REAL DEFAULT 0,
    NJGRBF REAL DEFAULT 0,
    QTQTFY REAL DEFAULT 0,
    QTSYJKBX REAL DEFAULT 0,
    QTTXF REAL DEFAULT 0,
    QSRQ TEXT DEFAULT '',
    ZZRQ TEXT DEFAULT '',
    SRE REAL DEFAULT 0,
    MSSD REAL DEFAULT 0,
    YLBX REAL DEFAULT 0,
    YLOBX REAL DEFAULT 0,
    SYBX REAL DEFAULT 0,
    ZFGJJ REAL DEFAULT 0,
    CCYZ REAL DEFAULT 0,
    YXKCSF REAL DEFAULT 0,
    QT REAL DEFAULT 0,
    SQKCXMHJ REAL DEFAULT 0,
    FYKCBZ REAL DEFAULT 0,
    ZYKCJZE REAL DEFAULT 0,
    YNSSDE REAL DEFAULT 0,
    SL REAL DEFAULT 0,
    SSKCS REAL DEFAULT 0,
    YNSE REAL DEFAULT 0,
    JMSE REAL DEFAULT 0,
    YSBSE REAL DEFAULT 0,
    SJYNSE REAL DEFAULT 0,
    BZ TEXT DEFAULT ''
);
CREATE INDEX IX_)SQL" + name + "_KJYWRID_SDYF ON " + name + " (KJYWRID, SDYF);\n";
}

std::string schemaV1() {
    return std::string(SchemaV1Reports) + detailTable("ZCGZXJMXB") + detailTable("QNYCXSR") + detailTable("NTBCB") +
           SchemaV1Agents;
}

// Version 2: the summary values of a generation on SBZB, the mark that a
// month's detail data changed after it was generated (kept by triggers,
// cleared when a generation stores the record), the unified-payment
// amounts, and the dictionary codes the sample data and the files use.
std::string changeTriggers(const std::string& table, const std::string& bblb) {
    std::string out;
    const char* events[][3] = {{"AI", "AFTER INSERT", "NEW"}, {"AD", "AFTER DELETE", "OLD"}, {"AU", "AFTER UPDATE", "NEW"}};
    for (auto& e : events) {
        out += "CREATE TRIGGER TR_" + table + "_" + e[0] + " " + e[1] + " ON " + table + " BEGIN UPDATE SBZB SET SJBG=1 "
               "WHERE KJYWRID=" + e[2] + ".KJYWRID AND SDYF=" + e[2] + ".SDYF AND BBLB='" + bblb + "' AND SBBZ=1 AND SJBG=0; ";
        if (std::string(e[0]) == "AU")
            out += "UPDATE SBZB SET SJBG=1 WHERE KJYWRID=OLD.KJYWRID AND SDYF=OLD.SDYF AND BBLB='" + bblb +
                   "' AND SBBZ=1 AND SJBG=0; ";
        out += "END;\n";
    }
    return out;
}

std::string schemaV2() {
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
        s += std::string("DROP INDEX IX_") + t + "_KJYWRID_SDYF;\nCREATE INDEX IX_" + t + "_KJYWRID_SDYF_NSRID ON " + t +
             " (KJYWRID, SDYF, NSRID);\n";
    s += changeTriggers("ZCGZXJMXB", "SB0603") + changeTriggers("QNYCXSR", "SB0603") + changeTriggers("NTBCB", "SB0603") +
         changeTriggers("XSGZRSDB", "SB0636") + changeTriggers("TSHYGZXJB", "SB0611");
    return s;
}

struct TMigration {
    int32_t version;
    std::string script;
};

const std::vector<TMigration>& migrations() {
    static const std::vector<TMigration> steps = {
        {1, schemaV1()},
        {2, schemaV2()},
        {3, SchemaV3Dictionaries() + SchemaV3Items() + SchemaV3TaxNsr()},
        {4, SchemaV4Feedback()},
    };
    return steps;
}

// The stored version, or -1 with the reason in why.
int32_t readVersion(IDBMechanism* db, std::string& why) {
    auto q = db->NewQuery("PRAGMA user_version");
    if (!q || !q->Open() || q->Eof()) {
        why = "cannot read the schema version: " + (q ? q->LastError() : db->LastError());
        return -1;
    }
    return static_cast<int32_t>(q->AsInteger(0));
}

}  // namespace

int32_t LatestSchemaVersion() { return migrations().back().version; }

int32_t SchemaVersion(IDBMechanism* db) {
    std::string ignored;
    return db ? readVersion(db, ignored) : -1;
}

int32_t EnsureSchema(IDBMechanism* db, std::string& error) {
    if (!db) {
        error = "no database";
        return -1;
    }
    const int32_t latest = LatestSchemaVersion();
    auto tooNew = [&](int32_t v) {
        error = "the database has schema version " + std::to_string(v) + ", newer than this program's " +
                std::to_string(latest);
        return -1;
    };
    int32_t current = readVersion(db, error);
    if (current < 0) return -1;
    if (current > latest) return tooNew(current);
    if (current == latest) return 0;

    if (db->StartTransaction() != 0) {
        error = "cannot start the schema transaction: " + db->LastError();
        return -1;
    }
    auto abandon = [&](const std::string& why) {
        error = why;
        db->Rollback();
        return -1;
    };
    // Read again under the write lock: another process may have migrated.
    std::string why;
    current = readVersion(db, why);
    if (current < 0) return abandon(why);
    if (current > latest) {
        db->Rollback();
        return tooNew(current);
    }
    for (const auto& step : migrations()) {
        if (step.version <= current) continue;
        if (ExecScript(db, step.script, why) != 0)
            return abandon("schema step " + std::to_string(step.version) + ": " + why);
    }
    auto store = db->NewCommand("PRAGMA user_version = " + std::to_string(latest));
    if (!store || !store->Execute())
        return abandon("cannot store the schema version: " + (store ? store->LastError() : db->LastError()));
    if (db->Commit() != 0) return abandon("cannot commit the schema: " + db->LastError());
    return 0;
}

int32_t RefreshStatistics(IDBMechanism* db, std::string& error) {
    if (!db) {
        error = "no database";
        return -1;
    }
    for (const char* table : {"ZCGZXJMXB", "QNYCXSR", "NTBCB", "NSRJCXXZB", "KJSDSBGB"}) {
        auto cmd = db->NewCommand(std::string("ANALYZE ") + table);
        if (!cmd->Execute()) {
            error = cmd->LastError();
            return -1;
        }
    }
    return 0;
}

}  // namespace taxdecl::host
