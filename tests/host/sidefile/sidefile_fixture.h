// A reference host with two withholding agents (agent 1 current) and a
// way to fill the side-file tables with SQL.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "frame/f_HostAccess.h"
#include "host/agent/f_KjywrInfo.h"
#include "host/config/f_SysConfig.h"
#include "host/db/f_FaultDB.h"
#include "tests/support/test_host.h"

namespace taxdecl::test {

class SideFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        db_ = host_.Host().DB();
        Exec("INSERT INTO KJYWRXX (KJYWRID, KJYWRMC, NSRSBH) VALUES (1, '测试单位', '91330000000000001X')");
        Exec("INSERT INTO KJYWRXX (KJYWRID, KJYWRMC, NSRSBH) VALUES (2, '其他单位', '91330000000000002X')");
    }

    void Exec(const std::string& sql) {
        auto cmd = db_->NewCommand(sql);
        ASSERT_TRUE(cmd);
        ASSERT_TRUE(cmd->Execute()) << sql << ": " << cmd->LastError();
    }

    // A premium row; amounts as SQL literals so that any value can be tried.
    void AddPremium(int kjywrid, const std::string& sdyf, int nsrid, const std::string& xm, const std::string& zzlx,
                    const std::string& zzhm, const std::string& sysbh, double ndbf, double ydbf, double bqkcje) {
        auto cmd = db_->NewCommand(
            "INSERT INTO SYJKBXXX (KJYWRID, SDYF, NSRID, XM, ZZLX, ZZHM, SYSBH, NDBF, YDBF, BQKCJE) "
            "VALUES (:K, :M, :N, :XM, :ZZLX, :ZZHM, :SYSBH, :NDBF, :YDBF, :BQKCJE)");
        cmd->SetParamInteger("K", kjywrid);
        cmd->SetParamText("M", sdyf);
        cmd->SetParamInteger("N", nsrid);
        cmd->SetParamText("XM", xm);
        cmd->SetParamText("ZZLX", zzlx);
        cmd->SetParamText("ZZHM", zzhm);
        cmd->SetParamText("SYSBH", sysbh);
        cmd->SetParamFloat("NDBF", ndbf);
        cmd->SetParamFloat("YDBF", ydbf);
        cmd->SetParamFloat("BQKCJE", bqkcje);
        ASSERT_TRUE(cmd->Execute()) << cmd->LastError();
    }

    ScopedHost host_;
    ComPtr<IDBMechanism> db_;
};

}  // namespace taxdecl::test
