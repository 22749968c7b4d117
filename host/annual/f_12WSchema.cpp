/*
 * Supplies the SQL script that creates the annual report and item tables, creates and fills three
 * dictionaries, and links existing dictionaries to the annual items. DM_TDDM and DM_SDXM must
 * exist before it runs, because it inserts into the one and alters the other. CREATE TABLE without
 * IF NOT EXISTS and ADD COLUMN fail when repeated, so a database can take the script once. The
 * item key is the report key plus NDSDXM, which gives each report at most one row per annual item.
 */
#include "host/annual/f_12WSchema.h"
#include "host/db/f_SchemaSteps.h"

namespace taxdecl::host {
namespace {

// The columns of GRSDS12WSBB must match kHeadColumns in the report manager, and its index on WYSBH
// suits the range search for used numbers. SWJGDM may differ from DM: position '3' carries '9'. In
// DM_TDDM two JS values can lead to one item, as gpzrsd and restricted both give '10'. The updates
// at the end split monthly codes of one group: '0702' goes to '10', but '0701' and '0703' to '09'.
// Codes that no update names keep ''.
constexpr const char* kTables = R"SQL(
-- Annual self-declaration above 120,000 yuan: one report per agent, year
-- and taxpayer, with the head values, the ten totals and the state.
CREATE TABLE GRSDS12WSBB (
    KJYWRID INTEGER NOT NULL,
    SDNF TEXT NOT NULL,
    NSRID INTEGER NOT NULL,
    XM TEXT DEFAULT '',
    ZZLX TEXT DEFAULT '',
    ZZHM TEXT DEFAULT '',
    NSRSBH TEXT DEFAULT '',
    GJ TEXT DEFAULT '',
    ZW TEXT DEFAULT '',
    ZY TEXT DEFAULT '',
    LXDH TEXT DEFAULT '',
    JYDWNSRSBH TEXT DEFAULT '',
    JYDWNSRMC TEXT DEFAULT '',
    ZHTS INTEGER DEFAULT 0,
    JNYXLXDZ TEXT DEFAULT '',
    JNJZDYZBM TEXT DEFAULT '',
    JNSDE REAL DEFAULT 0,
    JWSDE REAL DEFAULT 0,
    SDEHJ REAL DEFAULT 0,
    YNSSDE REAL DEFAULT 0,
    YNSE REAL DEFAULT 0,
    YKJSE REAL DEFAULT 0,
    DKSE REAL DEFAULT 0,
    JMSE REAL DEFAULT 0,
    YBSE REAL DEFAULT 0,
    YTSE REAL DEFAULT 0,
    BZ TEXT DEFAULT '',
    SBZT INTEGER DEFAULT 0,
    SBLX INTEGER DEFAULT 0,
    SBCS INTEGER DEFAULT 1,
    WYSBH TEXT DEFAULT '',
    FKXX TEXT DEFAULT '',
    FKBZ INTEGER DEFAULT 0,
    FSBZ INTEGER DEFAULT 1,
    PRIMARY KEY (KJYWRID, SDNF, NSRID)
);
CREATE INDEX IX_GRSDS12WSBB_WYSBH ON GRSDS12WSBB (WYSBH);
-- Its amounts per annual income item (dictionary NDSDXM).
CREATE TABLE GRSDS12WSBMXB (
    KJYWRID INTEGER NOT NULL,
    SDNF TEXT NOT NULL,
    NSRID INTEGER NOT NULL,
    NDSDXM TEXT NOT NULL,
    JNSDE REAL DEFAULT 0,
    JWSDE REAL DEFAULT 0,
    SDEHJ REAL DEFAULT 0,
    YNSSDE REAL DEFAULT 0,
    YNSE REAL DEFAULT 0,
    YKJSE REAL DEFAULT 0,
    DKSE REAL DEFAULT 0,
    JMSE REAL DEFAULT 0,
    YBSE REAL DEFAULT 0,
    YTSE REAL DEFAULT 0,
    BZ TEXT DEFAULT '',
    PRIMARY KEY (KJYWRID, SDNF, NSRID, NDSDXM)
);
CREATE TABLE DM_ZW (DM TEXT NOT NULL, MC TEXT DEFAULT '', SWJGDM TEXT NOT NULL DEFAULT '', PRIMARY KEY (DM, SWJGDM));
CREATE TABLE DM_ZY (DM TEXT NOT NULL, MC TEXT DEFAULT '', SWJGDM TEXT NOT NULL DEFAULT '', PRIMARY KEY (DM, SWJGDM));
CREATE TABLE DM_NDSDXM (DM TEXT NOT NULL, MC TEXT DEFAULT '', SWJGDM TEXT NOT NULL DEFAULT '', PRIMARY KEY (DM, SWJGDM));
INSERT INTO DM_ZW (DM, MC, SWJGDM) VALUES ('1', '高层', '1'), ('2', '中层', '2'), ('3', '普通', '9');
INSERT INTO DM_ZY (DM, MC, SWJGDM) VALUES
    ('10000', '国家机关、党群组织、企业、事业单位负责人', '10000'), ('20000', '专业技术人员', '20000'),
    ('30000', '办事人员和有关人员', '30000'), ('40000', '商业、服务业人员', '40000'),
    ('50000', '农、林、牧、渔、水利业生产人员', '50000'), ('60000', '生产、运输设备操作人员及有关人员', '60000'),
    ('70000', '军人', '70000'), ('80000', '不便分类的其他从业人员', '80000');
INSERT INTO DM_NDSDXM (DM, MC, SWJGDM) VALUES
    ('01', '工资、薪金所得', '01'), ('02', '个体工商户的生产、经营所得', '02'),
    ('03', '对企事业单位的承包经营、承租经营所得', '03'), ('04', '劳务报酬所得', '04'), ('05', '稿酬所得', '05'),
    ('06', '特许权使用费所得', '06'), ('07', '利息、股息、红利所得', '07'), ('08', '财产租赁所得', '08'),
    ('09', '财产转让所得', '09'), ('10', '其中：股票转让所得', '10'), ('11', '其中：个人房屋转让所得', '11'),
    ('12', '偶然所得', '12'), ('13', '其他所得', '13');
INSERT INTO DM_TDDM (ZD, JS, DM) VALUES
    ('NDSDXM', 'gzxj', '01'), ('NDSDXM', 'scjysd', '02'), ('NDSDXM', 'cbczjysd', '03'), ('NDSDXM', 'lwbcsd', '04'),
    ('NDSDXM', 'gcsd', '05'), ('NDSDXM', 'txqsyfsd', '06'), ('NDSDXM', 'lxgxhlsd', '07'), ('NDSDXM', 'cczlsd', '08'),
    ('NDSDXM', 'cczrsd', '09'), ('NDSDXM', 'gpzrsd', '10'), ('NDSDXM', 'fwzrsd', '11'), ('NDSDXM', 'orsd', '12'),
    ('NDSDXM', 'qtsd', '13'), ('NDSDXM', 'restricted', '10'), ('NDSDXM', 'industry', '01');
-- The annual item a monthly income item counts under ('' counts as 13).
ALTER TABLE DM_SDXM ADD COLUMN NDSDXM TEXT DEFAULT '';
UPDATE DM_SDXM SET NDSDXM = '01' WHERE DM LIKE '01%';
UPDATE DM_SDXM SET NDSDXM = '04' WHERE DM = '0201';
UPDATE DM_SDXM SET NDSDXM = '05' WHERE DM = '0301';
UPDATE DM_SDXM SET NDSDXM = '06' WHERE DM = '0403';
UPDATE DM_SDXM SET NDSDXM = '07' WHERE DM = '0501';
UPDATE DM_SDXM SET NDSDXM = '08' WHERE DM IN ('0601', '0602');
UPDATE DM_SDXM SET NDSDXM = '09' WHERE DM IN ('0701', '0703');
UPDATE DM_SDXM SET NDSDXM = '10' WHERE DM = '0702';
UPDATE DM_SDXM SET NDSDXM = '12' WHERE DM = '0801';
UPDATE DM_SDXM SET NDSDXM = '13' WHERE DM = '0901';
)SQL";

}  // namespace

// The script spells out the table names instead of using k12WReportTable and k12WItemTable, so a
// renamed table has to be changed in both places.
std::string Schema12W() { return kTables; }

}  // namespace taxdecl::host
