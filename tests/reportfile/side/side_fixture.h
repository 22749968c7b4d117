// A reference host with a fully described withholding agent, a fixed
// clock, and a generator of the base class whose statistics query groups
// the month's KJSDSBGB rows by SDXM and SL, for the side files.
#pragma once

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "frame/f_Clock.h"
#include "frame/f_HostAccess.h"
#include "frame/f_SqlFormat.h"
#include "host/config/f_SysConfig.h"
#include "reportfile/f_GenerateReportFile.h"
#include "tests/reportfile/reportfile_fixture.h"
#include "tests/support/test_host.h"

namespace taxdecl::test {

inline std::string SideFixture(const std::string& name) { return ReportFixture("side", name); }

// Parses without recovery, so any well-formedness error gives a null document. Network access is
// off and the parser's own messages are silenced. The name doc.xml is just a label for the text in
// memory; no such file is opened.
inline bool WellFormedXml(const std::string& text) {
    xmlDoc* doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "doc.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return false;
    xmlFreeDoc(doc);
    return true;
}

// The base generator with the statistics query of the withholding report.
class TSideFileGenerator final : public TMonthGenerator {
public:
    // Reads the agent and the month from FDeclareInfo, so Prepare must have run first. The ORDER
    // BY fixes the sequence of the groups, which exact byte comparisons need.
    std::string GetStatSQL() override {
        return FormatSql(
            "SELECT SDXM, SL, COUNT(*) AS RecordCount, SUM(SRE) AS SRE, SUM(YNSE) AS YNSE, SUM(JMSE) AS JMSE, "
            "SUM(YNSSDE) AS YNSSDE, SUM(SJYNSE) AS SJYNSE, SUM(MSSD) AS MSXMHJ FROM KJSDSBGB "
            "WHERE KJYWRID = %d AND SDYF = %q GROUP BY SDXM, SL ORDER BY SDXM, SL",
            FDeclareInfo->GetKJYWRID(), FDeclareInfo->GetSDYF());
    }

    // Sets the two base-class fields directly. The pointer is wrapped in a ComPtr, so the
    // generator keeps the declaration after the caller's own reference is gone.
    void Prepare(IDeclareInfo* info, int32_t declareKind) {
        FDeclareInfo = ComPtr<IDeclareInfo>(info);
        FDeclareKind = declareKind;
    }
};

class SideFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed time keeps the output the same from run to run.
        clock::SetFixedNow(TDateTime::FromParts(2026, 12, 5, 10, 30, 15, 123));
        // Keeps the original database, which tests put back after swapping in a faulty one.
        db_ = host_.Host().DB();
        Exec("INSERT INTO KJYWRXX (KJYWRID, KJYWRMC, NSRSBH, DJXH, SWJGDM, SWSDM, SSGLYDM, HYDM, DJZCLXDM, XZQHDM)"
             " VALUES (1, '杭州示例&科技有限公司', '91330100MA2XXXXX1A', '10113301000012345678', '13301060000',"
             " '1330106001', '13301060123', '6510', '159', '330106')");
    }
    // The clock is shared by the whole process, so leaving it fixed would carry over into later
    // tests.
    void TearDown() override { clock::SetFixedNow(std::nullopt); }

    // A failed ASSERT leaves only this helper; the calling test goes on and is reported as failed.
    void Exec(const std::string& sql) {
        auto cmd = db_->NewCommand(sql);
        ASSERT_TRUE(cmd);
        ASSERT_TRUE(cmd->Execute()) << sql << ": " << cmd->LastError();
    }
    void SetSetting(const std::string& key, const std::string& value) {
        ASSERT_EQ(host_.Host().Config()->SetText(key, value), 0) << key;
    }

    ComPtr<IDeclareInfo> Record(const std::string& sdyf) {
        auto info = GlobalAccess()->GetDeclareInfoService()->GetOrCreateDeclareInfo(sdyf, "SB0603");
        // EXPECT is used because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(info) << sdyf;
        return info;
    }

    // A generator of agent 1's declaration of sdyf.
    std::unique_ptr<TSideFileGenerator> Generator(const std::string& sdyf, int32_t declareKind = 0) {
        auto generator = std::make_unique<TSideFileGenerator>();
        auto info = Record(sdyf);
        generator->Prepare(info.get(), declareKind);
        return generator;
    }

    std::vector<std::string> Errors() { return host_.Debugger().Texts(TRecordingDebugger::Error); }
    std::vector<std::string> WideErrors() { return host_.Debugger().Texts(TRecordingDebugger::ErrorW); }

    // Declared before db_, so that db_ releases its reference before the host is destroyed.
    ScopedHost host_;
    ComPtr<IDBMechanism> db_;
};

}  // namespace taxdecl::test
