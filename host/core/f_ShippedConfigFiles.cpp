// The configuration files the host ships, in plain text; installed
// enciphered into the data folder when missing.
#include "host/core/f_ConfigFiles.h"

#include <utility>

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

// AmendDeclareConfig: the tables whose month an amendment of each category
// backs up, into BK_<table> (schema step 7). The tax-reduction tables hold
// every category's rows of the month and are listed under SB0603 alone
// (docs/records.md); tables without a CBBZ column say so.
std::string amendDeclareConfig() {
    struct TTable {
        const char* name;
        const char* display;
        bool partitioned;
    };
    static const std::pair<const char*, std::vector<TTable>> categories[] = {
        {"SB0603",
         {{"ZCGZXJMXB", "正常工资薪金所得明细表", true},
          {"QNYCXSR", "全年一次性奖金收入明细表", true},
          {"NTBCB", "内退一次性补偿金明细表", true},
          {"KJSDSBGB", "扣缴个人所得税报告表", true},
          {"JMSXMXB", "减免事项明细表", false},
          {"SSXDMXB", "税收协定减免明细表", false},
          {"SYJKBXXX", "商业健康保险明细表", false}}},
        {"SB0636", {{"XSGZRSDB", "限售股转让所得报告表", true}}},
        {"SB0611", {{"TSHYGZXJB", "特定行业工资薪金报告表", true}}},
    };
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<AmendDeclareConfig>\n";
    for (const auto& [bblb, tables] : categories) {
        xml += std::string("  <Tables BBLB=\"") + bblb + "\">\n";
        for (const auto& t : tables)
            xml += std::string("    <Table NAME=\"") + t.name + "\" DISPLAY=\"" + t.display + "\" BKTABLE=\"BK_" +
                   t.name + "\"" + (t.partitioned ? "" : " CBBZ=\"FALSE\"") + "/>\n";
        xml += "  </Tables>\n";
    }
    return xml + "</AmendDeclareConfig>\n";
}

}  // namespace

const std::vector<TShippedConfigFile>& ShippedConfigFiles() {
    static const std::vector<TShippedConfigFile> files = {
        {"GenReportDataConfig", "GenReportDataConfig.xml.enc", genReportDataConfig()},
        {"AmendDeclareConfig", "AmendDeclareConfig.xml.enc", amendDeclareConfig()},
    };
    return files;
}

}  // namespace taxdecl::host
