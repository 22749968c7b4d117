// A reference host on a fresh database in a temporary folder, published
// for the library code linked into the test program.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/core/f_Host.h"

namespace taxdecl::test {

// Keeps every debugger entry in memory; can be switched inactive.
class TRecordingDebugger final : public TInterfaced<IDebugger> {
public:
    enum Kind { Enter, Leave, Message, ErrorW, Error };
    struct TEntry {
        Kind kind;
        std::string text, source;
        int32_t level;
    };
    bool active = true;
    std::vector<TEntry> entries;

    bool IsActive() override { return active; }
    void EnterMethod(const std::string& m, const std::string& x) override { entries.push_back({Enter, m, x, 0}); }
    void LeaveMethod(const std::string& m, const std::string& x) override { entries.push_back({Leave, m, x, 0}); }
    void WriteMessage(const std::string& t, const std::string& s, int32_t l) override {
        entries.push_back({Message, t, s, l});
    }
    void WriteErrorW(const std::string& t, const std::string& s, int32_t l) override {
        entries.push_back({ErrorW, t, s, l});
    }
    void WriteError(const std::string& t, const std::string& s, int32_t l) override {
        entries.push_back({Error, t, s, l});
    }
    std::vector<std::string> Texts(Kind kind) const;
};

// A fresh temporary folder, removed with everything in it at the end.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    const std::string& Path() const { return path_; }  // ends with "/"

private:
    std::string path_;
};

// Puts a new database file at the latest schema version at path: a copy
// of the one kept beside the test programs (made by the first program that
// needs it). False when there is none to copy; the caller then runs the
// schema steps itself.
bool CopySchemaFile(const std::string& path);

class ScopedHost {
public:
    // Opens a host on <temp>/taxdecl.db, publishes it and makes the
    // statically linked library find it. With record=true a recording
    // debugger replaces the host's own.
    explicit ScopedHost(bool record = true);
    ~ScopedHost();

    host::THost& Host() { return *host_; }
    // Stores a setting and expects it to be stored.
    void Set(const std::string& key, const std::string& value);
    TRecordingDebugger& Debugger() { return *debugger_; }
    const std::string& Dir() const { return dir_.Path(); }

private:
    TTempDir dir_;
    std::unique_ptr<host::THost> host_;
    ComPtr<TRecordingDebugger> debugger_;
};

}  // namespace taxdecl::test
