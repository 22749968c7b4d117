// A fresh SQLite database file in a temporary folder, removed after each
// test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/db/f_SqliteDB.h"
#include "tests/support/sql_helpers.h"
#include "tests/support/test_host.h"

namespace taxdecl::host::testing {

class DBTest : public ::testing::Test {
protected:
    void SetUp() override {
        db_ = Open();
        ASSERT_TRUE(db_);
    }
    void TearDown() override { db_.reset(); }
    std::string Path(const std::string& name = "host.db") const { return (dir_ / name).string(); }
    ComPtr<IDBMechanism> Open(const std::string& name = "host.db") {
        std::string error;
        auto db = OpenSqliteDatabase(Path(name), error);
        EXPECT_TRUE(db) << error;
        return db;
    }
    // Runs a fixed statement and expects it to succeed.
    void Exec(const std::string& sql) { test::ExecSql(db_.get(), sql); }
    // The first column of the first row of a query, as text.
    std::string Scalar(const std::string& sql) { return test::QueryText(db_.get(), sql); }
    // The version, every schema object and every row of every table, as
    // text: two files with the same fingerprint hold the same data.
    std::string Fingerprint() { return Fingerprint(db_.get()); }
    static std::string Fingerprint(IDBMechanism* db) {
        std::string out = "version " + test::QueryText(db, "PRAGMA user_version") + "\n";
        for (const auto& object : test::QueryRows(db, "SELECT type, name, sql FROM sqlite_schema ORDER BY rowid"))
            out += object + "\n";
        for (const auto& table :
             test::QueryRows(db, "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY rowid"))
            for (const auto& row : test::QueryRows(db, "SELECT * FROM " + table + " ORDER BY rowid"))
                out += table + ": " + row + "\n";
        return out;
    }

    test::TTempDir temp_;
    const std::filesystem::path dir_ = std::filesystem::path(temp_.Path()).parent_path();
    ComPtr<IDBMechanism> db_;
};

}  // namespace taxdecl::host::testing
