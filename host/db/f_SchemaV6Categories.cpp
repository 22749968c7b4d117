// Version 5: what the restricted-share and specific-industry report files
// read. XSGZRSDB gains the securities account, the stock's code and name,
// the price per share, the shares transferred, their original value and
// the reasonable taxes; TSHYGZXJB the apportioned monthly taxable income,
// the quick deduction, the apportionment months, a remark and the sources
// of the attachment (employee number, months from and to, other fees,
// commercial health insurance, tax-deferred pension insurance). The
// income-item dictionary gains the foreign persons' specific-industry
// item and the restricted-share item. A health-insurance row belongs to
// one report category (the withholding report's until told otherwise).
#include "host/db/f_SchemaSteps.h"

namespace taxdecl::host {

std::string SchemaV6Categories() {
    return R"SQL(
ALTER TABLE XSGZRSDB ADD COLUMN ZQZH TEXT DEFAULT '';
ALTER TABLE XSGZRSDB ADD COLUMN GPDM TEXT DEFAULT '';
ALTER TABLE XSGZRSDB ADD COLUMN GPMC TEXT DEFAULT '';
ALTER TABLE XSGZRSDB ADD COLUMN MGJSJG REAL DEFAULT 0;
ALTER TABLE XSGZRSDB ADD COLUMN ZRGS INTEGER DEFAULT 0;
ALTER TABLE XSGZRSDB ADD COLUMN XSGYZ REAL DEFAULT 0;
ALTER TABLE XSGZRSDB ADD COLUMN HLSF REAL DEFAULT 0;
ALTER TABLE TSHYGZXJB ADD COLUMN YYNSSDE REAL DEFAULT 0;
ALTER TABLE TSHYGZXJB ADD COLUMN SSKCS REAL DEFAULT 0;
ALTER TABLE TSHYGZXJB ADD COLUMN FTYFS INTEGER DEFAULT 0;
ALTER TABLE TSHYGZXJB ADD COLUMN BZ TEXT DEFAULT '';
ALTER TABLE TSHYGZXJB ADD COLUMN GH TEXT DEFAULT '';
ALTER TABLE TSHYGZXJB ADD COLUMN QSYFQ INTEGER DEFAULT 1;
ALTER TABLE TSHYGZXJB ADD COLUMN QSYFZ INTEGER DEFAULT 12;
ALTER TABLE TSHYGZXJB ADD COLUMN QTFY REAL DEFAULT 0;
ALTER TABLE TSHYGZXJB ADD COLUMN SYJKBX REAL DEFAULT 0;
ALTER TABLE TSHYGZXJB ADD COLUMN TXF REAL DEFAULT 0;
ALTER TABLE SYJKBXXX ADD COLUMN BBLB TEXT DEFAULT 'SB0603';
INSERT INTO DM_SDXM (DM, MC, SWJGDM, SMDM) VALUES
    ('0102', '外籍人员特定行业工资薪金', '0102', '101010200'),
    ('0704', '限售股转让所得', '0704', '101070400');
)SQL";
}

}  // namespace taxdecl::host
