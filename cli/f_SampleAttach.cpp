// Sample values of the report attachment. The month's wage and bonus rows
// keep their number and their amounts; they gain an employee number and,
// chosen by taxpayer id and seed, a tax-bearing method, other deductions,
// a donation ratio, annuity contributions and (bonus) the month's wage and
// its deduction. Stock-option and foreign persons' bonus rows are added
// to the bonus table, taxed like the annual bonus.
#include <vector>

#include "cli/f_MonthText.h"
#include "cli/f_SampleExtras.h"
#include "cli/f_TaxRates.h"

namespace taxdecl::cli {
namespace {

bool exec(IDBMechanism* db, const std::string& sql, int32_t kjywrid, const std::string& month, int64_t pick,
          std::string& error) {
    auto cmd = db->NewCommand(sql);
    if (!cmd) {
        error = "sample attachment values: " + db->LastError();
        return false;
    }
    cmd->SetParamInteger("KJYWRID", kjywrid);
    cmd->SetParamText("SDYF", month);
    if (sql.find(":PICK") != std::string::npos) cmd->SetParamInteger("PICK", pick);
    if (!cmd->Execute()) {
        error = "sample attachment values: " + cmd->LastError();
        return false;
    }
    return true;
}

// Set-based updates of the month's rows; :PICK shifts which taxpayers
// each value falls on with the seed.
constexpr const char* kUpdates[] = {
    "UPDATE ZCGZXJMXB SET GH = 'G' || substr('000000' || NSRID, -6) WHERE KJYWRID=:KJYWRID AND SDYF=:SDYF",
    "UPDATE QNYCXSR SET GH = 'G' || substr('000000' || NSRID, -6) WHERE KJYWRID=:KJYWRID AND SDYF=:SDYF",
    // employer-borne tax
    "UPDATE ZCGZXJMXB SET SKFDFS = CASE (NSRID + :PICK) % 3 WHEN 0 THEN '02' ELSE '01' END "
    "WHERE KJYWRID=:KJYWRID AND SDYF=:SDYF AND SDXM='0101' AND (NSRID + :PICK) % 7 < 2",
    // other deductions: other costs and health insurance
    "UPDATE ZCGZXJMXB SET QTQTFY = 100, QTSYJKBX = 200 "
    "WHERE KJYWRID=:KJYWRID AND SDYF=:SDYF AND SDXM='0101' AND (NSRID + :PICK) % 5 = 1",
    // donations deductible at 30 percent
    "UPDATE ZCGZXJMXB SET YXLZJZBL = 30, SJJZE = 500 "
    "WHERE KJYWRID=:KJYWRID AND SDYF=:SDYF AND SDXM='0101' AND (NSRID + :PICK) % 11 = 2",
    // annuity contributions of the person
    "UPDATE ZCGZXJMXB SET NJGRBF = 200 WHERE KJYWRID=:KJYWRID AND SDYF=:SDYF AND SDXM='0101' "
    "AND (NSRID + :PICK) % 6 = 4",
    // the month's wage below its deduction (the bonus item's difference)
    "UPDATE QNYCXSR SET DYGZ = 3000 + (NSRID % 5) * 500, DYGZJCFY = 5000 "
    "WHERE KJYWRID=:KJYWRID AND SDYF=:SDYF AND SDXM='0103' AND (NSRID + :PICK) % 3 = 0",
};

struct TAddedRow {
    int64_t nsrid;
    bool stockOption;  // else a foreign person's bonus
};

}  // namespace

bool WriteSampleAttachmentValues(IDBMechanism* db, int32_t kjywrid, const std::string& month, uint64_t seed,
                                 std::string& error) {
    const int64_t pick = static_cast<int64_t>(seed % 97);
    for (const char* sql : kUpdates)
        if (!exec(db, sql, kjywrid, month, pick, error)) return false;

    // Who gets an added row: a few employees with a wage row this month.
    std::vector<TAddedRow> added;
    {
        auto q = db->NewQuery(
            "SELECT D.NSRID, N.SFJWRY FROM ZCGZXJMXB D JOIN NSRJCXXZB N ON N.KJYWRID = D.KJYWRID AND N.NSRID = D.NSRID "
            "WHERE D.KJYWRID=:KJYWRID AND D.SDYF=:SDYF AND D.SDXM='0101' "
            "AND (N.SFJWRY = 1 OR (D.NSRID + :PICK) % 19 = 0) "
            "ORDER BY D.NSRID");
        q->SetParamInteger("KJYWRID", kjywrid);
        q->SetParamText("SDYF", month);
        q->SetParamInteger("PICK", pick);
        if (!q->Open()) {
            error = "sample attachment values: " + q->LastError();
            return false;
        }
        for (; !q->Eof(); q->Next()) {
            const bool foreign = q->AsInteger(1) != 0;
            // Every second foreign person has a bonus.
            if (foreign && q->AsInteger(0) % 2 != 0) continue;
            added.push_back({q->AsInteger(0), !foreign});
        }
        if (!q->Success()) {
            error = "sample attachment values: " + q->LastError();
            return false;
        }
    }
    if (added.empty()) return true;

    auto cmd = db->NewCommand(
        "INSERT INTO QNYCXSR (KJYWRID, NSRID, SDYF, SDXM, CBBZ, QSRQ, ZZRQ, SRE, SQKCXMHJ, FYKCBZ, YNSSDE, SL, SSKCS, "
        "YNSE, JMSE, YSBSE, SJYNSE, GH, GPQQSRLB, XQR, SQR, GPDM, GPMC, GPLX, GPQQXQGPMGJG, GPQQZFMGSQJG, GPQQGPSL, "
        "GPZZXQGPFS, LJXQSR, GDYFS, YJSE) VALUES (:KJYWRID, :NSRID, :SDYF, :SDXM, 0, :QSRQ, :ZZRQ, :SRE, 0, 0, :SRE, "
        ":SL, :SSKCS, :YNSE, 0, 0, :YNSE, :GH, :GPQQSRLB, :XQR, :SQR, :GPDM, :GPMC, :GPLX, :XQJ, :SQJ, :GPSL, :ZZFS, "
        ":LJXQSR, :GDYFS, 0)");
    if (!cmd) {
        error = "sample attachment values: " + db->LastError();
        return false;
    }
    const std::string first = MonthFirstDay(month), last = MonthLastDay(month);
    for (const auto& a : added) {
        // 12 000 .. 57 000 yuan in whole thousands.
        const Currency amount = Currency::FromYuan(12000 + ((a.nsrid + pick) % 46) * 1000);
        const TTaxLine tax = AnnualBonusTax(amount);
        std::string gh = std::to_string(a.nsrid);
        gh = "G" + std::string(gh.size() < 6 ? 6 - gh.size() : 0, '0') + gh;
        cmd->ClearParams();
        cmd->SetParamInteger("KJYWRID", kjywrid);
        cmd->SetParamInteger("NSRID", a.nsrid);
        cmd->SetParamText("SDYF", month);
        cmd->SetParamText("SDXM", a.stockOption ? "0106" : "0104");
        cmd->SetParamText("QSRQ", first);
        cmd->SetParamText("ZZRQ", last);
        cmd->SetParamCurrency("SRE", amount);
        cmd->SetParamInteger("SL", tax.rate);
        cmd->SetParamCurrency("SSKCS", tax.quick);
        cmd->SetParamCurrency("YNSE", tax.tax);
        cmd->SetParamText("GH", gh);
        if (a.stockOption) {
            // Options (type 1) or appreciation rights (type 2): 1 000 shares
            // exercised at 8 yuan, worth 8 + amount / 1000 on the day.
            const bool option = a.nsrid % 2 == 0;
            cmd->SetParamText("GPQQSRLB", option ? "1" : "2");
            cmd->SetParamText("XQR", last);
            cmd->SetParamText("SQR", first.substr(0, 4) + "-01-15");
            cmd->SetParamText("GPDM", "600000");
            cmd->SetParamText("GPMC", "示例股份");
            cmd->SetParamText("GPLX", "A股");
            cmd->SetParamCurrency("XQJ", Currency::FromYuan(8) + Currency::FromScaled(amount.Scaled() / 1000));
            cmd->SetParamCurrency("SQJ", Currency::FromYuan(8));
            if (option) {
                cmd->SetParamInteger("GPSL", 1000);
                cmd->SetParamNull("ZZFS");
            } else {
                cmd->SetParamNull("GPSL");
                cmd->SetParamInteger("ZZFS", 1000);
            }
            cmd->SetParamCurrency("LJXQSR", amount);
            cmd->SetParamInteger("GDYFS", 12);
        } else {
            for (const char* p : {"GPQQSRLB", "XQR", "SQR", "GPDM", "GPMC", "GPLX", "XQJ", "SQJ", "GPSL", "ZZFS",
                                  "LJXQSR", "GDYFS"})
                cmd->SetParamNull(p);
        }
        if (!cmd->Execute()) {
            error = "sample attachment values: " + cmd->LastError();
            return false;
        }
    }
    return true;
}

}  // namespace taxdecl::cli
