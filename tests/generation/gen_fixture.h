// A reference host with one withholding agent, and helpers that put
// taxpayers and income rows into it with plain SQL, install a
// GenReportDataConfig and run the generation service.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frame/f_ErrorCode.h"
#include "frame/f_Registry.h"
#include "generation/f_GenReportDataImpl.h"
#include "host/agent/f_KjywrInfo.h"
#include "host/config/f_SysConfig.h"
#include "host/core/f_ConfigFiles.h"
#include "tests/support/test_host.h"

namespace taxdecl::test {

// Default month of the helpers; the fixed dates that AddDetail writes lie in it.
inline constexpr const char* kMonth = "202401";

struct TAgentSpec {
    std::string xzqhdm = "110105";
    int tyjnbz = 0;
};

// One income row; amounts are yuan texts as SQL literals.
struct TDetailSpec {
    // The table must have the columns that AddDetail writes. DetailRows reads only ZCGZXJMXB,
    // QNYCXSR and NTBCB, so rows put elsewhere do not show up there.
    std::string table = "ZCGZXJMXB";
    int64_t nsrid = 1;
    std::string sdxm = "0101";
    std::string sdyf = kMonth;
    int64_t id = 0;  // 0: the next row id
    // The defaults fit together: 10000 less 5000 leaves 5000, and the 3 percent that AddDetail
    // writes gives a tax of 150. A test that changes one amount may have to change the others to
    // keep the row consistent.
    std::string sre = "10000", fykcbz = "5000", ynse = "150", jmse = "0", ysbse = "0", sjynse = "150",
                qttxf = "0";
    int64_t kjywrid = 0;  // 0: the fixture's agent
    int cbbz = 0;
};

// Owns a host for the length of a test, with one agent already added. The usual order is to add
// taxpayers and rows, set options, get a record and then run a generator from NewGenerator.
class GenerationHost {
public:
    explicit GenerationHost(const TAgentSpec& agent = {}) : host_(std::make_unique<ScopedHost>()) {
        std::string error;
        kjywrid_ = host::AddKjywr(DB().get(),
                                  {{"KJYWRMC", "测试扣缴单位"},
                                   {"NSRSBH", "91330100MA00000001"},
                                   {"DJXH", "10113301000000000001"},
                                   {"SWDJZH", "330100000000001"},
                                   {"XZQHDM", agent.xzqhdm},
                                   {"TYJNBZ", std::to_string(agent.tyjnbz)}},
                                  error);
        // Throws because the ASSERT macros return from a function and cannot be used in a
        // constructor; the host already made is still released.
        if (kjywrid_ <= 0) throw std::runtime_error("agent not added: " + error);
    }

    ScopedHost& Scoped() { return *host_; }
    host::THost& Host() { return host_->Host(); }
    ComPtr<IDBMechanism> DB() { return host_->Host().DB(); }
    ComPtr<IGlobalAccess> Global() { return host_->Host().Global(); }
    ComPtr<IDeclareInfoService> DeclareInfos() { return Global()->GetDeclareInfoService(); }
    int32_t Kjywrid() const { return kjywrid_; }
    const std::string& Dir() const { return host_->Dir(); }

    // A failed ASSERT returns from this method only. The test is marked as failed but goes on with
    // its next line.
    void Exec(const std::string& sql) {
        auto cmd = DB()->NewCommand(sql);
        ASSERT_TRUE(cmd && cmd->Execute()) << sql << ": " << (cmd ? cmd->LastError() : DB()->LastError());
    }
    // For statements that must give a row: none at all counts as a failure, just like an error.
    // Since -1 is also returned then, the recorded failure and not the value tells the two apart.
    int64_t Integer(const std::string& sql) {
        auto q = DB()->NewQuery(sql);
        if (!q || !q->Open() || q->Eof()) {
            ADD_FAILURE() << sql << ": " << (q ? q->LastError() : DB()->LastError());
            return -1;
        }
        return q->AsInteger(0);
    }
    // On failure it returns a zero amount, so a test that expects zero fails only through the
    // recorded failure.
    Currency Amount(const std::string& sql) {
        auto q = DB()->NewQuery(sql);
        if (!q || !q->Open() || q->Eof()) {
            ADD_FAILURE() << sql;
            return {};
        }
        return q->AsCurrency(0);
    }
    // Every row of a statement, each as its values joined by "|".
    std::vector<std::string> Rows(const std::string& sql) {
        std::vector<std::string> rows;
        auto q = DB()->NewQuery(sql);
        if (!q || !q->Open()) {
            ADD_FAILURE() << sql << ": " << (q ? q->LastError() : DB()->LastError());
            return rows;
        }
        for (; !q->Eof(); q->Next()) {
            std::string row;
            // NULL becomes "<null>", so it differs from an empty text: the values 7, NULL and ""
            // give "7|<null>|".
            for (int32_t i = 0; i < q->FieldCount(); ++i)
                row += (i ? "|" : "") + (q->IsNull(i) ? "<null>" : q->AsString(i));
            rows.push_back(row);
        }
        return rows;
    }
    // SetText returns 0 on success.
    void Set(const std::string& key, const std::string& value) { ASSERT_EQ(Host().Config()->SetText(key, value), 0); }

    // A taxpayer with a resident identity card whose number ends in
    // 1000 + nsrid; an employee unless sfgy is 0.
    void AddTaxNsr(int64_t nsrid, const std::string& xm, int sfjwry = 0, int sfgy = 1) {
        // Adding to 1000 keeps the last part at four digits and the number at 18, as long as nsrid
        // is below 9000. Different taxpayers so get different numbers.
        std::string zzhm = "11010119900101" + std::to_string(1000 + nsrid);
        Exec("INSERT INTO NSRJCXXZB (KJYWRID, NSRID, XM, ZZLX, ZZHM, GJ, SFJWRY, SFGY) VALUES (" +
             std::to_string(kjywrid_) + ", " + std::to_string(nsrid) + ", '" + xm + "', '201', '" + zzhm +
             "', '156', " + std::to_string(sfjwry) + ", " + std::to_string(sfgy) + ")");
    }
    // The taxable amount is left to the database as an expression, for example "10000 - 5000". The
    // remark "r" plus nsrid marks whose row it is and helps to order the rows when they are
    // compared.
    void AddDetail(const TDetailSpec& d) {
        std::string id = d.id > 0 ? std::to_string(d.id) : "NULL";
        std::string agent = std::to_string(d.kjywrid > 0 ? d.kjywrid : kjywrid_);
        Exec("INSERT INTO " + d.table +
             " (ID, KJYWRID, NSRID, SDYF, SDXM, CBBZ, QSRQ, ZZRQ, SRE, FYKCBZ, YNSE, JMSE, YSBSE, SJYNSE, QTTXF, "
             "YNSSDE, SL, BZ) VALUES (" +
             id + ", " + agent + ", " + std::to_string(d.nsrid) + ", '" + d.sdyf + "', '" + d.sdxm + "', " +
             std::to_string(d.cbbz) + ", '2024-01-01', '2024-01-31', " + d.sre + ", " + d.fykcbz + ", " + d.ynse +
             ", " + d.jmse + ", " + d.ysbse + ", " + d.sjynse + ", " + d.qttxf + ", " + d.sre + " - " + d.fykcbz +
             ", 3, 'r" + std::to_string(d.nsrid) + "')");
    }

    // Replaces the registered GenReportDataConfig with plain XML text, as
    // stored, past the install command's checks: the service's own are
    // what the tests try.
    void InstallConfig(const std::string& xml) {
        // Overwrites the file at the path now registered, so a RegisterConfig call made earlier
        // decides where the text goes.
        EncipherTo(xml, Host().Factory()->GetConfigFileRegistry()->GetPath("GenReportDataConfig"));
    }
    // Enciphers plain text into path the way the host stores its files.
    void EncipherTo(const std::string& xml, const std::string& path) {
        std::string plain = Dir() + "plain-cipher.xml";
        {
            // The inner block closes the stream, so the whole text is on disk before EncipherFile
            // opens the file by name. Binary mode keeps the line ends as given.
            std::ofstream out(plain, std::ios::binary | std::ios::trunc);
            out << xml;
        }
        ASSERT_TRUE(Global()->GetBaseFuncs()->EncipherFile(plain, path, Global()->GetConfigFileKey()));
        std::remove(plain.c_str());
    }
    // Only changes the registered path and writes nothing there, so a test can also point it at a
    // missing or foreign file.
    void RegisterConfig(const std::string& path) {
        Host().Factory()->GetConfigFileRegistry()->Register("GenReportDataConfig", path);
    }

    // Creates the record if there is none, so calling it is also how a test puts a record into the
    // database. It can return an empty pointer after recording the failure.
    ComPtr<IDeclareInfo> Record(const std::string& sdyf = kMonth, const std::string& bblb = "SB0603") {
        auto info = DeclareInfos()->GetOrCreateDeclareInfo(sdyf, bblb);
        EXPECT_TRUE(info) << DeclareInfos()->GetErrorInfo()->GetErrorMsg();
        return info;
    }
    // The record as the database has it now.
    ComPtr<IDeclareInfo> Fresh(const std::string& sdyf = kMonth, const std::string& bblb = "SB0603") {
        // Unlike Record this never creates anything, so the result is empty when no such record is
        // stored.
        return DeclareInfos()->FindDeclareInfo(sdyf, bblb, 0);
    }

    std::vector<std::string> ReportRows(const std::string& sdyf = kMonth) {
        // The column list and the sort order must stay the same as in DetailRows, since the two
        // results are meant to be compared line by line. This one filters by month only, not by
        // agent.
        return Rows("SELECT KJYWRID, NSRID, SDYF, SDXM, CBBZ, QSRQ, ZZRQ, SRE, MSSD, YLBX, YLOBX, SYBX, ZFGJJ, CCYZ, "
                    "YXKCSF, QT, SQKCXMHJ, FYKCBZ, ZYKCJZE, YNSSDE, SL, SSKCS, YNSE, JMSE, YSBSE, SJYNSE, BZ FROM "
                    "KJSDSBGB WHERE SDYF = '" + sdyf + "' ORDER BY NSRID, SDXM, SRE, BZ");
    }
    // The same columns from the detail tables (what a generation copies).
    std::vector<std::string> DetailRows(const std::string& sdyf = kMonth) {
        std::string cols =
            "KJYWRID, NSRID, SDYF, SDXM, CBBZ, QSRQ, ZZRQ, SRE, MSSD, YLBX, YLOBX, SYBX, ZFGJJ, CCYZ, YXKCSF, QT, "
            "SQKCXMHJ, FYKCBZ, ZYKCJZE, YNSSDE, SL, SSKCS, YNSE, JMSE, YSBSE, SJYNSE, BZ";
        std::string where = " WHERE KJYWRID = " + std::to_string(kjywrid_) + " AND SDYF = '" + sdyf + "' AND CBBZ = 0";
        // UNION ALL keeps rows that are equal in every column; a plain UNION would merge them and
        // hide a row that was lost or doubled in the copy.
        return Rows("SELECT * FROM (SELECT " + cols + " FROM ZCGZXJMXB" + where + " UNION ALL SELECT " + cols +
                    " FROM QNYCXSR" + where + " UNION ALL SELECT " + cols + " FROM NTBCB" + where +
                    ") ORDER BY NSRID, SDXM, SRE, BZ");
    }
    // Takes every column, so comparing the result before and after a call shows any change to the
    // records.
    std::vector<std::string> SbzbRows() { return Rows("SELECT * FROM SBZB ORDER BY ID"); }

private:
    std::unique_ptr<ScopedHost> host_;
    int32_t kjywrid_ = 0;
};

// Gives tests the flags and steps the service keeps protected.
class TTestGenerateReportData : public TGenerateReportData {
public:
    // Sets the flag without a verification, so a test can try generation on data that was not
    // verified or would not pass.
    void ForceVerified() { FVerified = true; }
};

inline ComPtr<TTestGenerateReportData> NewGenerator() { return CreateBusinessObject<TTestGenerateReportData>(); }

inline std::string ErrorText(IGenerateReportData* gen) {
    auto e = gen->GetErrorInfo();
    return e ? std::to_string(e->GetErrorCode()) + " " + e->GetErrorMsg() : "<no error record>";
}

// Verifies and generates; asserts both succeed.
inline void VerifyAndGenerate(IGenerateReportData* gen, IDeclareInfo* info) {
    ComPtr<ITaxNsrList> noIncome;
    ComPtr<IItemList> faulty;
    ASSERT_EQ(gen->VerifyReportData(info, nullptr, noIncome, faulty), 0) << ErrorText(gen);
    ASSERT_EQ(gen->GenerateReportData(info, nullptr), 0) << ErrorText(gen);
}

}  // namespace taxdecl::test
