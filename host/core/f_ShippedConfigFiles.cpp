// The configuration files the host ships, in plain text; installed
// enciphered into the data folder when missing.
#include "host/core/f_ConfigFiles.h"

namespace taxdecl::host {
namespace {

// GenReportDataConfig: each of the three monthly detail tables gives the
// withholding report its key, its dates and every amount column, each
// under its own name.
std::string genReportDataConfig() {
    static const char* const fields[] = {
        "KJYWRID", "NSRID", "SDYF", "SDXM", "CBBZ", "QSRQ", "ZZRQ", "SRE", "MSSD", "YLBX", "YLOBX", "SYBX", "ZFGJJ",
        "CCYZ", "YXKCSF", "QT", "SQKCXMHJ", "FYKCBZ", "ZYKCJZE", "YNSSDE", "SL", "SSKCS", "YNSE", "JMSE", "YSBSE",
        "SJYNSE", "BZ"};
    static const char* const tables[][2] = {{"ZCGZXJMXB", "正常工资薪金所得明细表"},
                                            {"QNYCXSR", "全年一次性奖金收入明细表"},
                                            {"NTBCB", "内退一次性补偿金明细表"}};
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GenReportDatas>\n";
    for (const auto& [table, display] : tables) {
        xml += std::string("  <GenReportData TABLE=\"") + table + "\" DISPLAY=\"" + display +
               "\" SBTABLE=\"KJSDSBGB\">\n";
        for (const char* field : fields)
            xml += std::string("    <GenReportDataField NAME=\"") + field + "\" TOFIELD=\"" + field + "\"/>\n";
        xml += "  </GenReportData>\n";
    }
    return xml + "</GenReportDatas>\n";
}

}  // namespace

const std::vector<TShippedConfigFile>& ShippedConfigFiles() {
    static const std::vector<TShippedConfigFile> files = {
        {"GenReportDataConfig", "GenReportDataConfig.xml.enc", genReportDataConfig()},
    };
    return files;
}

}  // namespace taxdecl::host
