// The configuration files the host ships, in plain text; installed
// enciphered into the data folder when missing.
#include "host/core/f_ConfigFiles.h"

namespace taxdecl::host {

const std::vector<TShippedConfigFile>& ShippedConfigFiles() {
    static const std::vector<TShippedConfigFile> files = {
        {"GenReportDataConfig", "GenReportDataConfig.xml.enc", R"XML(<?xml version="1.0" encoding="UTF-8"?>
<GenReportDatas>
  <GenReportData TABLE="ZCGZXJMXB" DISPLAY="正常工资薪金所得明细表" SBTABLE="KJSDSBGB">
    <GenReportDataField NAME="KJYWRID" TOFIELD="KJYWRID"/>
    <GenReportDataField NAME="NSRID" TOFIELD="NSRID"/>
    <GenReportDataField NAME="SDYF" TOFIELD="SDYF"/>
    <GenReportDataField NAME="SDXM" TOFIELD="SDXM"/>
    <GenReportDataField NAME="CBBZ" TOFIELD="CBBZ"/>
    <GenReportDataField NAME="QSRQ" TOFIELD="QSRQ"/>
    <GenReportDataField NAME="ZZRQ" TOFIELD="ZZRQ"/>
    <GenReportDataField NAME="SRE" TOFIELD="SRE"/>
    <GenReportDataField NAME="MSSD" TOFIELD="MSSD"/>
    <GenReportDataField NAME="YLBX" TOFIELD="YLBX"/>
    <GenReportDataField NAME="YLOBX" TOFIELD="YLOBX"/>
    <GenReportDataField NAME="SYBX" TOFIELD="SYBX"/>
    <GenReportDataField NAME="ZFGJJ" TOFIELD="ZFGJJ"/>
    <GenReportDataField NAME="CCYZ" TOFIELD="CCYZ"/>
    <GenReportDataField NAME="YXKCSF" TOFIELD="YXKCSF"/>
    <GenReportDataField NAME="QT" TOFIELD="QT"/>
    <GenReportDataField NAME="SQKCXMHJ" TOFIELD="SQKCXMHJ"/>
    <GenReportDataField NAME="FYKCBZ" TOFIELD="FYKCBZ"/>
    <GenReportDataField NAME="ZYKCJZE" TOFIELD="ZYKCJZE"/>
    <GenReportDataField NAME="YNSSDE" TOFIELD="YNSSDE"/>
    <GenReportDataField NAME="SL" TOFIELD="SL"/>
    <GenReportDataField NAME="SSKCS" TOFIELD="SSKCS"/>
    <GenReportDataField NAME="YNSE" TOFIELD="YNSE"/>
    <GenReportDataField NAME="JMSE" TOFIELD="JMSE"/>
    <GenReportDataField NAME="YSBSE" TOFIELD="YSBSE"/>
    <GenReportDataField NAME="SJYNSE" TOFIELD="SJYNSE"/>
    <GenReportDataField NAME="BZ" TOFIELD="BZ"/>
  </GenReportData>
  <GenReportData TABLE="QNYCXSR" DISPLAY="全年一次性奖金收入明细表" SBTABLE="KJSDSBGB">
    <GenReportDataField NAME="KJYWRID" TOFIELD="KJYWRID"/>
    <GenReportDataField NAME="NSRID" TOFIELD="NSRID"/>
    <GenReportDataField NAME="SDYF" TOFIELD="SDYF"/>
    <GenReportDataField NAME="SDXM" TOFIELD="SDXM"/>
    <GenReportDataField NAME="CBBZ" TOFIELD="CBBZ"/>
    <GenReportDataField NAME="QSRQ" TOFIELD="QSRQ"/>
    <GenReportDataField NAME="ZZRQ" TOFIELD="ZZRQ"/>
    <GenReportDataField NAME="SRE" TOFIELD="SRE"/>
    <GenReportDataField NAME="MSSD" TOFIELD="MSSD"/>
    <GenReportDataField NAME="YLBX" TOFIELD="YLBX"/>
    <GenReportDataField NAME="YLOBX" TOFIELD="YLOBX"/>
    <GenReportDataField NAME="SYBX" TOFIELD="SYBX"/>
    <GenReportDataField NAME="ZFGJJ" TOFIELD="ZFGJJ"/>
    <GenReportDataField NAME="CCYZ" TOFIELD="CCYZ"/>
    <GenReportDataField NAME="YXKCSF" TOFIELD="YXKCSF"/>
    <GenReportDataField NAME="QT" TOFIELD="QT"/>
    <GenReportDataField NAME="SQKCXMHJ" TOFIELD="SQKCXMHJ"/>
    <GenReportDataField NAME="FYKCBZ" TOFIELD="FYKCBZ"/>
    <GenReportDataField NAME="ZYKCJZE" TOFIELD="ZYKCJZE"/>
    <GenReportDataField NAME="YNSSDE" TOFIELD="YNSSDE"/>
    <GenReportDataField NAME="SL" TOFIELD="SL"/>
    <GenReportDataField NAME="SSKCS" TOFIELD="SSKCS"/>
    <GenReportDataField NAME="YNSE" TOFIELD="YNSE"/>
    <GenReportDataField NAME="JMSE" TOFIELD="JMSE"/>
    <GenReportDataField NAME="YSBSE" TOFIELD="YSBSE"/>
    <GenReportDataField NAME="SJYNSE" TOFIELD="SJYNSE"/>
    <GenReportDataField NAME="BZ" TOFIELD="BZ"/>
  </GenReportData>
  <GenReportData TABLE="NTBCB" DISPLAY="内退一次性补偿金明细表" SBTABLE="KJSDSBGB">
    <GenReportDataField NAME="KJYWRID" TOFIELD="KJYWRID"/>
    <GenReportDataField NAME="NSRID" TOFIELD="NSRID"/>
    <GenReportDataField NAME="SDYF" TOFIELD="SDYF"/>
    <GenReportDataField NAME="SDXM" TOFIELD="SDXM"/>
    <GenReportDataField NAME="CBBZ" TOFIELD="CBBZ"/>
    <GenReportDataField NAME="QSRQ" TOFIELD="QSRQ"/>
    <GenReportDataField NAME="ZZRQ" TOFIELD="ZZRQ"/>
    <GenReportDataField NAME="SRE" TOFIELD="SRE"/>
    <GenReportDataField NAME="MSSD" TOFIELD="MSSD"/>
    <GenReportDataField NAME="YLBX" TOFIELD="YLBX"/>
    <GenReportDataField NAME="YLOBX" TOFIELD="YLOBX"/>
    <GenReportDataField NAME="SYBX" TOFIELD="SYBX"/>
    <GenReportDataField NAME="ZFGJJ" TOFIELD="ZFGJJ"/>
    <GenReportDataField NAME="CCYZ" TOFIELD="CCYZ"/>
    <GenReportDataField NAME="YXKCSF" TOFIELD="YXKCSF"/>
    <GenReportDataField NAME="QT" TOFIELD="QT"/>
    <GenReportDataField NAME="SQKCXMHJ" TOFIELD="SQKCXMHJ"/>
    <GenReportDataField NAME="FYKCBZ" TOFIELD="FYKCBZ"/>
    <GenReportDataField NAME="ZYKCJZE" TOFIELD="ZYKCJZE"/>
    <GenReportDataField NAME="YNSSDE" TOFIELD="YNSSDE"/>
    <GenReportDataField NAME="SL" TOFIELD="SL"/>
    <GenReportDataField NAME="SSKCS" TOFIELD="SSKCS"/>
    <GenReportDataField NAME="YNSE" TOFIELD="YNSE"/>
    <GenReportDataField NAME="JMSE" TOFIELD="JMSE"/>
    <GenReportDataField NAME="YSBSE" TOFIELD="YSBSE"/>
    <GenReportDataField NAME="SJYNSE" TOFIELD="SJYNSE"/>
    <GenReportDataField NAME="BZ" TOFIELD="BZ"/>
  </GenReportData>
</GenReportDatas>
)XML"},
    };
    return files;
}

}  // namespace taxdecl::host
