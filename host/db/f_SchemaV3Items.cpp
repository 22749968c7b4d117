#include "host/db/f_SchemaSteps.h"

namespace taxdecl::host {
namespace {

// The values of the income categories of the report attachment, on each
// of the three detail tables (their rows go into the report table with
// their item code). Without a default: a value not entered stays NULL,
// so an item does not carry it.
constexpr const char* kAttachmentColumns[][2] = {
    // employee number; foreign persons' wage tax; the month's wage and its
    // deduction (bonus); actual working years (labour-contract compensation)
    {"GH", "TEXT"}, {"SYGS", "TEXT"}, {"DYGZ", "REAL"}, {"DYGZJCFY", "REAL"}, {"SJGZNXS", "INTEGER"},
    // stock options
    {"GPQQSRLB", "TEXT"}, {"XQR", "TEXT"}, {"SQR", "TEXT"}, {"GPDM", "TEXT"}, {"GPMC", "TEXT"}, {"GPLX", "TEXT"},
    {"GPQQXQGPMGJG", "REAL"}, {"GPQQZFMGSQJG", "REAL"}, {"GPQQGPSL", "REAL"}, {"GPZZXQGPFS", "REAL"},
    {"XZXGPDJRJG", "REAL"}, {"XZXGPJJZJG", "REAL"}, {"XZXGPJJGPFS", "REAL"}, {"XZXGPBJLDXGPFS", "REAL"},
    {"XZXGPBJLDXZFJE", "REAL"}, {"LJXQSR", "REAL"}, {"GDYFS", "INTEGER"}, {"YJSE", "REAL"},
    // foreign persons' salary: days and pay inside and outside the country,
    // tax-free allowances
    {"JNTS", "REAL"}, {"JNSDJNZF", "REAL"}, {"JNSDJWZF", "REAL"}, {"JWTS", "REAL"}, {"JWSDJNZF", "REAL"},
    {"JWSDJWZF", "REAL"}, {"ZFBT", "REAL"}, {"HSBT", "REAL"}, {"XYF", "REAL"}, {"BQF", "REAL"}, {"CCBT", "REAL"},
    {"TQF", "REAL"}, {"YYPXF", "REAL"}, {"ZNJYF", "REAL"}, {"QTFY", "REAL"},
    // annuity drawings
    {"YWSJFE", "REAL"}, {"QBJFE", "REAL"}, {"SFYCXLQ", "TEXT"},
};

// Income items beyond the first four, the roles the report attachment
// gives items and stock-option types, and the small dictionaries it reads.
constexpr const char* kSeeds = R"SQL(
ALTER TABLE KJYWRXX ADD COLUMN KJYWRXXBZ INTEGER DEFAULT 1;
INSERT INTO DM_SDXM (DM, MC, SWJGDM, SMDM) VALUES
    ('0104', '外籍人员全年一次性奖金', '0104', '101010400'),
    ('0105', '解除劳动合同一次性补偿金', '0105', '101010500'),
    ('0106', '个人股票期权所得', '0106', '101010600'),
    ('0109', '提前退休一次性补贴', '0109', '101010900'),
    ('0110', '企业年金领取', '0110', '101011000'),
    ('0111', '职业年金领取', '0111', '101011100'),
    ('0201', '劳务报酬所得', '0201', '101020100'),
    ('0301', '稿酬所得', '0301', '101030100'),
    ('0403', '特许权使用费所得', '0403', '101040300'),
    ('0501', '利息股息红利所得', '0501', '101050100'),
    ('0601', '个人房屋出租所得', '0601', '101060100'),
    ('0602', '其他财产租赁所得', '0602', '101060200'),
    ('0701', '财产拍卖所得及回流文物拍卖所得', '0701', '101070100'),
    ('0702', '股权转让所得', '0702', '101070200'),
    ('0703', '其他财产转让所得', '0703', '101070300'),
    ('0801', '偶然所得', '0801', '101080100'),
    ('0901', '其他所得', '0901', '101090100');
INSERT INTO DM_TDDM (ZD, JS, DM) VALUES
    ('SDXM', 'W', '0108'), ('SDXM', 'D', '0103'), ('SDXM', 'T', '0105'), ('SDXM', 'R', '0107'),
    ('SDXM', 'S', '0106'), ('SDXM', 'A1', '0110'), ('SDXM', 'A2', '0111'),
    ('GPQQSRLB', 'P1', '1'), ('GPQQSRLB', 'P2', '2');
INSERT INTO DM_SKFDFS (DM, MC, SWJGDM) VALUES
    ('01', '自行负担', '01'), ('02', '雇主全额负担', '02'), ('03', '雇主定额负担', '03'), ('04', '雇主定率负担', '04');
INSERT INTO DM_YXLZJZBL (DM, MC, SWJGDM) VALUES
    ('0', '不允许列支', '0'), ('30', '按30%列支', '1'), ('100', '全额列支', '2');
INSERT INTO DM_GPQQSRLB (DM, MC, SWJGDM) VALUES
    ('1', '股票期权', '1'), ('2', '股票增值权', '2'), ('3', '限制性股票', '3'), ('4', '股权奖励', '4');
)SQL";

}  // namespace

std::string SchemaV3Items() {
    std::string s;
    for (const char* table : {"ZCGZXJMXB", "QNYCXSR", "NTBCB"})
        for (const auto& c : kAttachmentColumns)
            s += std::string("ALTER TABLE ") + table + " ADD COLUMN " + c[0] + " " + c[1] + ";\n";
    return s + kSeeds;
}

}  // namespace taxdecl::host
