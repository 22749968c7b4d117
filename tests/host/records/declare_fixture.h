// A reference host with one withholding agent, its declaration-
// information service and helpers that write rows with plain SQL.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "frame/f_Clock.h"
#include "frame/f_GlobalIntf.h"
#include "host/agent/f_KjywrInfo.h"
#include "host/config/f_SysConfig.h"
#include "tests/support/sql_helpers.h"
#include "tests/support/test_host.h"

namespace taxdecl::host::testing {

// Gives each test its own host with one agent, and two ways to the same data: the service under
// test, and plain SQL that goes around it. Rows written by SQL do not reach lists the service has
// already cached, so a test that has read a list must call ReloadDeclareInfoList before expecting
// them there. Reading back by SQL checks what was really stored, independently of the service's
// objects.
class DeclareTest : public ::testing::Test {
protected:
    void SetUp() override {
        host_ = std::make_unique<test::ScopedHost>();
        agent_ = AddAgent("示例科技有限公司", "91110000MA00000001", "110105");
        service_ = Global()->GetDeclareInfoService();
        ASSERT_TRUE(service_);
    }
    // The fixed clock outlives the host, so it is cleared here or the next test would run at this
    // one's time. The service is released before the host it came from.
    void TearDown() override {
        clock::SetFixedNow(std::nullopt);
        service_.reset();
        host_.reset();
    }

    ComPtr<IGlobalAccess> Global() { return host_->Host().Global(); }
    ComPtr<IDBMechanism> DB() { return host_->Host().DB(); }

    int32_t AddAgent(const std::string& name, const std::string& nsrsbh, const std::string& xzqhdm) {
        std::string error;
        int32_t id = AddKjywr(DB().get(), {{"KJYWRMC", name}, {"NSRSBH", nsrsbh}, {"XZQHDM", xzqhdm}}, error);
        EXPECT_GT(id, 0) << error;
        return id;
    }
    // Switches the agent the service works for, but leaves agent_ alone: AddRecord and AddRow
    // still write for the first agent unless given another id.
    void UseAgent(int32_t id) { host_->Set("CurrentKJYWRID", std::to_string(id)); }
    void Set(const std::string& key, const std::string& value) { host_->Set(key, value); }

    // Runs a statement with named text/integer parameters.
    void Exec(const std::string& sql, const std::map<std::string, std::string>& text = {},
              const std::map<std::string, int64_t>& ints = {}) {
        test::ExecSql(DB().get(), sql, {text, ints});
    }
    int64_t Count(const std::string& sql) { return test::QueryInteger(DB().get(), sql); }
    std::string Text(const std::string& sql) { return test::QueryText(DB().get(), sql); }

    // An SBZB row of the current agent with the given state values.
    void AddRecord(const std::string& sdyf, const std::string& bblb, int32_t xzcs, int32_t sbbz, int32_t sbzt,
                   int32_t sbqd, int32_t sjbg, int32_t kjywrid = 0) {
        // An id of 0 stands for agent_, so a row for a second agent needs its id passed. No number
        // is written, so WYSBH needs a separate UPDATE where a test depends on it.
        test::InsertRow(DB().get(), "SBZB",
                        {{"KJYWRID", int64_t{kjywrid ? kjywrid : agent_}}, {"SDYF", sdyf}, {"BBLB", bblb},
                         {"XZCS", int64_t{xzcs}}, {"SBBZ", int64_t{sbbz}}, {"SBZT", int64_t{sbzt}},
                         {"SBQD", int64_t{sbqd}}, {"SJBG", int64_t{sjbg}}});
    }
    // A row of a detail or report table (every table has these columns;
    // SHGXHLMXB is the one without an income item).
    void AddRow(const std::string& table, const std::string& sdyf, const std::string& sdxm = "0101",
                int32_t cbbz = 0, int32_t kjywrid = 0, int32_t nsrid = 1) {
        std::vector<std::pair<std::string, test::TSqlValue>> row = {
            {"KJYWRID", int64_t{kjywrid ? kjywrid : agent_}}, {"NSRID", int64_t{nsrid}}, {"SDYF", sdyf},
            {"CBBZ", int64_t{cbbz}}};
        if (table != "SHGXHLMXB") row.emplace_back("SDXM", sdxm);
        test::InsertRow(DB().get(), table, row);
    }

    // Gives null when there is no such record. Two calls for one key give objects with separate
    // values, which lets a test play two runs holding the same record.
    ComPtr<IDeclareInfo> Find(const std::string& sdyf, const std::string& bblb = "SB0603", int32_t xzcs = 0) {
        return service_->FindDeclareInfo(sdyf, bblb, xzcs);
    }
    std::string Error() { return service_->GetErrorInfo()->GetErrorMsg(); }

    std::unique_ptr<test::ScopedHost> host_;
    int32_t agent_ = 0;
    ComPtr<IDeclareInfoService> service_;
};

}  // namespace taxdecl::host::testing
