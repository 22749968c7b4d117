#include "tests/support/test_host.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

#include "frame/f_Registry.h"

namespace taxdecl::test {

std::vector<std::string> TRecordingDebugger::Texts(Kind kind) const {
    std::vector<std::string> out;
    for (const auto& e : entries)
        if (e.kind == kind) out.push_back(e.text);
    return out;
}

TTempDir::TTempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "taxdecl-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl + "/";
}

TTempDir::~TTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

ScopedHost::ScopedHost(bool record) {
    host::THostOptions options;
    options.dbPath = dir_.Path() + "taxdecl.db";
    options.dataDir = dir_.Path();
    std::string error;
    host_ = host::THost::Open(options, error);
    if (!host_) throw std::runtime_error("host did not open: " + error);
    if (record) {
        debugger_ = MakeCom<TRecordingDebugger>();
        host_->Factory()->SetDebugger(debugger_);
    }
    ResetHostCaches();
}

ScopedHost::~ScopedHost() {
    ResetHostCaches();
    host_.reset();
    DiscoverHost();
}

}  // namespace taxdecl::test
