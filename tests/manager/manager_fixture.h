// A reference host with one withholding agent and a declaration manager,
// plus helpers that put taxpayers, income rows and record states into
// the database the way the host's own screens would.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "frame/f_BusinessObject.h"
#include "frame/f_Clock.h"
#include "frame/f_HostAccess.h"
#include "frame/f_SettingKeys.h"
#include "host/agent/f_KjywrInfo.h"
#include "host/db/f_FaultDB.h"
#include "manager/f_DeclareManager.h"
#include "tests/support/test_host.h"

namespace taxdecl::test {

// Records the outermost stages a long operation opens on its view (the
// stages opened inside them belong to the steps it calls).
class TStageRecorder final : public TInterfaced<IProgressView> {
public:
    std::vector<std::pair<int32_t, int32_t>> stages;
    int32_t open = 0, closed = 0;  // all stages, nested ones included

    void Begin(const std::string&, int32_t, const std::string&) override {}
    void SetText(const std::string&) override {}
    void SetMaximum(int32_t) override {}
    void SetPosition(int32_t) override {}
    void Step(int32_t) override {}
    void BeginStage(int32_t from, int32_t to) override {
        if (open == closed) stages.emplace_back(from, to);
        ++open;
    }
    void EndStage() override { ++closed; }
    void End() override {}
    int32_t GetPosition() override { return 0; }
    int32_t GetMaximum() override { return 0; }
    std::string GetText() override { return {}; }
    bool IsActive() override { return false; }
};

// Splits a result text at its "\r\n" line breaks.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t at = text.find("\r\n", start);
        if (at == std::string::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, at - start));
        start = at + 2;
    }
}

inline const std::string kSeparatorLine(51, '=');

class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // December 2026: November may be generated, December only with
        // the current-month switch.
        clock::SetFixedNow(TDateTime::FromParts(2026, 12, 15, 10, 0, 0));
        std::string error;
        agentId_ = host::AddKjywr(host_.Host().DB().get(),
                                  {{"KJYWRMC", "测试扣缴单位"}, {"NSRSBH", "91110000100000000X"}}, error);
        ASSERT_GT(agentId_, 0) << error;
        manager_ = CreateBusinessObject<TDeclareManager>();
        ASSERT_TRUE(manager_);
    }
    void TearDown() override {
        host_.Host().ReplaceDB(realDB_);
        clock::SetFixedNow(std::nullopt);
    }

    void Exec(const std::string& sql) {
        auto cmd = realDB_->NewCommand(sql);
        ASSERT_TRUE(cmd) << sql;
        ASSERT_TRUE(cmd->Execute()) << sql << ": " << cmd->LastError();
    }
    std::string Agent() const { return std::to_string(agentId_); }

    // An employee of the agent (employed all along).
    void AddTaxpayer(int nsrid, const std::string& xm, const std::string& zzlx, const std::string& zzhm) {
        Exec("INSERT INTO NSRJCXXZB (KJYWRID, NSRID, XM, ZZLX, ZZHM, GJ, SFGY) VALUES (" + Agent() + ", " +
             std::to_string(nsrid) + ", '" + xm + "', '" + zzlx + "', '" + zzhm + "', '156', 1)");
    }
    void AddIncome(const std::string& table, int nsrid, const std::string& sdyf, const std::string& sdxm,
                   const std::string& sre = "8000") {
        Exec("INSERT INTO " + table +
             " (KJYWRID, NSRID, SDYF, SDXM, CBBZ, SRE, FYKCBZ, YNSSDE, YNSE, SJYNSE) VALUES (" + Agent() + ", " +
             std::to_string(nsrid) + ", '" + sdyf + "', '" + sdxm + "', 0, " + sre + ", 5000, 3000, 90, 90)");
    }
    void SetRecordValues(const std::string& sdyf, const std::string& bblb, const std::string& assignments) {
        Exec("UPDATE SBZB SET " + assignments + " WHERE KJYWRID=" + Agent() + " AND SDYF='" + sdyf + "' AND BBLB='" +
             bblb + "'");
    }

    ComPtr<IDeclareInfoService> Service() {
        auto service = GlobalAccess()->GetDeclareInfoService();
        EXPECT_TRUE(service) << "the host offers no declaration-information service";
        return service;
    }
    ComPtr<IDeclareInfo> Record(const std::string& sdyf, const std::string& bblb) {
        auto service = Service();
        if (!service) return {};
        auto info = service->GetOrCreateDeclareInfo(sdyf, bblb);
        EXPECT_TRUE(info) << sdyf << " " << bblb;
        return info;
    }
    // The stored record, read anew.
    ComPtr<IDeclareInfo> Stored(const std::string& sdyf, const std::string& bblb) {
        auto service = Service();
        if (!service) return {};
        service->ReloadDeclareInfoList();
        return service->FindDeclareInfo(sdyf, bblb, 0);
    }
    void SetBIMSMode(bool on) { ASSERT_EQ(HostSysConfig()->SetText(setting::BIMSMode, on ? "1" : "0"), 0); }

    std::string GeneratorMessage() {
        auto error = manager_->GetGenerateReportData()->GetErrorInfo();
        return error ? error->GetErrorMsg() : std::string();
    }

    host::TFaultPlan plan_;  // outlives the host, which may hold a wrapper made on it
    ScopedHost host_;
    ComPtr<IDBMechanism> realDB_ = host_.Host().DB();
    int32_t agentId_ = 0;
    ComPtr<IDeclareManager> manager_;
};

}  // namespace taxdecl::test
