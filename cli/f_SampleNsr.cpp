#include "cli/f_SampleExtras.h"

namespace taxdecl::cli {
namespace {

bool run(IDBMechanism* db, const char* sql, int32_t kjywrid, const std::string* month, std::string& error) {
    auto cmd = db->NewCommand(sql);
    cmd->SetParamInteger("KJYWRID", kjywrid);
    if (month) cmd->SetParamText("SDYF", *month);
    if (cmd->Execute()) return true;
    error = std::string("sample registration/reductions: ") + cmd->LastError();
    return false;
}

}  // namespace

// Every fifth taxpayer and every holder of a foreign passport needs
// registering; every tenth of them and the passport holders have every
// registration value filled, the others only the mobile number they had.
bool WriteSampleRegistration(IDBMechanism* db, int32_t kjywrid, uint64_t, std::string& error) {
    return run(db,
               "UPDATE NSRJCXXZB SET DJBZ = 1 WHERE KJYWRID = :KJYWRID AND (NSRID % 5 = 3 OR ZZLX = '208')",
               kjywrid, nullptr, error) &&
           run(db,
               "UPDATE NSRJCXXZB SET GH = printf('E%06d', NSRID), YZBM = '310120', XBDM = NSRID % 2 + 1, "
               "GRGBTZE = (NSRID % 3) * 10000, SFGD = (NSRID % 3 <> 0), SFCJLSGL = (NSRID % 7 = 0), RQBZ = 1, "
               "LHSJ = '2025-03-01', YJLJSJ = '2027-02-28', RZQX = 24, JNZW = NSRID % 4, JWZW = (NSRID + 1) % 4, "
               "ZFD = SFJWRY, GDDHHM = printf('021-6%07d', NSRID), EMAIL = printf('p%d@example.com', NSRID), "
               "JCJZDZ = '上海市浦东新区世纪大道100号', GZDW = '示例科技有限公司', RZQXQ = '2025-03-01', "
               "RZQXZ = '2027-02-28', YJLJDD = '上海', JWZFGGBDQ = GJ "
               "WHERE KJYWRID = :KJYWRID AND DJBZ = 1 AND (NSRID % 10 = 8 OR ZZLX = '208')",
               kjywrid, nullptr, error);
}

// Reductions for the first three taxpayers with tax on their wages of
// the month (half their wage tax, at most 300), and a treaty reduction
// for the first foreign one (a quarter of it): within what the month's
// report holds for them.
bool WriteSampleReductions(IDBMechanism* db, int32_t kjywrid, const std::string& month, uint64_t,
                           std::string& error) {
    return run(db,
               "INSERT OR IGNORE INTO JMSXMXB (KJYWRID, SDYF, BBLB, NSRID, JMSXDM, JMXZDM, JMSE) "
               "SELECT KJYWRID, SDYF, 'SB0603', NSRID, '0001', '0005013601', ROUND(MIN(YNSE / 2, 300), 2) "
               "FROM ZCGZXJMXB WHERE KJYWRID = :KJYWRID AND SDYF = :SDYF AND SDXM = '0101' AND YNSE >= 1 "
               "ORDER BY NSRID LIMIT 3",
               kjywrid, &month, error) &&
           run(db,
               "INSERT OR IGNORE INTO SSXDMXB (KJYWRID, SDYF, BBLB, NSRID, SDLXDM, XDGJDQDM, SSXDDM, SSXDTK, "
               "SSXDMCJTK, JMSXDM, JMXZDM, JMSE) "
               "SELECT m.KJYWRID, m.SDYF, 'SB0603', m.NSRID, '01', t.GJ, '0840', '第十五条', '中美税收协定第十五条', "
               "'0099', '0005129999', ROUND(m.YNSE / 4, 2) FROM ZCGZXJMXB m JOIN NSRJCXXZB t "
               "ON t.KJYWRID = m.KJYWRID AND t.NSRID = m.NSRID WHERE m.KJYWRID = :KJYWRID AND m.SDYF = :SDYF "
               "AND m.SDXM = '0101' AND m.YNSE >= 1 AND t.SFJWRY = 1 ORDER BY m.NSRID LIMIT 1",
               kjywrid, &month, error);
}

}  // namespace taxdecl::cli
