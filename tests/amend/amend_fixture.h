// A reference host with one agent, an accepted SB0603 month and a small
// AmendDeclareConfig of the fixture's own: the normal-wage detail table
// (partitioned) and a side table without a CBBZ column, each with a
// backup table made here.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "amend/f_AmendDeclareImpl.h"
#include "frame/f_ErrorCode.h"
#include "tests/generation/gen_fixture.h"

namespace taxdecl::test {

inline constexpr const char* kAmendConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<AmendDeclareConfig>
  <Tables BBLB="sb0603">
    <Table NAME="ZCGZXJMXB" DISPLAY="正常工资薪金所得明细表" BKTABLE="BK_ZCGZXJMXB"/>
    <Table NAME="TSTFB" DISPLAY="测试附表" BKTABLE="BK_TSTFB" CBBZ="false"/>
  </Tables>
  <Tables BBLB="SB0603">
    <Table NAME="NEVER" DISPLAY="第二个同类别条目" BKTABLE="BK_NEVER"/>
  </Tables>
  <Tables BBLB="SB0636">
    <Table NAME="XSGZRSDB" DISPLAY="限售股转让所得" BKTABLE="BK_XSGZRSDB"/>
  </Tables>
  <Tables BBLB="SB0611"/>
</AmendDeclareConfig>)";

class AmendHost : public GenerationHost {
public:
    AmendHost() {
        Exec(
            "CREATE TABLE TSTFB (ID INTEGER PRIMARY KEY AUTOINCREMENT, KJYWRID INTEGER, SDYF TEXT, MC TEXT, "
            "JE REAL)");
        // No key: the same row ids are saved once per amendment. The
        // XZCS column spelled in lower case is still recognised.
        Exec("CREATE TABLE BK_TSTFB AS SELECT * FROM TSTFB WHERE 0");
        Exec("ALTER TABLE BK_TSTFB ADD COLUMN xzcs INTEGER");
        InstallAmendConfig(kAmendConfig);
    }

    void InstallAmendConfig(const std::string& xml) {
        EncipherTo(xml, Dir() + "amend-config.xml.enc");
        Host().Factory()->GetConfigFileRegistry()->Register("AmendDeclareConfig", Dir() + "amend-config.xml.enc");
    }

    // Two taxpayers' wages (one of them in another partition), two side
    // rows and another month's row; the month's record accepted.
    ComPtr<IDeclareInfo> AcceptedMonth(const std::string& bblb = "SB0603") {
        AddTaxNsr(1, "张三");
        AddTaxNsr(2, "李四");
        AddDetail({.nsrid = 1, .sre = "10000"});
        AddDetail({.nsrid = 2, .sre = "8000"});
        AddDetail({.nsrid = 2, .sre = "500", .cbbz = 1});
        AddDetail({.nsrid = 1, .sdyf = "202402", .sre = "9000"});
        Exec("INSERT INTO TSTFB (KJYWRID, SDYF, MC, JE) VALUES (" + std::to_string(Kjywrid()) + ", '" + kMonth +
             "', 'a''b', 1.5), (" + std::to_string(Kjywrid()) + ", '" + kMonth + "', 'c', 2)");
        return Accepted(bblb);
    }
    ComPtr<IDeclareInfo> Accepted(const std::string& bblb = "SB0603", const std::string& sdyf = kMonth) {
        auto info = Record(sdyf, bblb);
        info->SetSBCS(1);
        info->SetSBBZ(1);
        EXPECT_EQ(DeclareInfos()->StoreDeclareInfo(info.get(), false, 0), 0);  // numbered as generated
        info->SetSBBZ(2);
        info->SetSBZT(3);
        info->SetSBQD(0);
        info->SetYKKJE(Currency::FromYuan(150));
        EXPECT_EQ(DeclareInfos()->StoreDeclareInfo(info.get(), false, 0), 0)
            << DeclareInfos()->GetErrorInfo()->GetErrorMsg();
        return DeclareInfos()->GetCurDeclareInfo(sdyf, bblb);
    }

    // Everything an amendment may touch, row for row (the time stamps of
    // declaration numbers masked, so that two hosts compare).
    std::vector<std::string> Dump() {
        static const std::regex stamp("_[0-9]{17}_");
        std::vector<std::string> out;
        for (const char* t : {"ZCGZXJMXB", "TSTFB", "BK_ZCGZXJMXB", "BK_TSTFB", "SBZB"})
            for (auto& r : Rows(std::string("SELECT * FROM ") + t + " ORDER BY 1, 2, 3"))
                out.push_back(std::string(t) + ":" + std::regex_replace(r, stamp, "_<time>_"));
        return out;
    }
    int64_t Count(const std::string& sql) { return Integer(sql); }
};

// Gives tests the protected steps.
class TTestAmendDeclare : public TAmendDeclare {
public:
    using TAmendDeclare::DoCloudAppendModifyRecord;
    using TAmendDeclare::DoRecoveryAmendDetailData;
};

inline ComPtr<TTestAmendDeclare> NewAmend() { return CreateBusinessObject<TTestAmendDeclare>(); }

inline std::string ErrorText(IAmendDeclare* a) {
    auto e = a->GetErrorInfo();
    return e ? std::to_string(e->GetErrorCode()) + " " + e->GetErrorMsg() : "<no error record>";
}

}  // namespace taxdecl::test
