// A reference host with a described withholding agent, a fixed clock and
// a base-class generator of the agent's declaration whose month's main
// report is given by the test (the taxpayer ids it holds).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frame/f_Clock.h"
#include "frame/f_HostAccess.h"
#include "host/config/f_SysConfig.h"
#include "reportfile/f_GenerateReportFile.h"
#include "tests/reportfile/reportfile_fixture.h"
#include "tests/support/test_host.h"

namespace taxdecl::test {

inline std::string NsrFixture(const std::string& name) { return ReportFixture("nsr", name); }

// Opens up what the base class keeps to itself: tests set the record and the main report's ids
// directly instead of producing a main report first.
class TNsrFileGenerator final : public TMonthGenerator {
public:
    void Prepare(IDeclareInfo* info, const std::vector<std::string>& mainReportIds) {
        FDeclareInfo = ComPtr<IDeclareInfo>(info);
        // Emptied first, so that a second Prepare replaces the ids and does not add to them.
        FNsrIdList.clear();
        FNsrIdList.insert(mainReportIds.begin(), mainReportIds.end());
    }
    // The pointer is borrowed from the generator and must not outlive it. The first call may read
    // the taxpayer list from the host.
    ITaxNsrList* UsedItems() const { return FDSBNsrItems.get(); }
};

class NsrFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed time in the month after 202611 makes everything derived from the clock
        // repeatable, as the golden files require.
        clock::SetFixedNow(TDateTime::FromParts(2026, 12, 5, 10, 30, 15, 123));
        // The & in the agent's name makes the tests cover its escaping in XML.
        Exec("INSERT INTO KJYWRXX (KJYWRID, KJYWRMC, NSRSBH, DJXH, SWJGDM, SLSWJGMC, LXR, GSGBZE) VALUES (1, "
             "'杭州示例&科技有限公司', '91330100MA2XXXXX1A', '10113301000012345678', '13301060000', "
             "'国家税务总局杭州市西湖区税务局', '王会计', 5000000)");
    }
    // The fixed time is global state; left in place, it would leak into later tests of the same
    // process.
    void TearDown() override { clock::SetFixedNow(std::nullopt); }

    void Exec(const std::string& sql) {
        auto cmd = host_.Host().DB()->NewCommand(sql);
        ASSERT_TRUE(cmd);
        // A failing ASSERT ends only this helper; the test that called it goes on.
        ASSERT_TRUE(cmd->Execute()) << sql << ": " << cmd->LastError();
    }
    void SetSetting(const std::string& key, const std::string& value) {
        ASSERT_EQ(host_.Host().Config()->SetText(key, value), 0) << key;
    }
    // Agent 1's declaration of 202611 with a unique number.
    std::unique_ptr<TNsrFileGenerator> Generator(const std::vector<std::string>& mainReportIds) {
        auto info = GlobalAccess()->GetDeclareInfoService()->GetOrCreateDeclareInfo("202611", "SB0603");
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(info);
        // This is the number the registration tests later look for in DJWYSBH.
        info->SetWYSBH("20261205103015000001");
        auto generator = std::make_unique<TNsrFileGenerator>();
        generator->Prepare(info.get(), mainReportIds);
        return generator;
    }
    // The name is appended as it is, so the work directory has to end with a separator.
    std::string WorkFile(const std::string& name) { return HostApplication()->GetWorkDirectory() + name; }
    std::vector<std::string> Messages() { return host_.Debugger().Texts(TRecordingDebugger::Message); }

    // Built anew for each test, as googletest makes a separate fixture object for every one.
    ScopedHost host_;
};

}  // namespace taxdecl::test
