// The reference host's report printer with the shipped print files, and
// a data set shaped like the declaration manager's.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "frame/f_PrintIntf.h"
#include "tests/support/test_host.h"

namespace taxdecl::test {

// Sets up a running host, its report printer and a private copy of the three print files, so that
// a test can damage a file without touching the shipped ones. A test builds rows with DataSet,
// prints them with Print and reads the page back with ReadAll. Print combines the copied files
// with the fixed heading values from Params, so the rows and the copies are what vary between
// tests.
inline const std::string kShippedPrintFiles = std::string(TAXDECL_SOURCE_DIR) + "/host/print/templates/";

// Binary mode keeps line ends and bytes as they are on disk; a file that cannot be opened gives an
// empty string.
inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class PrinterTest : public ::testing::Test {
protected:
    void SetUp() override {
        printer_ = host_.Host().Factory()->FindService(IReportPrinter::IID).As<IReportPrinter>();
        ASSERT_TRUE(printer_);
        // A copy of the print files that a test may change.
        files_ = host_.Dir() + "files/";
        std::filesystem::create_directories(files_);
        for (const char* name : {"TaxDeclareReport.rav", "rpt_declarefeedback.xml", "PrinterSet.xml"})
            std::filesystem::copy_file(kShippedPrintFiles + name, files_ + name);
    }

    // Replaces the whole copy. The temporary stream closes at the end of the statement, so a print
    // that follows sees the complete text.
    void WriteFile(const std::string& name, const std::string& text) {
        std::ofstream(files_ + name, std::ios::binary | std::ios::trunc) << text;
    }

    struct TRow {
        std::string bbmc, sdyf, sbsj, nsrs;
        double wjse, sjynse;
        std::string sbfkxx, kkfkxx;
    };
    // Fields must all be added before Open, and rows only after it. The checks are EXPECT because
    // ASSERT cannot be used in a function that returns a value.
    ComPtr<IDataSet> DataSet(const std::vector<TRow>& rows) {
        auto data = printer_->NewDataSet();
        for (const char* f : {"BBMC", "SDYF", "SBSJ"}) EXPECT_TRUE(data->AddField(f, ftString, 100, false));
        EXPECT_TRUE(data->AddField("NSRS", ftString, 20, false));
        EXPECT_TRUE(data->AddField("WJSE", ftFloat, 0, false));
        EXPECT_TRUE(data->AddField("SJYNSE", ftFloat, 0, false));
        for (const char* f : {"SBFKXX", "KKFKXX"}) EXPECT_TRUE(data->AddField(f, ftString, 100, false));
        EXPECT_TRUE(data->Open());
        for (const auto& r : rows) {
            EXPECT_TRUE(data->Append());
            EXPECT_TRUE(data->SetText("BBMC", r.bbmc));
            EXPECT_TRUE(data->SetText("SDYF", r.sdyf));
            EXPECT_TRUE(data->SetText("SBSJ", r.sbsj));
            EXPECT_TRUE(data->SetText("NSRS", r.nsrs));
            // The two amounts go in as numbers, since a float field refuses SetText; NSRS is a
            // text field although the page totals it.
            EXPECT_TRUE(data->SetFloat("WJSE", r.wjse));
            EXPECT_TRUE(data->SetFloat("SJYNSE", r.sjynse));
            EXPECT_TRUE(data->SetText("SBFKXX", r.sbfkxx));
            EXPECT_TRUE(data->SetText("KKFKXX", r.kkfkxx));
            EXPECT_TRUE(data->Post()) << data->LastError();
        }
        return data;
    }
    ComPtr<INameValueList> Params() {
        auto params = host_.Host().Factory()->GetListService()->NewNameValueList();
        // The markup and the ampersand are deliberate: they must show up on the page as literal
        // text.
        params->SetValue("nsrmc", "测试<b>扣缴</b>单位&分公司");
        params->SetValue("nsrsbh", "91110000100000000X");
        params->SetValue("ZGSWJGMC", "国家税务总局某市某区税务局");
        params->SetValue("PrintTime", "2026年12月15日");
        return params;
    }

    bool Print(IDataSet* data, std::string& error) {
        // The temporary list from Params lives until the full call has returned, so the raw
        // pointer stays valid throughout the print.
        return printer_->PrintReport(files_ + "TaxDeclareReport.rav", files_ + "rpt_declarefeedback.xml",
                                     files_ + "PrinterSet.xml", 1, 0, 0, data, Params().get(), error, nullptr);
    }

    // Declared first and so destroyed last: printer_ is released while the host still exists.
    ScopedHost host_;
    ComPtr<IReportPrinter> printer_;
    std::string files_;
};

}  // namespace taxdecl::test
