// A reference host with one withholding agent (more on request), report
// rows put into KJSDSBGB/NSRJCXXZB (or the detail tables) with plain SQL,
// a declaration record of the month and a generator whose protected
// state the tests may read and set.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "frame/f_Clock.h"
#include "frame/f_ErrorCode.h"
#include "frame/f_HostAccess.h"
#include "host/agent/f_KjywrInfo.h"
#include "host/config/f_SysConfig.h"
#include "reportfile/f_GenerateRptFileKJBGB.h"
#include "tests/reportfile/reportfile_fixture.h"
#include "tests/support/test_host.h"

namespace taxdecl::test {

// Sets up a whole host with its own database for a test and fills it through plain SQL inserts.
// KjbgbHost fixes the clock and registers one agent when it is made; a test then adds taxpayers
// and report rows, which fall back on that agent, and asks Generator for an object bound to the
// month's declaration record. Rows, record and expected texts all share kMonth. Rows have to be
// stored before a report is generated, while CountOf and Between serve to look into the file it
// writes.
inline constexpr const char* kMonth = "202611";
inline constexpr const char* kAgentSbh = "91330100MA00000001";
inline constexpr const char* kAgentDjxh = "10113301000000000001";

inline std::string Fixture(const std::string& name) { return ReportFixture("kjbgb", name); }

// Counts hits that do not overlap, since the search goes on behind each hit: "aa" is found once in
// "aaa". The part must not be empty, because its length is what moves the search forward.
inline size_t CountOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// The text between the first "<tag>" and its "</tag>" (empty when absent).
inline std::string Between(const std::string& text, const std::string& tag, size_t from = 0) {
    // The tag is matched with both brackets, so an element with attributes is not found.
    size_t b = text.find("<" + tag + ">", from);
    if (b == std::string::npos) return "";
    // The 2 stands for the two brackets: for "sl1" the content starts 5 characters after the hit.
    b += tag.size() + 2;
    size_t e = text.find("</" + tag + ">", b);
    // A missing end tag also gives an empty text, so a test cannot tell an empty element from an
    // absent one by this result alone.
    return e == std::string::npos ? "" : text.substr(b, e - b);
}

// One report row of KJSDSBGB (amounts are SQL number literals).
struct TReportRow {
    std::string nsrid = "1";  // the text stored (summary rows hold letters)
    std::string sdxm = "0101";
    // The defaults fit together: 10000 less 5000 leaves 5000, and 3 percent of that is 150. A test
    // that changes one amount has to change the dependent ones itself, as nothing is recalculated
    // here.
    std::string sre = "10000", mssd = "0", ylbx = "0", ylobx = "0", sybx = "0", zfgjj = "0", ccyz = "0",
                yxkcsf = "0", qt = "0", sqkcxmhj = "0", fykcbz = "5000", zykcjze = "0", ynssde = "5000", sl = "3",
                sskcs = "0", ynse = "150", jmse = "0", ysbse = "0", sjynse = "150";
    // Put between quotes in the SQL as it is, so it must not hold an apostrophe.
    std::string bz;
    int64_t kjywrid = 0;  // 0: the fixture's agent
};

// Gives the tests the state the generator keeps protected.
class TTestKJBGB : public TGenerateRptFileKJBGB {
public:
    void SetRecord(IDeclareInfo* info) { FDeclareInfo = ComPtr<IDeclareInfo>(info); }
    void SetKind(int32_t kind) { FDeclareKind = kind; }
    void SetBlockEntries(size_t n) { FBlockEntries = n; }
    std::unordered_set<std::string> NsrIds() const { return FNsrIdList.Texts(); }
    std::string ErrorText() const {
        // Meant as the message of a failed assertion: code, space, text, or nothing when the
        // generator has set no error.
        return FErrorInfo ? std::to_string(FErrorInfo->GetErrorCode()) + " " + FErrorInfo->GetErrorMsg() : "";
    }
    // 0 also stands for a generator without error information.
    int32_t ErrorCode() const { return FErrorInfo ? FErrorInfo->GetErrorCode() : 0; }
    std::string ErrorMsg() const { return FErrorInfo ? FErrorInfo->GetErrorMsg() : ""; }
};

class KjbgbHost {
public:
    KjbgbHost() : host_(std::make_unique<ScopedHost>()) {
        // File names that hold the time become predictable: this moment appears as
        // 20261210093000000 in the agent file's expected name.
        clock::SetFixedNow(TDateTime::FromParts(2026, 12, 10, 9, 30, 0));
        // The name holds an ampersand on purpose, a character that XML text must escape.
        kjywrid_ = AddAgent({{"KJYWRMC", "测试&扣缴单位"},
                             {"NSRSBH", kAgentSbh},
                             {"DJXH", kAgentDjxh},
                             {"SWJGDM", "13301000000"},
                             {"SLSWJGMC", "国家税务总局杭州市税务局"},
                             {"HYDM", "6510"},
                             {"DJZCLXDM", "173"},
                             {"FDDBR", "赵六"},
                             {"LXR", "钱七"},
                             {"SSGLYDM", "13301000001"},
                             {"BMMS", "1"},
                             {"BMKG", "1"},
                             {"BMBH", "D01"}});
    }
    // The fixed time lives outside this object, so it has to be lifted here or later tests would
    // run with it. For the same reason two of these hosts should not overlap: the first one to go
    // lifts the time for both.
    ~KjbgbHost() { clock::SetFixedNow(std::nullopt); }

    ScopedHost& Scoped() { return *host_; }
    host::THost& Host() { return host_->Host(); }
    ComPtr<IDBMechanism> DB() { return host_->Host().DB(); }
    int32_t Kjywrid() const { return kjywrid_; }
    std::string WorkDir() { return HostApplication()->GetWorkDirectory(); }

    // Returns a value, so it can only use EXPECT: a failed insert is reported, but the caller goes
    // on with the bad id.
    int32_t AddAgent(const std::map<std::string, std::string>& values) {
        std::string error;
        int32_t id = host::AddKjywr(DB().get(), values, error);
        EXPECT_GT(id, 0) << error;
        return id;
    }
    // ASSERT leaves only this helper; the calling test continues after a failed statement.
    void Exec(const std::string& sql) {
        auto cmd = DB()->NewCommand(sql);
        ASSERT_TRUE(cmd && cmd->Execute()) << sql << ": " << (cmd ? cmd->LastError() : DB()->LastError());
    }
    void Set(const std::string& key, const std::string& value) { ASSERT_EQ(Host().Config()->SetText(key, value), 0); }

    // The texts go between quotes unescaped, so a name with an apostrophe needs a command with
    // parameters instead. A kjywrid of 0 means the fixture's agent, which works because real ids
    // are above 0.
    void AddTaxNsr(int64_t nsrid, const std::string& xm, const std::string& zzlx, const std::string& zzhm,
                   const std::string& gj = "156", int sfjwry = 0, const std::string& nsrsbh = "",
                   int64_t kjywrid = 0) {
        Exec("INSERT INTO NSRJCXXZB (KJYWRID, NSRID, XM, ZZLX, ZZHM, NSRSBH, GJ, SFJWRY) VALUES (" +
             std::to_string(kjywrid ? kjywrid : kjywrid_) + ", " + std::to_string(nsrid) + ", '" + xm + "', '" +
             zzlx + "', '" + zzhm + "', '" + nsrsbh + "', '" + gj + "', " + std::to_string(sfjwry) + ")");
    }
    // Any table with these columns will do. The period is written out as November 2026 and has to
    // change together with kMonth.
    void AddRow(const TReportRow& r, const std::string& table = "KJSDSBGB") {
        Exec("INSERT INTO " + table +
             " (KJYWRID, NSRID, SDYF, SDXM, QSRQ, ZZRQ, SRE, MSSD, YLBX, YLOBX, SYBX, ZFGJJ, CCYZ, YXKCSF, QT, "
             "SQKCXMHJ, FYKCBZ, ZYKCJZE, YNSSDE, SL, SSKCS, YNSE, JMSE, YSBSE, SJYNSE, BZ) VALUES (" +
             std::to_string(r.kjywrid ? r.kjywrid : kjywrid_) + ", '" + r.nsrid + "', '" + kMonth + "', '" + r.sdxm +
             "', '2026-11-01', '2026-11-30', " + r.sre + ", " + r.mssd + ", " + r.ylbx + ", " + r.ylobx + ", " +
             r.sybx + ", " + r.zfgjj + ", " + r.ccyz + ", " + r.yxkcsf + ", " + r.qt + ", " + r.sqkcxmhj + ", " +
             r.fykcbz + ", " + r.zykcjze + ", " + r.ynssde + ", " + r.sl + ", " + r.sskcs + ", " + r.ynse + ", " +
             r.jmse + ", " + r.ysbse + ", " + r.sjynse + ", '" + r.bz + "')");
    }

    ComPtr<IDeclareInfo> Record() {
        auto service = Host().Global()->GetDeclareInfoService();
        auto info = service->GetOrCreateDeclareInfo(kMonth, "SB0603");
        EXPECT_TRUE(info) << service->GetErrorInfo()->GetErrorMsg();
        return info;
    }
    // A generator for the month's record (made after the agents exist: it
    // reads their registration serials when it is made).
    std::unique_ptr<TTestKJBGB> Generator(bool cztf = false) {
        auto gen = std::make_unique<TTestKJBGB>();
        gen->FIsCZTF = cztf;
        // The record returned here is a temporary that lives until the end of this statement;
        // SetRecord wraps its pointer in a ComPtr of the generator before that.
        gen->SetRecord(Record().get());
        return gen;
    }

private:
    std::unique_ptr<ScopedHost> host_;
    int32_t kjywrid_ = 0;
};

// The fixture month of the golden report: five taxpayer rows, a zero row
// and a summary row (see the expected file).
inline void AddGoldenMonth(KjbgbHost& h) {
    h.AddTaxNsr(1, "张三", "201", "110101199001011001");
    h.AddTaxNsr(2, "  李四  ", "201", "110101199002021002", "156", 0, "P2");
    // The second character lies outside the basic plane. Such a name keeps its trailing space in
    // the report, while the one above is trimmed.
    h.AddTaxNsr(3, "张𠀀 ", "201", "110101199003031003");
    h.AddTaxNsr(4, "John Smith", "208", "E12345678", "840", 1);
    h.AddTaxNsr(5, "王五", "201", "110101199005051005");
    TReportRow r;
    // Every row starts from the defaults again, so no amount of the row before is carried over.
    r = {};
    // 960 + 240 + 60 + 1440 gives the 2700 below; 12000 - 2700 - 5000 leaves 4300, and 10 percent
    // of it less 210 is 220.
    r.nsrid = "1", r.sre = "12000", r.ylbx = "960", r.ylobx = "240", r.sybx = "60", r.zfgjj = "1440";
    r.sqkcxmhj = "2700", r.ynssde = "4300", r.sl = "10", r.sskcs = "210", r.ynse = "220", r.sjynse = "220";
    r.bz = "r1";
    h.AddRow(r);
    r = {};
    r.nsrid = "2", r.sre = "100000", r.mssd = "500", r.qt = "123.25", r.sqkcxmhj = "123.25", r.ynssde = "94376.75";
    r.sl = "20", r.sskcs = "1410", r.ynse = "17465.25", r.jmse = "50.5", r.sjynse = "17414.75", r.bz = "A&B";
    h.AddRow(r);
    r = {};
    // Stands in the middle on purpose: leaving it out or writing it changes the numbers of the
    // rows that follow.
    r.nsrid = "5", r.sre = "0", r.fykcbz = "0", r.ynssde = "0", r.ynse = "0", r.sjynse = "0";
    h.AddRow(r);
    r = {};
    r.nsrid = "3", r.sre = "8000.5", r.ylbx = "640", r.ylobx = "160", r.sybx = "40", r.zfgjj = "960";
    r.sqkcxmhj = "1800", r.ynssde = "1200.5", r.ynse = "36.25", r.sjynse = "36.25";
    h.AddRow(r);
    r = {};
    r.nsrid = "4", r.sdxm = "0108", r.sre = "30000", r.mssd = "2000.75", r.ynssde = "22999.25", r.sl = "20";
    r.sskcs = "1410", r.ynse = "3189.75", r.ysbse = "100", r.sjynse = "3089.75";
    h.AddRow(r);
    r = {};
    // No taxpayer is stored for this id, yet the month is accepted; a row with a numeric id and no
    // taxpayer is refused.
    r.nsrid = "xx91330100ma00000001_999", r.sre = "5000", r.ynssde = "0", r.ynse = "0", r.sjynse = "0";
    r.bz = "汇总";
    h.AddRow(r);
}

}  // namespace taxdecl::test
