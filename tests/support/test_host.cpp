#include "tests/support/test_host.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "frame/f_Registry.h"
#include "host/config/f_SysConfig.h"
#include "host/db/f_Schema.h"
#include "host/db/f_SqliteDB.h"

namespace taxdecl::test {
namespace {

// A database file at the latest schema version, kept beside the test
// programs and named by a digest of the schema steps: a new host starts
// from a copy of it instead of running every step again (the steps of a
// new file cost more than most tests). Test programs run side by side:
// each makes the file under a private name and renames it into place, so
// a copy is always taken of a whole file. Where the folder cannot be
// written the host makes its schema itself.
std::string schemaDigest() {
    uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (int32_t v = 1; v <= host::LatestSchemaVersion(); ++v)
        for (unsigned char c : host::SchemaScript(v) + '\x1f') hash = (hash ^ c) * 1099511628211ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

void makeSchemaFile(const std::string& path) {
    std::string error;
    auto db = host::OpenSqliteDatabase(path, error);
    if (!db || host::EnsureSchema(db.get(), error) != 0)
        throw std::runtime_error("the schema file was not made: " + error);
    // Closing the only connection checkpoints the log into the file.
}

std::string schemaTemplate() {
    static const std::string path = [] {
        std::error_code ec;
        auto dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
        if (ec || dir.empty()) return std::string();
        const std::string ours = ".schema-" + schemaDigest();
        std::string kept = (dir / (ours + ".db")).string();
        if (std::filesystem::exists(kept, ec)) return kept;
        std::string made = kept + ".XXXXXX";
        int fd = mkstemp(made.data());
        if (fd < 0) return std::string();
        ::close(fd);
        std::filesystem::remove(made, ec);
        try {
            makeSchemaFile(made);
        } catch (const std::exception&) {
            std::filesystem::remove(made, ec);
            return std::string();
        }
        std::filesystem::rename(made, kept, ec);
        for (const char* side : {"", "-wal", "-shm"}) std::filesystem::remove(made + side, ec);
        // Files of other schemas (an earlier build's) are of no use any more.
        for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
             it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.rfind(".schema-", 0) == 0 && name.rfind(ours, 0) != 0) std::filesystem::remove(it->path(), ec);
        }
        return std::filesystem::exists(kept, ec) ? kept : std::string();
    }();
    return path;
}

}  // namespace

bool CopySchemaFile(const std::string& path) {
    const std::string kept = schemaTemplate();
    std::error_code ec;
    return !kept.empty() && std::filesystem::copy_file(kept, path, ec) && !ec;
}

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
    CopySchemaFile(options.dbPath);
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

void ScopedHost::Set(const std::string& key, const std::string& value) {
    EXPECT_EQ(host_->Config()->SetText(key, value), 0) << key << ": " << host_->Config()->LastError();
}

ScopedHost::~ScopedHost() {
    ResetHostCaches();
    host_.reset();
    DiscoverHost();
}

}  // namespace taxdecl::test
