// A reference host with two withholding agents (agent 1 current) and a
// way to fill the side-file tables with SQL.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "frame/f_HostAccess.h"
#include "host/agent/f_KjywrInfo.h"
#include "host/config/f_SysConfig.h"
#include "host/db/f_FaultDB.h"
#include "tests/support/sql_helpers.h"
#include "tests/support/test_host.h"

namespace taxdecl::test {

class SideFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        db_ = host_.Host().DB();
        Exec("INSERT INTO KJYWRXX (KJYWRID, KJYWRMC, NSRSBH) VALUES (1, '测试单位', '91330000000000001X')");
        Exec("INSERT INTO KJYWRXX (KJYWRID, KJYWRMC, NSRSBH) VALUES (2, '其他单位', '91330000000000002X')");
    }

    void Exec(const std::string& sql) { ExecSql(db_.get(), sql); }

    // A premium row of an agent's month, the amounts bound as real numbers.
    void AddPremium(int kjywrid, const std::string& sdyf, int nsrid, const std::string& xm, const std::string& zzlx,
                    const std::string& zzhm, const std::string& sysbh, double ndbf, double ydbf, double bqkcje) {
        InsertRow(db_.get(), "SYJKBXXX",
                  {{"KJYWRID", int64_t{kjywrid}}, {"SDYF", sdyf}, {"NSRID", int64_t{nsrid}}, {"XM", xm},
                   {"ZZLX", zzlx}, {"ZZHM", zzhm}, {"SYSBH", sysbh}, {"NDBF", ndbf}, {"YDBF", ydbf},
                   {"BQKCJE", bqkcje}});
    }

    ScopedHost host_;
    ComPtr<IDBMechanism> db_;
};

}  // namespace taxdecl::test
