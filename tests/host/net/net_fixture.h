// A reference host with one withholding agent whose network manager talks
// to a scripted authority on this machine.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/config/f_SysConfig.h"
#include "host/net/f_PackageGate.h"
#include "tests/host/net/scripted_authority.h"
#include "tests/support/sql_helpers.h"
#include "tests/support/test_host.h"

namespace taxdecl::test {

class NetManagerTest : public ::testing::Test {
protected:
    // The transport is tested with stand-in files, not declaration packages.
    host::TPackageGateOff gateOff_;

    void SetUp() override {
        ExecSql(host_.Host().DB().get(),
                "INSERT INTO KJYWRXX (KJYWRID, KJYWRMC, NSRSBH) VALUES (1, '测试单位', '91330000000000001X')");
        Set("authority.url", authority_.Url());
        net_ = host_.Host().Global()->GetNetManager();
        ASSERT_TRUE(net_);
    }

    void Set(const std::string& key, const std::string& value) { host_.Set(key, value); }

    std::string WriteFile(const std::string& name, const std::string& bytes) {
        std::string path = files_.Path() + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // A declaration request carrying the given (name, path) entries.
    ComPtr<INetRequest> Declaration(const std::vector<std::pair<std::string, std::string>>& entries,
                                    const std::string& tranId = "6012") {
        auto request = net_->NewRequest(tranId);
        request->GetHead()->SetWYSBH("W202611000001");
        request->GetHead()->SetFileName("W202611000001.zip");
        request->GetHead()->SetParams("QSRQ=20261101;ZZRQ=20261130;BBLB=SB0603;");
        for (const auto& [name, path] : entries) request->GetFileList()->Add(name, path);
        return request;
    }

    std::string WorkDir() { return host_.Host().Global()->GetApplication()->GetWorkDirectory(); }

    // Every file below the data folder, relative to it.
    std::vector<std::string> FilesUnderDataDir() {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(host_.Dir()))
            if (e.is_regular_file()) out.push_back(std::filesystem::relative(e.path(), host_.Dir()).string());
        std::sort(out.begin(), out.end());
        return out;
    }

    TScriptedAuthority authority_;
    ScopedHost host_;
    TTempDir files_;
    ComPtr<INetManager> net_;
};

}  // namespace taxdecl::test
