// A reference host with one withholding agent, its declaration-
// information service and helpers that write rows with plain SQL.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "frame/f_Clock.h"
#include "frame/f_GlobalIntf.h"
#include "host/agent/f_KjywrInfo.h"
#include "host/config/f_SysConfig.h"
#include "tests/support/test_host.h"

namespace taxdecl::host::testing {

class DeclareTest : public ::testing::Test {
protected:
    void SetUp() override {
        host_ = std::make_unique<test::ScopedHost>();
        agent_ = AddAgent("示例科技有限公司", "91110000MA00000001", "110105");
        service_ = Global()->GetDeclareInfoService();
        ASSERT_TRUE(service_);
    }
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
    void UseAgent(int32_t id) { ASSERT_EQ(host_->Host().Config()->SetText("CurrentKJYWRID", std::to_string(id)), 0); }
    void Set(const std::string& key, const std::string& value) {
        ASSERT_EQ(host_->Host().Config()->SetText(key, value), 0);
    }

    // Runs a statement with named text/integer parameters.
    void Exec(const std::string& sql, const std::map<std::string, std::string>& text = {},
              const std::map<std::string, int64_t>& ints = {}) {
        auto cmd = DB()->NewCommand(sql);
        for (const auto& [k, v] : text) cmd->SetParamText(k, v);
        for (const auto& [k, v] : ints) cmd->SetParamInteger(k, v);
        ASSERT_TRUE(cmd->Execute()) << sql << ": " << cmd->LastError();
    }
    int64_t Count(const std::string& sql) {
        auto q = DB()->NewQuery(sql);
        EXPECT_TRUE(q->Open()) << sql << ": " << q->LastError();
        return q->Eof() ? -1 : q->AsInteger(0);
    }
    std::string Text(const std::string& sql) {
        auto q = DB()->NewQuery(sql);
        EXPECT_TRUE(q->Open()) << sql << ": " << q->LastError();
        return q->Eof() ? "<no row>" : q->AsString(0);
    }

    // An SBZB row of the current agent with the given state values.
    void AddRecord(const std::string& sdyf, const std::string& bblb, int32_t xzcs, int32_t sbbz, int32_t sbzt,
                   int32_t sbqd, int32_t sjbg, int32_t kjywrid = 0) {
        Exec("INSERT INTO SBZB (KJYWRID, SDYF, BBLB, XZCS, SBBZ, SBZT, SBQD, SJBG) "
             "VALUES (:K, :S, :B, :X, :SBBZ, :SBZT, :SBQD, :SJBG)",
             {{"S", sdyf}, {"B", bblb}},
             {{"K", kjywrid ? kjywrid : agent_}, {"X", xzcs}, {"SBBZ", sbbz}, {"SBZT", sbzt}, {"SBQD", sbqd},
              {"SJBG", sjbg}});
    }
    // A row of a detail or report table (every table has these columns).
    void AddRow(const std::string& table, const std::string& sdyf, const std::string& sdxm = "0101",
                int32_t cbbz = 0, int32_t kjywrid = 0, int32_t nsrid = 1) {
        // SHGXHLMXB is the one table without an income item.
        bool withItem = table != "SHGXHLMXB";
        Exec("INSERT INTO " + table + " (KJYWRID, NSRID, SDYF, CBBZ" + (withItem ? ", SDXM" : "") +
                 ") VALUES (:K, :N, :S, :C" + (withItem ? ", :X" : "") + ")",
             withItem ? std::map<std::string, std::string>{{"S", sdyf}, {"X", sdxm}}
                      : std::map<std::string, std::string>{{"S", sdyf}},
             {{"K", kjywrid ? kjywrid : agent_}, {"N", nsrid}, {"C", cbbz}});
    }

    ComPtr<IDeclareInfo> Find(const std::string& sdyf, const std::string& bblb = "SB0603", int32_t xzcs = 0) {
        return service_->FindDeclareInfo(sdyf, bblb, xzcs);
    }
    std::string Error() { return service_->GetErrorInfo()->GetErrorMsg(); }

    std::unique_ptr<test::ScopedHost> host_;
    int32_t agent_ = 0;
    ComPtr<IDeclareInfoService> service_;
};

}  // namespace taxdecl::host::testing
