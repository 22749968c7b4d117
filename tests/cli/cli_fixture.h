// A fresh database folder, the taxdecl command run on it with a fixed
// clock, and a direct look at the database it wrote.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "host/db/f_SqliteDB.h"
#include "tests/support/run_process.h"
#include "tests/support/test_host.h"

namespace taxdecl::test {

// The clock of every run: 15 November 2026, so the month bound is 202611
// and the sample's default month is 202610.
constexpr const char* FixedClock = "2026-11-15 10:00:00.000";

class CliDataTest : public ::testing::Test {
protected:
    std::string DbPath() const { return dir.Path() + "taxdecl.db"; }

    TProcessResult Run(std::vector<std::string> args, const std::string& db = "") {
        args.insert(args.begin(), {TAXDECL_CLI_PATH, "--db", db.empty() ? DbPath() : db});
        return RunProcess(args, {{"TAXDECL_HOME", dir.Path()}, {"TAXDECL_FIXED_CLOCK", FixedClock}});
    }

    // Writes a file into the folder and gives its path.
    std::string WriteFile(const std::string& name, const std::string& text) {
        std::string path = dir.Path() + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Every row of a query, columns joined by "|", rows by "\n".
    std::string Dump(const std::string& sql, const std::string& db = "") {
        std::string error;
        auto conn = host::OpenSqliteDatabase(db.empty() ? DbPath() : db, error);
        if (!conn) return "cannot open: " + error;
        auto q = conn->NewQuery(sql);
        if (!q->Open()) return "query failed: " + q->LastError();
        std::string out;
        for (; !q->Eof(); q->Next()) {
            for (int32_t i = 0; i < q->FieldCount(); ++i) out += (i ? "|" : "") + q->AsString(i);
            out += "\n";
        }
        return out;
    }

    // The withholding-report record of a month as `records --json` shows
    // it; null when there is none.
    nlohmann::json Record(const std::string& month) {
        auto r = Run({"--json", "records", "--month", month});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        auto list = nlohmann::json::parse(r.out, nullptr, false);
        for (const auto& e : list)
            if (e["BBLB"] == "SB0603") return e;
        return nlohmann::json();
    }

    int64_t Count(const std::string& sql) {
        std::string v = Dump(sql);
        return v.empty() ? -1 : std::stoll(v);
    }

    TTempDir dir;
};

}  // namespace taxdecl::test
